// The simulated CT chain: its geometry, and each physical effect shown when on and absent when off, measured on
// small cylinders whose exact reconstruction is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CtScanner.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kVoxel = 0.25;  // mm

// A grid of size x size pixels and the given slices, centred on the origin (the rotation axis).
PhantomGrid CentredGrid(int size, int slices = 1)
{
  PhantomGrid g;
  g.columns = g.rows = size;
  g.slices = slices;
  g.voxelSize = kVoxel;
  g.origin[0] = g.origin[1] = -0.5 * (size - 1) * kVoxel;
  g.origin[2] = -0.5 * (slices - 1) * kVoxel;
  return g;
}

// An upright cylinder of stone about the z axis from bottom to top (mm); exact signed distance.
CtObject Cylinder(double radius, double bottom = -50.0, double top = 50.0)
{
  CtObject c;
  c.signedDistance = [=](double x, double y, double z) {
    const double dr = std::hypot(x, y) - radius, dz = std::max(bottom - z, z - top);
    return std::min(std::max(dr, dz), 0.0) + std::hypot(std::max(dr, 0.0), std::max(dz, 0.0));
  };
  c.centre[2] = 0.5 * (bottom + top);
  c.halfExtent[0] = c.halfExtent[1] = radius;
  c.halfExtent[2] = 0.5 * (top - bottom);
  c.material = CtMaterialOf(PhantomKind::Stone);
  return c;
}

CtObject Nothing()
{
  CtObject c = Cylinder(1.0);
  c.signedDistance = [](double, double, double) { return 1e9; };
  return c;
}

// Every effect off but partial volume: a noise-free, monochromatic, unblurred scan.
CtSettings Ideal()
{
  CtSettings s;
  s.photons = 0.0;
  s.polychromatic = false;
  s.gainSpread = 0.0;
  s.detectorBlur = 0.0;
  s.focalSpotBlur = 0.0;
  s.sliceBlur = 0.0;
  return s;
}

// Attenuation (1/mm) of the reconstruction of slice k.
std::vector<double> Attenuation(const std::vector<float> &hu, const PhantomGrid &g, int k = 0)
{
  const std::size_t n = static_cast<std::size_t>(g.columns) * g.rows;
  std::vector<double> mu(n);
  for (std::size_t i = 0; i < n; ++i)
    mu[i] = (hu[n * k + i] / 1000.0 + 1.0) * CtWaterAttenuation();
  return mu;
}

double X(const PhantomGrid &g, int i) { return g.origin[0] + i * g.voxelSize; }
double Y(const PhantomGrid &g, int j) { return g.origin[1] + j * g.voxelSize; }

// Mean of the pixels whose distance from the axis lies in [inner, outer) (mm).
double RingMean(const std::vector<double> &mu, const PhantomGrid &g, double inner, double outer)
{
  double sum = 0.0;
  int count = 0;
  for (int j = 0; j < g.rows; ++j)
    for (int i = 0; i < g.columns; ++i)
    {
      const double r = std::hypot(X(g, i), Y(g, j));
      if (r >= inner && r < outer)
      {
        sum += mu[static_cast<std::size_t>(j) * g.columns + i];
        ++count;
      }
    }
  return count ? sum / count : 0.0;
}

// Attenuation that a beam hardened by the path L through the material shows: -d/dL ln(sum w e^(-mu L)).
double HardenedAttenuation(const CtMaterial &m, double length)
{
  const double w = CtLowEnergyWeight();
  const double low = w * std::exp(-m.lowEnergy * length), high = (1.0 - w) * std::exp(-m.highEnergy * length);
  return (m.lowEnergy * low + m.highEnergy * high) / (low + high);
}

// The exact reconstruction of a uniform cylinder of radius R scanned with the two-energy beam, at radius r: the
// inverse Abel transform of the projections p(s) = P(2 sqrt(R^2 - s^2)) reduces, with s^2 = r^2 + T^2 sin^2 phi
// and T^2 = R^2 - r^2, to (2 / pi) * integral over phi in [0, pi/2] of P'(2 T cos phi).
double ExactPolychromaticValue(const CtMaterial &m, double radius, double r)
{
  const double t = std::sqrt(radius * radius - r * r);
  const int steps = 2000;
  double sum = 0.0;
  for (int i = 0; i < steps; ++i)
    sum += HardenedAttenuation(m, 2.0 * t * std::cos((i + 0.5) * (0.5 * kPi / steps)));
  return sum / steps;
}
} // namespace

// The wall of a centred cylinder, found on each side along the rows and columns through the axis by the area
// under the edge profile (independent of the blur's width for a symmetric blur), lies where the exact surface
// is. A half-pixel slip between the projector's and the back-projector's centre moves opposite walls in opposite
// directions; an even and an odd grid put the axis between pixels and on a pixel. (The blurs act on the
// transmitted intensity, so on a dense cylinder a blur several times the scanner's pulls the wall in by a few
// hundredths of a voxel more: the exponential edge-gradient effect of real scanners.)
struct GeometryCase
{
  const char *name;
  int size;
  std::function<void(CtSettings &)> change;
};

void PrintTo(const GeometryCase &c, std::ostream *out) { *out << c.name; }

class CtGeometryTest : public ::testing::TestWithParam<GeometryCase>
{
};

TEST_P(CtGeometryTest, CylinderWallLiesOnTheExactSurfaceOnEverySide)
{
  const GeometryCase &c = GetParam();
  const PhantomGrid g = CentredGrid(c.size);
  const double radius = 30.3 * kVoxel;
  CtSettings s = Ideal();
  c.change(s);
  const std::vector<double> mu = Attenuation(SimulateCtScan(Cylinder(radius), g, s, 1), g);
  const double plateau = RingMean(mu, g, 0.0, radius - 8 * kVoxel);
  EXPECT_NEAR(plateau, CtMaterialOf(PhantomKind::Stone).Mean(), 0.01 * plateau);

  const int window = 7;  // pixels on each side of the wall
  const int directions[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto &dir : directions)
  {
    // The lines through the pixels nearest the axis.
    for (int line = 0; line < g.rows; ++line)
    {
      const double offset = Y(g, line);
      if (std::fabs(offset) > 1.5 * kVoxel)
        continue;
      const double truth = std::sqrt(radius * radius - offset * offset);
      double area = 0.0, start = 1e9;
      for (int n = 0; n < c.size; ++n)
      {
        const double along = Y(g, n);  // the grid is symmetric about the axis: the same positions each way
        if (std::fabs(along - truth) > window * kVoxel)
          continue;
        const int i = dir[0] != 0 ? (dir[0] > 0 ? n : c.size - 1 - n) : line;
        const int j = dir[1] != 0 ? (dir[1] > 0 ? n : c.size - 1 - n) : line;
        area += mu[static_cast<std::size_t>(j) * g.columns + i] / plateau * kVoxel;
        start = std::min(start, along);
      }
      const double wall = start - 0.5 * kVoxel + area;
      EXPECT_NEAR(wall / kVoxel, truth / kVoxel, 0.05)
        << "direction (" << dir[0] << ", " << dir[1] << "), line " << offset / kVoxel << " voxels off the axis";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
  Chains, CtGeometryTest,
  ::testing::Values(GeometryCase{"EvenGridIdeal", 80, [](CtSettings &) {}},
                    GeometryCase{"OddGridIdeal", 81, [](CtSettings &) {}},
                    GeometryCase{"EvenGridScannersBlurs", 80,
                                 [](CtSettings &s) {
                                   const CtSettings scanner;
                                   s.detectorBlur = scanner.detectorBlur;
                                   s.focalSpotBlur = scanner.focalSpotBlur;
                                   s.sliceBlur = scanner.sliceBlur;
                                 }},
                    GeometryCase{"OddGridFewProjections", 81, [](CtSettings &s) { s.projections = 90; }}),
  [](const auto &info) { return std::string(info.param.name); });

// Beam hardening: with the two-energy beam a uniform cylinder reconstructs darker in the middle than near its
// wall, by what the exact reconstruction of the hardened projections says; with one energy it is flat at the
// material's attenuation.
TEST(CtPhysics, PolychromaticBeamCupsAUniformCylinderAndOneEnergyDoesNot)
{
  const PhantomGrid g = CentredGrid(136);
  const double radius = 60.0 * kVoxel;
  const CtMaterial m = CtMaterialOf(PhantomKind::Stone);
  const double middle = 3.0 * kVoxel, edge = 0.8 * radius;  // rings at r < 3 voxels and r = 0.8 R +- 1 voxel
  for (bool polychromatic : {true, false})
  {
    CtSettings s = Ideal();
    s.polychromatic = polychromatic;
    const std::vector<double> mu = Attenuation(SimulateCtScan(Cylinder(radius), g, s, 1), g);
    const double centre = RingMean(mu, g, 0.0, middle), near = RingMean(mu, g, edge - kVoxel, edge + kVoxel);
    const double expectedCentre = polychromatic ? ExactPolychromaticValue(m, radius, 0.0) : m.Mean();
    const double expectedNear = polychromatic ? ExactPolychromaticValue(m, radius, edge) : m.Mean();
    SCOPED_TRACE(polychromatic ? "two energies" : "one energy");
    EXPECT_NEAR(centre, expectedCentre, 0.004 * m.Mean());
    EXPECT_NEAR(near, expectedNear, 0.004 * m.Mean());
    if (polychromatic)
    {
      ASSERT_GT(expectedNear - expectedCentre, 0.02 * m.Mean());  // the case shows a real cup
      EXPECT_GT(near - centre, 0.75 * (expectedNear - expectedCentre));
    }
    else
    {
      EXPECT_LT(std::fabs(near - centre), 0.003 * m.Mean());
    }
  }
}

// A detector element whose gain is off by 2 % adds the same error to every projection's line integral there,
// which back-projects to a ring at the element's distance from the axis; equal gains leave no ring.
TEST(CtPhysics, GainErrorOfOneElementDrawsARingAtItsRadius)
{
  const PhantomGrid g = CentredGrid(96);
  const CtSettings s = Ideal();
  const CtGeometry geometry = MakeCtGeometry(g, s);
  const CtObject object = Cylinder(35.0 * kVoxel);
  const std::vector<double> clean = Attenuation(SimulateCtScan(object, g, s, 1), g);
  for (int element : {geometry.detectors / 2 + 17, geometry.detectors / 2 - 30})
  {
    const double ringRadius = std::fabs(geometry.ElementPosition(element));
    for (double gain : {1.02, 1.0})
    {
      std::vector<double> gains(geometry.detectors, 1.0);
      gains[element] = gain;
      const std::vector<double> ringed = Attenuation(SimulateCtScan(object, g, s, 1, gains), g);
      // Mean absolute difference per half-voxel ring around the axis.
      std::vector<double> profile(2 * g.columns, 0.0);
      std::vector<int> count(profile.size(), 0);
      for (int j = 0; j < g.rows; ++j)
        for (int i = 0; i < g.columns; ++i)
        {
          const std::size_t n = static_cast<std::size_t>(j) * g.columns + i;
          const int bin = static_cast<int>(std::hypot(X(g, i), Y(g, j)) / (0.5 * kVoxel));
          profile[bin] += std::fabs(ringed[n] - clean[n]);
          ++count[bin];
        }
      int peak = 0;
      double largest = 0.0, total = 0.0;
      int bins = 0;
      for (std::size_t b = 0; b < profile.size(); ++b)
      {
        if (!count[b] || (b + 0.5) * 0.5 * kVoxel > 0.5 * g.columns * kVoxel)
          continue;  // only full rings inside the grid
        profile[b] /= count[b];
        total += profile[b];
        ++bins;
        if (profile[b] > largest)
        {
          largest = profile[b];
          peak = static_cast<int>(b);
        }
      }
      SCOPED_TRACE("element " + std::to_string(element) + ", gain " + std::to_string(gain));
      if (gain == 1.0)
      {
        EXPECT_EQ(largest, 0.0);
        continue;
      }
      EXPECT_NEAR((peak + 0.5) * 0.5 * kVoxel / kVoxel, ringRadius / kVoxel, 1.0);
      EXPECT_GT(largest, 5.0 * total / bins);  // a ring, not a change everywhere
    }
  }
  // Gains drawn with a spread change the image; with no spread every gain is exactly one.
  CtSettings spread = s;
  spread.gainSpread = 0.01;
  EXPECT_NE(Attenuation(SimulateCtScan(object, g, spread, 1), g), clean);
  spread.gainSpread = 0.0;
  EXPECT_EQ(Attenuation(SimulateCtScan(object, g, spread, 1, std::vector<double>(geometry.detectors, 1.0)), g),
            clean);
}

// Photon noise: the spread of the reconstructed air falls as the square root of the photon count rises; with no
// noise the air is exactly zero.
TEST(CtPhysics, NoiseFallsAsThePhotonCountRises)
{
  const PhantomGrid g = CentredGrid(72);
  std::vector<double> spreads;
  const double photons[] = {2e3, 2e4, 2e5};
  for (double n : photons)
  {
    CtSettings s = Ideal();
    s.photons = n;
    const std::vector<double> mu = Attenuation(SimulateCtScan(Nothing(), g, s, 3), g);
    const double mean = RingMean(mu, g, 0.0, 30 * kVoxel);
    double sum = 0.0;
    int count = 0;
    for (int j = 0; j < g.rows; ++j)
      for (int i = 0; i < g.columns; ++i)
        if (std::hypot(X(g, i), Y(g, j)) < 30 * kVoxel)
        {
          sum += std::pow(mu[static_cast<std::size_t>(j) * g.columns + i] - mean, 2);
          ++count;
        }
    spreads.push_back(std::sqrt(sum / count));
  }
  for (std::size_t k = 1; k < spreads.size(); ++k)
  {
    EXPECT_LT(spreads[k], spreads[k - 1]);
    EXPECT_NEAR(spreads[k] * std::sqrt(photons[k]) / (spreads[0] * std::sqrt(photons[0])), 1.0, 0.15)
      << photons[k] << " photons";
  }
  const std::vector<float> quiet = SimulateCtScan(Nothing(), g, Ideal(), 3);
  EXPECT_EQ(*std::min_element(quiet.begin(), quiet.end()), -1000.0f);
  EXPECT_EQ(*std::max_element(quiet.begin(), quiet.end()), -1000.0f);
}

// Partial volume across the slice: a slice that the cylinder's flat top crosses holds the material's attenuation
// times the part of the slice's thickness below the top; sampled at the slice's central plane it holds all or
// nothing.
TEST(CtPhysics, SliceCrossedByAFlatTopHoldsItsFilledPart)
{
  const PhantomGrid g = CentredGrid(64, 3);
  const CtMaterial m = CtMaterialOf(PhantomKind::Stone);
  for (double filled : {0.2, 0.5, 0.85})
  {
    const double top = g.origin[2] + (1.0 - 0.5 + filled) * kVoxel;  // crosses slice 1
    for (bool partialVolume : {true, false})
    {
      CtSettings s = Ideal();
      s.partialVolume = partialVolume;
      const std::vector<float> hu = SimulateCtScan(Cylinder(20 * kVoxel, -50.0, top), g, s, 1);
      const double below = RingMean(Attenuation(hu, g, 0), g, 0.0, 10 * kVoxel) / m.Mean();
      const double crossed = RingMean(Attenuation(hu, g, 1), g, 0.0, 10 * kVoxel) / m.Mean();
      const double above = RingMean(Attenuation(hu, g, 2), g, 0.0, 10 * kVoxel) / m.Mean();
      SCOPED_TRACE(std::string(partialVolume ? "partial volume" : "point samples") + ", filled " +
                   std::to_string(filled));
      EXPECT_NEAR(below, 1.0, 0.01);
      EXPECT_NEAR(above, 0.0, 0.01);
      EXPECT_NEAR(crossed, partialVolume ? filled : (filled > 0.5 ? 1.0 : 0.0), 0.02);
    }
  }
}

// The blurs act on the edge: each one widens the wall's rise from 10 % to 90 % of the material's value, which
// without any blur spans less than two and a half voxels (the element's width, the pixels and the interpolation):
// a Gaussian of sigma 1.5 elements alone spans 3.8, a box of 3 elements 2.4.
TEST(CtPhysics, EachBlurWidensTheWall)
{
  const PhantomGrid g = CentredGrid(64);
  const double radius = 20.3 * kVoxel;
  auto rise = [&](const CtSettings &s) {
    const std::vector<double> mu = Attenuation(SimulateCtScan(Cylinder(radius), g, s, 1), g);
    const double plateau = RingMean(mu, g, 0.0, radius - 6 * kVoxel);
    // Profile along the row nearest the axis, outwards; positions where it falls through 90 % and 10 %.
    const int j = g.rows / 2;
    double at90 = 0.0, at10 = 0.0;
    for (int i = g.columns / 2; i + 1 < g.columns; ++i)
    {
      const double a = mu[static_cast<std::size_t>(j) * g.columns + i] / plateau,
                   b = mu[static_cast<std::size_t>(j) * g.columns + i + 1] / plateau;
      if (a >= 0.9 && b < 0.9)
        at90 = X(g, i) + (a - 0.9) / (a - b) * kVoxel;
      if (a >= 0.1 && b < 0.1)
        at10 = X(g, i) + (a - 0.1) / (a - b) * kVoxel;
    }
    return (at10 - at90) / kVoxel;
  };
  const double sharp = rise(Ideal());
  EXPECT_LT(sharp, 2.5);
  CtSettings detector = Ideal(), focal = Ideal();
  detector.detectorBlur = 1.5;
  focal.focalSpotBlur = 3.0;
  EXPECT_GT(rise(detector), std::max(sharp, 3.8));
  EXPECT_GT(rise(focal), std::max(sharp, 2.4));
}

// The slice profile spreads a flat top across the slices: the slice just above it gets some of the material and
// the one just below loses some; without it they hold none and all of it.
TEST(CtPhysics, SliceProfileSpreadsAFlatTopAcrossTheSlices)
{
  const PhantomGrid g = CentredGrid(48, 4);
  const double top = g.origin[2] + 1.5 * kVoxel;  // between slices 1 and 2
  const double mean = CtMaterialOf(PhantomKind::Stone).Mean();
  for (double blur : {0.0, 1.0})
  {
    CtSettings s = Ideal();
    s.sliceBlur = blur;
    const std::vector<float> hu = SimulateCtScan(Cylinder(15 * kVoxel, -50.0, top), g, s, 1);
    const double below = RingMean(Attenuation(hu, g, 1), g, 0.0, 8 * kVoxel) / mean;
    const double above = RingMean(Attenuation(hu, g, 2), g, 0.0, 8 * kVoxel) / mean;
    SCOPED_TRACE("slice blur " + std::to_string(blur));
    // The top lies half a slice from either slice's centre: a Gaussian profile of sigma slices leaves the part
    // Phi(-0.5 / sigma) of the material above it and takes as much from below.
    const double moved = blur > 0.0 ? 0.5 * std::erfc(0.5 / (blur * std::sqrt(2.0))) : 0.0;
    EXPECT_NEAR(above, moved, 0.01);
    EXPECT_NEAR(below, 1.0 - moved, 0.01);
  }
}
