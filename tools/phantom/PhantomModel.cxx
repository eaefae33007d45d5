#include "PhantomModel.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "PhantomRandom.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Stone model dimensions (mm).
constexpr double kBaseCentre[3] = {0.0, -2.0, 4.0};
constexpr double kBaseHalf[3] = {34.0, 30.0, 4.0};
constexpr double kBaseRounding = 2.0;
constexpr double kArchCentre[2] = {0.0, -5.0};
constexpr double kArchRadius = 24.0;
constexpr double kArchPlane = 8.0;  // base top
constexpr double kRidgeRadius = 5.5;
constexpr double kArchStart = -30.0 * kPi / 180.0;
constexpr double kArchEnd = 210.0 * kPi / 180.0;
constexpr int kTeeth = 14;
constexpr double kToothLift = 4.5;

// Impression tray (mm); the arch is pressed into its top face.
constexpr double kTrayCentre[3] = {0.0, -2.0, 10.0};
constexpr double kTrayHalf[3] = {38.0, 34.0, 10.0};
constexpr double kTrayRounding = 3.0;
constexpr double kTrayTop = 20.0;

// Marker dimples (centre on the top face, radius), on the +x, +y side, clear of the arch.
constexpr double kStoneMarker[4] = {26.0, 18.0, 8.0, 4.0};
constexpr double kImpressionMarker[4] = {30.0, 24.0, 20.0, 4.0};

// Dental shape (mm). The plinth: a prism over a plan that is a 56 x 52 mm rectangle whose two front corners
// (+y) are rounded with a 16 mm radius, from z = 0 to its flat top at z = kDentalTop.
constexpr double kDentalPlinthHalf[2] = {28.0, 26.0};
constexpr double kDentalFrontRadius = 16.0;
constexpr double kDentalTop = 7.0;
// The gum ridge: a tube of kDentalRidgeRadius about an arc in the plane z = kDentalTop + kDentalRidgeLift,
// with spherical ends.
constexpr double kDentalArchCentre[2] = {0.0, -4.0};
constexpr double kDentalArchRadius = 21.0;
constexpr double kDentalRidgeRadius = 4.5;
constexpr double kDentalRidgeLift = 0.5;
constexpr double kDentalArchStart = -20.0 * kPi / 180.0;
constexpr double kDentalArchEnd = 200.0 * kPi / 180.0;
// Ten teeth on the arc: upright cylinders rising from the plinth's top with a hemispherical top, every top
// kDentalToothTop above the plinth's top; radius from 2.8 mm (front) to 3.3 mm (back).
constexpr int kDentalTeeth = 10;
constexpr double kDentalToothTop = 10.0;
// The impression's tray: a rounded box whose top face carries the cavity.
constexpr double kDentalTrayCentre[3] = {0.0, 2.25, 7.0};
constexpr double kDentalTrayHalf[3] = {29.0, 22.0, 7.0};
constexpr double kDentalTrayRounding = 3.0;
constexpr double kDentalTrayTop = 14.0;
constexpr double kDentalStoneMarker[4] = {22.0, -20.0, kDentalTop, 3.0};
constexpr double kDentalImpressionMarker[4] = {22.0, 18.0, kDentalTrayTop, 3.0};

double SphereDistance(double x, double y, double z, const double s[4])
{
  const double dx = x - s[0], dy = y - s[1], dz = z - s[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz) - s[3];
}

double RoundedBox(double x, double y, double z, const double c[3], const double h[3], double r)
{
  const double qx = std::fabs(x - c[0]) - (h[0] - r);
  const double qy = std::fabs(y - c[1]) - (h[1] - r);
  const double qz = std::fabs(z - c[2]) - (h[2] - r);
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0), oz = std::max(qz, 0.0);
  return std::sqrt(ox * ox + oy * oy + oz * oz) + std::min(std::max(qx, std::max(qy, qz)), 0.0) - r;
}

// Distance to a 2D rectangle of half extents h centred at the origin whose corners with y > 0 are rounded by
// front and those with y <= 0 by back (exact).
double RoundedRectangle(double x, double y, const double h[2], double front, double back)
{
  const double r = y > 0.0 ? front : back;
  const double qx = std::fabs(x) - h[0] + r, qy = std::fabs(y) - h[1] + r;
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::min(std::max(qx, qy), 0.0) + std::sqrt(ox * ox + oy * oy) - r;
}

// A 2D distance extruded between z = bottom and z = top (exact, sharp edges).
double Extrusion(double planar, double z, double bottom, double top)
{
  const double wz = std::fabs(z - 0.5 * (bottom + top)) - 0.5 * (top - bottom);
  const double ox = std::max(planar, 0.0), oz = std::max(wz, 0.0);
  return std::min(std::max(planar, wz), 0.0) + std::sqrt(ox * ox + oz * oz);
}

struct DentalTooth
{
  double x, y, radius;
};

DentalTooth DentalToothAt(int i)
{
  const double a = kDentalArchEnd - (kDentalArchEnd - kDentalArchStart) * (i + 0.5) / kDentalTeeth;
  const double t = std::fabs((i + 0.5) / kDentalTeeth * 2.0 - 1.0);  // 1 at the ends, 0 in front
  return {kDentalArchCentre[0] + kDentalArchRadius * std::cos(a),
          kDentalArchCentre[1] + kDentalArchRadius * std::sin(a), 2.8 + 0.5 * t};
}

double ToothRadius(int i)
{
  // Molars at both ends of the arch are larger than the incisors in front.
  const double t = std::fabs((i + 0.5) / kTeeth * 2.0 - 1.0);  // 1 at the ends, 0 in front
  return 3.0 + 1.5 * t;
}

// The distance to a tube of radius `tube` swept along a circular arc of radius `radius` about the origin (in the
// plane z = 0) from angle `start` to `end`, closed by spherical caps; (dx, dy, dz) relative to the arc's centre.
double ArcTubeDistance(double dx, double dy, double dz, double radius, double tube, double start, double end)
{
  double angle = std::atan2(dy, dx);
  if (angle < start - (kPi - (end - start) / 2.0))
  {
    angle += 2.0 * kPi;
  }
  if (angle >= start && angle <= end)
  {
    const double radial = std::sqrt(dx * dx + dy * dy) - radius;
    return std::sqrt(radial * radial + dz * dz) - tube;
  }
  // Closest end of the arc: a spherical cap.
  const double a = (std::fabs(angle - start) < std::fabs(angle - end)) ? start : end;
  const double ex = dx - radius * std::cos(a), ey = dy - radius * std::sin(a);
  return std::sqrt(ex * ex + ey * ey + dz * dz) - tube;
}
} // namespace

PhantomModel::PhantomModel(PhantomKind k, bool m, PhantomShape sh) : kind(k), marker(m), shape(sh) {}

double PhantomModel::DentalArchDistance(double x, double y, double z) const
{
  const double dx = x - kDentalArchCentre[0], dy = y - kDentalArchCentre[1],
               dz = z - (kDentalTop + kDentalRidgeLift);
  double d = ArcTubeDistance(dx, dy, dz, kDentalArchRadius, kDentalRidgeRadius, kDentalArchStart, kDentalArchEnd);
  // Teeth: the distance to the segment of the axis from the plinth's top to the centre of the top hemisphere,
  // minus the radius (a capsule; its lower half-sphere lies inside the plinth).
  for (int i = 0; i < kDentalTeeth; ++i)
  {
    const DentalTooth t = DentalToothAt(i);
    const double tx = x - t.x, ty = y - t.y;
    const double axisTop = kDentalTop + kDentalToothTop - t.radius;
    const double tz = z - std::clamp(z, kDentalTop, axisTop);
    const double planar = tx * tx + ty * ty;
    if (std::sqrt(planar) - t.radius > d)
    {
      continue;  // cannot be closer than the current distance
    }
    d = std::min(d, std::sqrt(planar + tz * tz) - t.radius);
  }
  return d;
}

double PhantomModel::DentalStoneDistance(double x, double y, double z) const
{
  const double plinth =
    Extrusion(RoundedRectangle(x, y, kDentalPlinthHalf, kDentalFrontRadius, 0.0), z, 0.0, kDentalTop);
  return std::min(plinth, this->DentalArchDistance(x, y, z));
}

std::vector<PhantomModel::Tooth> PhantomModel::Teeth() const
{
  std::vector<Tooth> teeth;
  const bool stone = this->kind == PhantomKind::Stone;
  if (this->shape == PhantomShape::Dental)
  {
    const double top = kDentalTop + kDentalToothTop;
    for (int i = 0; i < kDentalTeeth; ++i)
    {
      const DentalTooth t = DentalToothAt(i);
      teeth.push_back({t.x, t.y, t.radius, stone ? top : kDentalTrayTop - (top - kDentalTop)});
    }
    return teeth;
  }
  for (int i = 0; i < kTeeth; ++i)
  {
    const double a = kArchStart + (kArchEnd - kArchStart) * (i + 0.5) / kTeeth;
    const double r = ToothRadius(i);
    const double top = kArchPlane + kToothLift + r;
    teeth.push_back({kArchCentre[0] + kArchRadius * std::cos(a), kArchCentre[1] + kArchRadius * std::sin(a), r,
                     stone ? top : kTrayTop - (top - kArchPlane)});
  }
  return teeth;
}

double PhantomModel::ToothTipDepth(double x, double y, double z, double margin) const
{
  double best = 1e300;
  for (const Tooth &t : this->Teeth())
  {
    if (std::hypot(x - t.x, y - t.y) <= t.radius + margin)
      best = std::min(best, this->kind == PhantomKind::Stone ? t.tip - z : z - t.tip);
  }
  return best;
}

double PhantomModel::ArchDistance(double x, double y, double z) const
{
  // Ridge: a tube of radius kRidgeRadius swept along a circular arc in the plane z = kArchPlane.
  const double dx = x - kArchCentre[0], dy = y - kArchCentre[1], dz = z - kArchPlane;
  double d = ArcTubeDistance(dx, dy, dz, kArchRadius, kRidgeRadius, kArchStart, kArchEnd);
  // Teeth: spheres on the arc, lifted above the ridge.
  for (int i = 0; i < kTeeth; ++i)
  {
    const double a = kArchStart + (kArchEnd - kArchStart) * (i + 0.5) / kTeeth;
    const double r = ToothRadius(i);
    const double tx = dx - kArchRadius * std::cos(a), ty = dy - kArchRadius * std::sin(a), tz = dz - kToothLift;
    const double coarse = std::fabs(tx) + std::fabs(ty) + std::fabs(tz);
    if (coarse - 3.0 * r > d)
    {
      continue;  // cannot be closer than the current distance
    }
    d = std::min(d, std::sqrt(tx * tx + ty * ty + tz * tz) - r);
  }
  return d;
}

double PhantomModel::StoneDistance(double x, double y, double z) const
{
  return std::min(RoundedBox(x, y, z, kBaseCentre, kBaseHalf, kBaseRounding), this->ArchDistance(x, y, z));
}

double PhantomModel::SignedDistance(double x, double y, double z) const
{
  if (this->shape == PhantomShape::Dental)
  {
    if (this->kind == PhantomKind::Stone)
    {
      const double stone = this->DentalStoneDistance(x, y, z);
      return this->marker ? std::max(stone, -SphereDistance(x, y, z, kDentalStoneMarker)) : stone;
    }
    const double cavity = this->DentalArchDistance(x, y, kDentalTop + (kDentalTrayTop - z));
    const double impression =
      std::max(RoundedBox(x, y, z, kDentalTrayCentre, kDentalTrayHalf, kDentalTrayRounding), -cavity);
    return this->marker ? std::max(impression, -SphereDistance(x, y, z, kDentalImpressionMarker)) : impression;
  }
  if (this->kind == PhantomKind::Stone)
  {
    const double stone = this->StoneDistance(x, y, z);
    return this->marker ? std::max(stone, -SphereDistance(x, y, z, kStoneMarker)) : stone;
  }
  // The arch, upside down, with its base plane on the tray's top face.
  const double cavity = this->ArchDistance(x, y, kArchPlane + (kTrayTop - z));
  const double impression = std::max(RoundedBox(x, y, z, kTrayCentre, kTrayHalf, kTrayRounding), -cavity);
  return this->marker ? std::max(impression, -SphereDistance(x, y, z, kImpressionMarker)) : impression;
}

double PhantomModel::MaterialValue(double x, double y, double z) const
{
  if (this->kind == PhantomKind::Stone)
  {
    // Gypsum, between about +1500 and +1700 HU.
    return 1600.0 + 100.0 * std::sin(x / 7.0) * std::cos(y / 9.0 + z / 11.0);
  }
  // Impression material, between about +350 and +750 HU.
  return 550.0 + 60.0 * std::sin(x / 8.0 + z / 5.0) * std::cos(y / 6.0);
}

void PhantomModel::Bounds(double centre[3], double half[3]) const
{
  if (this->shape == PhantomShape::Dental)
  {
    if (this->kind == PhantomKind::Stone)
    {
      const double top = kDentalTop + kDentalToothTop;
      centre[0] = centre[1] = 0.0;
      centre[2] = top / 2.0;
      half[0] = kDentalPlinthHalf[0];
      half[1] = kDentalPlinthHalf[1];
      half[2] = top / 2.0;
    }
    else
    {
      for (int a = 0; a < 3; ++a)
      {
        centre[a] = kDentalTrayCentre[a];
        half[a] = kDentalTrayHalf[a];
      }
    }
    return;
  }
  if (this->kind == PhantomKind::Stone)
  {
    const double top = kArchPlane + kToothLift + 4.5;
    centre[0] = kBaseCentre[0];
    centre[1] = kBaseCentre[1];
    centre[2] = top / 2.0;
    half[0] = kBaseHalf[0];
    half[1] = kBaseHalf[1];
    half[2] = top / 2.0;
  }
  else
  {
    for (int a = 0; a < 3; ++a)
    {
      centre[a] = kTrayCentre[a];
      half[a] = kTrayHalf[a];
    }
  }
}

PhantomGrid MakePhantomGrid(const PhantomModel &model, const PhantomSettings &s)
{
  PhantomGrid grid;
  grid.columns = s.columns;
  grid.rows = s.rows;
  grid.slices = s.slices;
  grid.voxelSize = s.voxelSize;
  double centre[3], half[3];
  model.Bounds(centre, half);
  const int counts[3] = {s.columns, s.rows, s.slices};
  for (int a = 0; a < 3; ++a)
  {
    grid.origin[a] = centre[a] - 0.5 * (counts[a] - 1) * s.voxelSize;
  }
  return grid;
}

std::vector<std::int16_t> RenderPhantom(const PhantomModel &model, const PhantomGrid &grid, double noise,
                                        std::uint64_t seed)
{
  const std::size_t sliceSize = static_cast<std::size_t>(grid.columns) * grid.rows;
  std::vector<std::int16_t> voxels(sliceSize * grid.slices);
  double centre[3], half[3];
  model.Bounds(centre, half);
  const double margin = 2.0 * grid.voxelSize;

  auto renderSlice = [&](int k) {
    std::uint64_t state = seed * 0x100000001B3ull + static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull + 1;
    const double z = grid.origin[2] + k * grid.voxelSize;
    std::int16_t *out = voxels.data() + sliceSize * k;
    const bool sliceMayHit = std::fabs(z - centre[2]) <= half[2] + margin;
    for (int j = 0; j < grid.rows; ++j)
    {
      const double y = grid.origin[1] + j * grid.voxelSize;
      const bool rowMayHit = sliceMayHit && std::fabs(y - centre[1]) <= half[1] + margin;
      for (int i = 0; i < grid.columns; ++i)
      {
        const double x = grid.origin[0] + i * grid.voxelSize;
        double value = PhantomModel::AirValue();
        if (rowMayHit && std::fabs(x - centre[0]) <= half[0] + margin)
        {
          const double d = model.SignedDistance(x, y, z);
          // Partial volume: a linear ramp one voxel wide around the surface.
          const double fill = std::clamp(0.5 - d / grid.voxelSize, 0.0, 1.0);
          if (fill > 0.0)
          {
            value += fill * (model.MaterialValue(x, y, z) - PhantomModel::AirValue());
          }
        }
        if (noise > 0.0)
        {
          // Box-Muller; one draw pair per voxel keeps the sequence independent of the geometry.
          const double u1 = Uniform(state), u2 = Uniform(state);
          value += noise * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
        }
        out[static_cast<std::size_t>(j) * grid.columns + i] =
          static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
      }
    }
  };

  const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
  {
    pool.emplace_back([&, t] {
      for (int k = static_cast<int>(t); k < grid.slices; k += static_cast<int>(threads))
      {
        renderSlice(k);
      }
    });
  }
  for (auto &th : pool)
  {
    th.join();
  }
  return voxels;
}

bool WritePhantomGeometry(const std::string &path, const PhantomModel &model, const PhantomGrid &grid,
                          const PhantomSettings &s)
{
  std::ofstream out(path);
  if (!out)
  {
    return false;
  }
  out.precision(17);
  out << "castrel-phantom geometry 1\n";
  out << "kind " << (model.Kind() == PhantomKind::Stone ? "stone" : "impression") << "\n";
  out << "columns " << grid.columns << "\nrows " << grid.rows << "\nslices " << grid.slices << "\n";
  out << "voxel " << grid.voxelSize << "\n";
  out << "origin " << grid.origin[0] << " " << grid.origin[1] << " " << grid.origin[2] << "\n";
  out << "first_slice " << s.firstSlice << "\n";
  if (s.mode == PhantomMode::Paint)
    out << "noise " << s.noise << "\n";
  out << "seed " << s.seed << "\n";
  out << "marker " << (model.HasMarker() ? 1 : 0) << "\nnumbering " << (s.topDown ? "down" : "up") << "\n";
  if (model.Shape() != PhantomShape::Classic)
    out << "shape dental\n";
  if (s.mode == PhantomMode::Ct)
  {
    out << "mode ct\nprojections " << s.ct.projections << "\nphotons " << s.ct.photons << "\npolychromatic "
        << (s.ct.polychromatic ? 1 : 0) << "\npartial_volume " << (s.ct.partialVolume ? 1 : 0) << "\ngain_spread "
        << s.ct.gainSpread << "\ndetector_blur " << s.ct.detectorBlur << "\nfocal_spot_blur " << s.ct.focalSpotBlur
        << "\nslice_blur " << s.ct.sliceBlur << "\n";
  }
  out << "# The surface is the zero level set of the object's signed distance in the patient frame;\n";
  if (s.topDown)
    out << "# slice file n lies at z = origin_z + (slices - 1 - (n - first_slice)) * voxel.\n";
  else
    out << "# slice file n lies at z = origin_z + (n - first_slice) * voxel.\n";
  return static_cast<bool>(out);
}

bool ReadPhantomGeometry(const std::string &path, PhantomKind &kind, PhantomGrid &grid, bool *marker,
                         PhantomShape *shape)
{
  if (marker)
    *marker = false;
  if (shape)
    *shape = PhantomShape::Classic;
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line != "castrel-phantom geometry 1")
  {
    return false;
  }
  int found = 0;
  while (std::getline(in, line))
  {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "kind")
    {
      std::string v;
      words >> v;
      kind = (v == "impression") ? PhantomKind::Impression : PhantomKind::Stone;
      ++found;
    }
    else if (key == "columns") { words >> grid.columns; ++found; }
    else if (key == "rows") { words >> grid.rows; ++found; }
    else if (key == "slices") { words >> grid.slices; ++found; }
    else if (key == "voxel") { words >> grid.voxelSize; ++found; }
    else if (key == "origin") { words >> grid.origin[0] >> grid.origin[1] >> grid.origin[2]; ++found; }
    else if (key == "marker" && marker)
    {
      int m = 0;
      words >> m;
      *marker = m != 0;
    }
    else if (key == "shape" && shape)
    {
      std::string v;
      words >> v;
      *shape = v == "dental" ? PhantomShape::Dental : PhantomShape::Classic;
    }
  }
  return found == 6;
}

bool ReadScanModel(const std::string &folder, PhantomModel &model, PhantomGrid &grid)
{
  PhantomKind kind;
  bool marker = false;
  PhantomShape shape = PhantomShape::Classic;
  if (!ReadPhantomGeometry(folder + "/phantom_geometry.txt", kind, grid, &marker, &shape))
    return false;
  model = PhantomModel(kind, marker, shape);
  return true;
}
