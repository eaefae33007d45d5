// The holds on the input surface (fidelity weight and displacement bound): off, the guided filter is the one it
// has always been; on (the defaults), it still removes noise but no longer erodes a clean, curved surface.
// The guided filter runs with the quadric fit off; the fit itself is tested at the end.

#include "DenoiseTestMeshes.h"
#include "DenoiseTopology.h"
#include "FaceQuantities.h"
#include "GlobalNormalFiltering.h"
#include "LocalNormalFiltering.h"
#include "MD_Algorithm_4_Class.h"
#include "NoiseLevel.h"
#include "ParallelFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace denoise_test;

namespace
{
struct Scheme
{
  const char *name;
  int denoiseType, localScheme;
};

const Scheme schemes[] = {
  {"local radius", 0, 0},
  {"local vertex-sharing", 0, 1},
  {"global radius", 1, 0},
  {"global vertex-sharing", 1, 1},
};

// The guided filter with the given scheme (the quadric fit off), the other parameters as given.
DenoisingParameters WithScheme(const Scheme &scheme, DenoisingParameters p = DenoisingParameters())
{
  p.quadricFit = 0.0;
  p.denoiseType = scheme.denoiseType;
  p.localScheme = scheme.localScheme;
  return p;
}

DenoiseMesh Denoised(const DenoiseMesh &input, const DenoisingParameters &parameters)
{
  MD_Algorithm_4_Class algorithm(nullptr);
  return algorithm.Denoise(input, parameters);
}

// FNV-1a over the bytes of every coordinate: equal for equal positions, bit for bit.
std::uint64_t PositionHash(const DenoiseMesh &mesh)
{
  std::uint64_t hash = 1469598103934665603ull;
  for (const OpenMesh::Vec3d &p : Points(mesh))
  {
    unsigned char bytes[sizeof(double)];
    for (int k = 0; k < 3; ++k)
    {
      std::memcpy(bytes, &p[k], sizeof bytes);
      for (unsigned char b : bytes)
      {
        hash = (hash ^ b) * 1099511628211ull;
      }
    }
  }
  return hash;
}

// Distances of the vertices to an exact surface given by its signed distance (outside positive).
struct Distances
{
  double signedMean = 0.0, mean = 0.0, largest = 0.0;
};

using SignedDistance = double (*)(const OpenMesh::Vec3d &);

Distances DistancesTo(const DenoiseMesh &mesh, SignedDistance distance)
{
  Distances d;
  const VectorList points = Points(mesh);
  for (const OpenMesh::Vec3d &p : points)
  {
    const double s = distance(p);
    d.signedMean += s;
    d.mean += std::fabs(s);
    d.largest = std::max(d.largest, std::fabs(s));
  }
  d.signedMean /= points.size();
  d.mean /= points.size();
  return d;
}

// The shapes below: a sphere of radius 10 about the origin and the cube [0, 10]^3.
const double ShapeSize = 10.0;

double ToSphere(const OpenMesh::Vec3d &p)
{
  return p.norm() - ShapeSize;
}

double ToCube(const OpenMesh::Vec3d &p)
{
  const OpenMesh::Vec3d half(ShapeSize / 2, ShapeSize / 2, ShapeSize / 2);
  const OpenMesh::Vec3d q = p - half;
  double outside = 0.0, inside = -1e300;
  for (int k = 0; k < 3; ++k)
  {
    const double e = std::fabs(q[k]) - ShapeSize / 2;
    outside += e > 0 ? e * e : 0.0;
    inside = std::max(inside, e);
  }
  return outside > 0.0 ? std::sqrt(outside) : inside;
}

struct Shape
{
  const char *name;
  DenoiseMesh mesh;
  SignedDistance distance;
};

std::vector<Shape> Shapes()
{
  return {{"sphere", MakeSphere(8, ShapeSize), ToSphere}, {"cube", MakeCube(10, ShapeSize), ToCube}};
}

double NoiseLevelOf(const DenoiseMesh &mesh)
{
  return MeasureNoiseLevel(DenoiseTopology(mesh), Points(mesh));
}
} // namespace

// With both holds off, each scheme gives the guided filter's positions, bit for bit, on this noisy cube with the
// nine default parameters (the same for any number of denoising threads and on any processor). The hashes pin the
// filter as it is evaluated since the vertex update works on displacements, the weights take one exponential and
// the global scheme's solver starts from the last solution and stops at its tolerance; the filter as it stood
// before the holds gave positions equal to these up to rounding, and to that tolerance for the global scheme
// (NormalFiltering.LocalSchemeIsItsDefinitionUpToRounding, and NormalFiltering.GlobalSchemeAgreesWithTheLUSolveOverARun
// for the solver).
TEST(DenoiseHolds, OffReproducesTheGuidedFilterBitForBit)
{
  const std::uint64_t expected[] = {0x94e68f975e653064ull, 0xf0d2a5fd86e30711ull, 0xcb7ffe1db4cb9bf6ull,
    0xf5a6a3b7cbe92129ull};
  DenoiseMesh cube = MakeCube(4, 1.0);
  AddNormalNoise(cube, 0.2 * MeanEdgeLength(cube));
  for (int s = 0; s < 4; ++s)
  {
    DenoisingParameters off = WithScheme(schemes[s]);
    off.fidelity = 0.0;
    off.displacementBound = 0.0;
    EXPECT_EQ(PositionHash(Denoised(cube, off)), expected[s]) << schemes[s].name;
  }
}

// The noise level is the scatter along the normals: about the standard deviation of noise added along them
// (on a plane, a sphere, and a cube whose edges and corners are few of its vertices), and next to nothing on a
// clean sphere, whose curvature is not noise.
TEST(DenoiseHolds, NoiseLevelIsTheScatterAlongTheNormals)
{
  struct Case
  {
    const char *name;
    DenoiseMesh mesh;
    double noise; // standard deviation added along the normals
  };
  std::vector<Case> cases = {
    {"plane", MakePlane(30, 1.0), 0.1},
    {"sphere", MakeSphere(8, ShapeSize), 0.3},
    {"cube", MakeCube(10, ShapeSize), 0.2},
  };
  for (Case &c : cases)
  {
    const double clean = NoiseLevelOf(c.mesh);
    AddNormalNoise(c.mesh, c.noise);
    const double noisy = NoiseLevelOf(c.mesh);
    EXPECT_NEAR(noisy, c.noise, 0.15 * c.noise) << c.name;
    EXPECT_LT(clean, 0.02 * c.noise) << c.name;
  }
}

// With the default holds, every scheme still halves (at least) the mean distance of a noisy surface to the exact
// one, noise of a fifth of the edge length added along the normals.
TEST(DenoiseHolds, DefaultsStillRemoveNoise)
{
  for (Shape &shape : Shapes())
  {
    AddNormalNoise(shape.mesh, 0.2 * MeanEdgeLength(shape.mesh));
    const Distances before = DistancesTo(shape.mesh, shape.distance);
    for (const Scheme &scheme : schemes)
    {
      const Distances after = DistancesTo(Denoised(shape.mesh, WithScheme(scheme)), shape.distance);
      EXPECT_LT(after.mean, 0.5 * before.mean) << shape.name << ", " << scheme.name;
      EXPECT_LT(after.largest, before.largest) << shape.name << ", " << scheme.name;
    }
  }
}

// A clean surface, measured without noise, stays where it was with the default holds: no vertex leaves the exact
// surface by more than a hundredth of the edge length. Without the holds the filter rounds the cube's corners
// (the fault the holds mend) by far more.
TEST(DenoiseHolds, DefaultsKeepACleanSurfaceWhereItWasMeasured)
{
  for (Shape &shape : Shapes())
  {
    const double tolerance = 0.01 * MeanEdgeLength(shape.mesh);
    for (const Scheme &scheme : schemes)
    {
      const Distances after = DistancesTo(Denoised(shape.mesh, WithScheme(scheme)), shape.distance);
      EXPECT_LT(after.largest, tolerance) << shape.name << ", " << scheme.name;
      EXPECT_LT(std::fabs(after.signedMean), 0.1 * tolerance) << shape.name << ", " << scheme.name;
    }
  }
  DenoiseMesh cube = MakeCube(10, ShapeSize);
  DenoisingParameters off;
  off.quadricFit = 0.0;
  off.displacementBound = 0.0;
  EXPECT_GT(DistancesTo(Denoised(cube, off), ToCube).largest, 3 * 0.01 * MeanEdgeLength(cube));
}

// The whole denoising with the default parameters gives the same surface, bit for bit, on one thread and on two
// (and three): the quadric fit, and every scheme of the guided filter with the holds on: every parallel loop writes
// its own slots and sums in a fixed order. The sphere has enough faces and vertices for every loop to be split
// between the threads, and strong enough noise for the fold checks to act.
TEST(DenoiseHolds, OneAndTwoThreadsGiveTheSameSurface)
{
  struct ThreadCountGuard
  {
    ~ThreadCountGuard() { SetDenoiseThreadCount(0); }
  } guard;
  DenoiseMesh sphere = MakeSphere(16, ShapeSize);
  AddNormalNoise(sphere, 0.3 * MeanEdgeLength(sphere));
  std::vector<std::pair<std::string, DenoisingParameters>> runs = {{"quadric fit", DenoisingParameters()}};
  for (const Scheme &scheme : schemes)
  {
    DenoisingParameters parameters = WithScheme(scheme);
    parameters.normalIterations = 4;
    parameters.vertexIterations = 10;
    runs.emplace_back(scheme.name, parameters);
  }
  for (const auto &run : runs)
  {
    std::uint64_t hashes[3];
    for (int threads = 1; threads <= 3; ++threads)
    {
      SetDenoiseThreadCount(threads);
      hashes[threads - 1] = PositionHash(Denoised(sphere, run.second));
    }
    EXPECT_NE(hashes[0], PositionHash(sphere)) << run.first;
    EXPECT_EQ(hashes[1], hashes[0]) << run.first << ", 2 threads";
    EXPECT_EQ(hashes[2], hashes[0]) << run.first << ", 3 threads";
  }
}

// A surface of flat facets measures no noise above the rounding of its coordinates: with the bound on, the filter's
// iterations could move its vertices by rounding only, so the step keeps the surface as it is without running them.
// Exactly flat (coordinates in quarters: the iterations end exactly where they start) and flat up to rounding
// (moved by a third of a unit, scaled: they end within the rounding). With the bound off the filter runs and moves it.
TEST(DenoiseHolds, ASurfaceWithoutMeasurableNoiseIsKeptWithoutIterating)
{
  struct Case
  {
    const char *name;
    double scale, offset;
  };
  const Case cases[] = {{"exactly flat", 1.0, 0.0}, {"flat up to rounding", 7.3, 1.0 / 3.0}};
  for (const Case &c : cases)
  {
    DenoiseMesh staircase = MakeVoxelSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 4);
    for (DenoiseMesh::VertexHandle v : staircase.vertices())
    {
      staircase.set_point(v, c.scale * staircase.point(v) + OpenMesh::Vec3d(c.offset, c.offset, c.offset));
    }
    const double resolution = 2.0 * (c.scale + c.offset) * std::numeric_limits<float>::epsilon();
    ASSERT_LT(MeasureNoiseLevel(DenoiseTopology(staircase), Points(staircase)), 1e-6 * resolution) << c.name;
    for (const Scheme &scheme : schemes)
    {
      SCOPED_TRACE(std::string(c.name) + ", " + scheme.name);
      DenoisingParameters parameters = WithScheme(scheme);
      parameters.normalIterations = 6;
      parameters.vertexIterations = 10;
      DenoiseMesh iterated = staircase;
      VectorList normals;
      if (scheme.denoiseType == 0)
        LocalNormalFiltering(iterated, normals, parameters);
      else
        GlobalNormalFiltering(iterated, normals, parameters, GlobalSolver::Automatic);
      ::testing::internal::CaptureStdout();
      const DenoiseMesh kept = Denoised(staircase, parameters);
      const std::string console = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(PositionHash(kept), PositionHash(staircase));
      EXPECT_NE(console.find("no measurable noise"), std::string::npos);
      double largestMove = 0.0;
      for (DenoiseMesh::VertexHandle v : staircase.vertices())
        largestMove = std::max(largestMove, (iterated.point(v) - staircase.point(v)).norm());
      EXPECT_LT(largestMove, resolution);

      parameters.displacementBound = 0.0;
      EXPECT_NE(PositionHash(Denoised(staircase, parameters)), PositionHash(staircase));
    }
  }
}

// A rounded part only a few edges across, as a tooth's cusp is at the remeshed density (a sphere of some four edge
// lengths' radius): the larger neighbourhoods, whose quadrics would lift its top, are not taken, so the noise comes
// off without the part growing or shrinking.
TEST(QuadricFit, KeepsTheSizeOfASmallRoundedPart)
{
  const double radius = 10.0;
  for (int subdivisions : {4, 5})
  {
    SCOPED_TRACE(subdivisions);
    DenoiseMesh noisy = MakeSphere(subdivisions, radius);
    AddNormalNoise(noisy, 0.1 * MeanEdgeLength(noisy));
    const auto toSphere = [radius](const OpenMesh::Vec3d &p) { return p.norm() - radius; };
    double signedBefore = 0.0, meanBefore = 0.0, signedAfter = 0.0, meanAfter = 0.0;
    const DenoiseMesh result = Denoised(noisy, DenoisingParameters());
    for (DenoiseMesh::VertexHandle v : noisy.vertices())
    {
      signedBefore += toSphere(noisy.point(v));
      meanBefore += std::fabs(toSphere(noisy.point(v)));
      signedAfter += toSphere(result.point(v));
      meanAfter += std::fabs(toSphere(result.point(v)));
    }
    const double n = static_cast<double>(noisy.n_vertices());
    EXPECT_LT(meanAfter, meanBefore / 1.4);
    EXPECT_LT(std::fabs(signedAfter - signedBefore) / n, 0.1 * meanBefore / n);
  }
}

// A part curved one way only, as a tooth's side or a socket is: an open tube of three and a half edge lengths'
// radius. Across its curvature the fit cannot reach beyond a few rings without lifting it, along its axis it can:
// an elongated neighbourhood takes more of the noise off than the round ones, and the tube keeps its radius.
TEST(QuadricFit, ReachesAlongAPartCurvedOneWayOnly)
{
  const int around = 22, along = 40;
  const double radius = 10.0, step = 2.0 * M_PI * radius / around;
  std::vector<OpenMesh::Vec3d> points;
  for (int j = 0; j <= along; ++j)
    for (int i = 0; i < around; ++i)
    {
      const double angle = 2.0 * M_PI * (i + 0.5 * (j % 2)) / around;
      points.emplace_back(radius * std::cos(angle), radius * std::sin(angle), j * step * 0.866);
    }
  std::vector<std::vector<int>> triangles;
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < around; ++i)
    {
      const int a = j * around + i, b = j * around + (i + 1) % around;
      const int c = (j + 1) * around + i, d = (j + 1) * around + (i + 1) % around;
      if (j % 2 == 0)
      {
        triangles.push_back({a, b, c});
        triangles.push_back({b, d, c});
      }
      else
      {
        triangles.push_back({a, d, c});
        triangles.push_back({a, b, d});
      }
    }
  const DenoiseMesh tube = MakeMesh(points, triangles);
  DenoiseMesh noisy = tube;
  AddNormalNoise(noisy, 0.1 * MeanEdgeLength(tube));
  const DenoiseMesh result = Denoised(noisy, DenoisingParameters());
  double before = 0.0, after = 0.0, signedBefore = 0.0, signedAfter = 0.0;
  int counted = 0;
  const auto toTube = [radius](const OpenMesh::Vec3d &p) { return std::hypot(p[0], p[1]) - radius; };
  for (DenoiseMesh::VertexHandle v : tube.vertices())
  {
    const int row = v.idx() / around;
    if (row < 8 || row > along - 8)
      continue; // away from the open ends
    ++counted;
    before += std::fabs(toTube(noisy.point(v)));
    after += std::fabs(toTube(result.point(v)));
    signedBefore += toTube(noisy.point(v));
    signedAfter += toTube(result.point(v));
  }
  EXPECT_LT(after, before / 3.0); // round neighbourhoods alone: about 2.4
  EXPECT_LT(std::fabs(signedAfter - signedBefore), 0.1 * before);
}

// The vertices on a cube's edges: their two sides are fitted apart, and they move toward the line where the two
// fits meet (weighed against their own position, since a side's plane reaches them by extrapolation), so a part of
// their noise comes off too; on the corners, where three sides meet, they stay.
TEST(QuadricFit, MovesEdgeVerticesOntoTheMeetingOfTheirSides)
{
  const DenoiseMesh cube = MakeCube(10, ShapeSize);
  DenoiseMesh noisy = cube;
  AddNormalNoise(noisy, 0.1 * MeanEdgeLength(cube));
  const DenoiseMesh result = Denoised(noisy, DenoisingParameters());
  double before = 0.0, after = 0.0, corners = 0.0;
  int edgeVertices = 0;
  for (DenoiseMesh::VertexHandle v : cube.vertices())
  {
    int onSides = 0;
    for (int k = 0; k < 3; ++k)
      onSides += cube.point(v)[k] == 0.0 || cube.point(v)[k] == ShapeSize;
    if (onSides == 3)
      corners += (result.point(v) - noisy.point(v)).norm();
    if (onSides != 2)
      continue;
    ++edgeVertices;
    before += std::fabs(ToCube(noisy.point(v)));
    after += std::fabs(ToCube(result.point(v)));
  }
  ASSERT_EQ(edgeVertices, 12 * 9);
  EXPECT_LT(after, before / 1.25);
  EXPECT_EQ(corners, 0.0);
}

// The default placement, on local quadric fits: noise along the normals (a tenth of the edge length, as much as a
// remeshed scan shows at most) comes off a sphere without shrinking it, and off the faces and edges of a cube; a
// clean surface stays where it was measured, each vertex within the displacement bound.
TEST(QuadricFit, RemovesNoiseAndKeepsTheShape)
{
  struct Case
  {
    const char *name;
    double meanGain, largestGain; // at least these factors less
  };
  // A fit over two rings (some twenty vertices) leaves about half the scatter of a vertex; the sphere and the cube's
  // faces are smooth enough for larger neighbourhoods, which leave less. The cube's edge vertices move onto the
  // meeting line of their two sides' planes; those next to a corner, whose sides have few neighbours, stay.
  const Case cases[] = {{"sphere", 2.2, 1.5}, {"cube", 2.0, 1.1}};
  std::vector<Shape> shapes = Shapes();
  for (size_t i = 0; i < shapes.size(); ++i)
  {
    Shape &shape = shapes[i];
    const Case &c = cases[i];
    SCOPED_TRACE(shape.name);
    ASSERT_STREQ(shape.name, c.name);
    const double edge = MeanEdgeLength(shape.mesh);
    const Distances clean = DistancesTo(Denoised(shape.mesh, DenoisingParameters()), shape.distance);
    EXPECT_LT(clean.largest, 0.01 * edge);

    DenoiseMesh noisy = shape.mesh;
    AddNormalNoise(noisy, 0.1 * edge);
    const double bound = DenoisingParameters().displacementBound * NoiseLevelOf(noisy);
    const Distances before = DistancesTo(noisy, shape.distance);
    const DenoiseMesh result = Denoised(noisy, DenoisingParameters());
    const Distances after = DistancesTo(result, shape.distance);
    EXPECT_LT(after.mean, before.mean / c.meanGain);
    EXPECT_LE(after.largest, before.largest / c.largestGain);
    EXPECT_LT(std::fabs(after.signedMean), 0.1 * before.mean);  // nothing shrinks
    double largestMove = 0.0;
    for (DenoiseMesh::VertexHandle v : noisy.vertices())
      largestMove = std::max(largestMove, (result.point(v) - noisy.point(v)).norm());
    EXPECT_LE(largestMove, bound * (1 + 1e-12));
  }
}

// A rounded part standing on a flat (a Gaussian bump two to three edge lengths wide, two or three high): the
// flat's vertices take large neighbourhoods, and their fits, evaluated at the bump's foot, lie below it. A
// vertex takes its neighbours' fits only where they agree with its own, so the bump neither sinks nor grows
// (its vertices' mean height error, over five noise realisations, stays within a fifth of the noise), and the
// noise comes off both the bump and the flat.
TEST(QuadricFit, ARoundedPartBesideAFlatKeepsItsHeight)
{
  struct Bump
  {
    double height, width; // in edge lengths
  };
  const int cells = 40;
  const double centre = 20.0, sigma = 0.1; // noise: a tenth of the grid spacing
  double signedSum = 0.0;
  int signedCount = 0;
  for (const Bump &bump : {Bump{2.0, 2.0}, Bump{2.0, 3.0}, Bump{3.0, 3.0}})
  {
    const auto heightAt = [&](double x, double y) {
      const double r2 = (x - centre) * (x - centre) + (y - centre) * (y - centre);
      return bump.height * std::exp(-r2 / (2.0 * bump.width * bump.width));
    };
    DenoiseMesh exact = MakePlane(cells);
    for (DenoiseMesh::VertexHandle v : exact.vertices())
    {
      OpenMesh::Vec3d p = exact.point(v);
      p[2] = heightAt(p[0], p[1]);
      exact.set_point(v, p);
    }
    for (unsigned seed = 1; seed <= 5; ++seed)
    {
      SCOPED_TRACE(testing::Message() << "bump " << bump.height << " x " << bump.width << ", seed " << seed);
      DenoiseMesh noisy = exact;
      AddNormalNoise(noisy, sigma, seed);
      const DenoiseMesh result = Denoised(noisy, DenoisingParameters());
      double bumpBefore = 0.0, bumpAfter = 0.0, flatBefore = 0.0, flatAfter = 0.0;
      int onBump = 0, onFlat = 0;
      for (DenoiseMesh::VertexHandle v : exact.vertices())
      {
        const OpenMesh::Vec3d e = exact.point(v), a = noisy.point(v), b = result.point(v);
        if (std::min({e[0], e[1], cells - e[0], cells - e[1]}) < 4.0)
          continue; // away from the open border
        const double before = a[2] - heightAt(a[0], a[1]), after = b[2] - heightAt(b[0], b[1]);
        if (std::hypot(e[0] - centre, e[1] - centre) < 2.0 * bump.width)
        {
          bumpBefore += std::fabs(before);
          bumpAfter += std::fabs(after);
          signedSum += after;
          ++signedCount;
          ++onBump;
        }
        else
        {
          flatBefore += std::fabs(before);
          flatAfter += std::fabs(after);
          ++onFlat;
        }
      }
      ASSERT_GT(onBump, 40);
      EXPECT_LT(bumpAfter, bumpBefore / 1.5);
      EXPECT_LT(flatAfter, flatBefore / 3.0);
    }
  }
  EXPECT_LT(std::fabs(signedSum / signedCount), 0.2 * sigma);
}
