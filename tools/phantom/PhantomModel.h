#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exact geometry of the generated scan objects and their CT appearance.
//
// Two dental objects are modelled as signed distance functions in millimetres (negative inside):
//  - a stone model: a rounded base slab with a horseshoe-shaped arch ridge and fourteen tooth-like bumps;
//  - an impression: a tray-shaped block of impression material with the arch and teeth pressed into its top
//    as a cavity.
// Either object can carry a marker: a round dimple on one side (+x, +y) of its top face. Without it both objects
// are mirror-symmetric about the plane x = 0; with it no mirror image of the object matches the object, so a
// mirrored surface can be told from the true one.
// The distance is exact outside each primitive and combined by min/max, which keeps the zero level set exact.
enum class PhantomKind
{
  Stone = 0,
  Impression = 1
};

struct PhantomSettings
{
  PhantomKind kind = PhantomKind::Stone;
  int columns = 256;           // voxels along x
  int rows = 256;              // voxels along y
  int slices = 200;            // voxels along z (one DICOM file each)
  double voxelSize = 0.3;      // mm, in-plane pixel spacing and slice spacing
  double noise = 30.0;         // standard deviation of the Gaussian noise, in HU
  std::uint64_t seed = 1;      // same seed, same files
  int firstSlice = 0;          // number of the first slice file (0000.dcm)
  bool topDown = false;        // slice files numbered from the top (highest z) down instead of from the bottom up
  bool marker = false;         // the dimple that makes the object chiral
};

class PhantomModel
{
public:
  explicit PhantomModel(PhantomKind kind = PhantomKind::Stone, bool marker = false);

  PhantomKind Kind() const { return this->kind; }
  bool HasMarker() const { return this->marker; }

  // Signed distance (mm) of the point to the object's surface, negative inside the material.
  double SignedDistance(double x, double y, double z) const;

  // Mean CT value (HU) of the material at a point inside it (air is AirValue()).
  double MaterialValue(double x, double y, double z) const;
  static double AirValue() { return -1000.0; }

  // Centre of the object's bounding box and its half extents (mm).
  void Bounds(double centre[3], double halfExtent[3]) const;

private:
  double StoneDistance(double x, double y, double z) const;
  double ArchDistance(double x, double y, double z) const;  // ridge and teeth only

  PhantomKind kind;
  bool marker;
};

// Physical placement of the voxel grid: voxel (i, j, k) lies at origin + (i, j, k) * voxelSize, k counted
// upwards from the lowest slice (which is the first slice file, or the last one when the files are numbered
// from the top down).
struct PhantomGrid
{
  int columns = 0, rows = 0, slices = 0;
  double voxelSize = 1.0;
  double origin[3] = {0, 0, 0};
};

// Grid centred on the object.
PhantomGrid MakePhantomGrid(const PhantomModel &model, const PhantomSettings &settings);

// CT values of the whole grid (x fastest, then y, then slice), in HU, rounded to 16 bits, with partial-volume
// blurring over one voxel and deterministic Gaussian noise (computed per slice from the seed, so any number of
// threads gives the same values).
std::vector<std::int16_t> RenderPhantom(const PhantomModel &model, const PhantomGrid &grid, double noise,
                                        std::uint64_t seed);

// Geometry file: the object kind, its marker and the grid, so that a test can rebuild the exact surface.
bool WritePhantomGeometry(const std::string &path, const PhantomModel &model, const PhantomGrid &grid,
                          const PhantomSettings &settings);
bool ReadPhantomGeometry(const std::string &path, PhantomKind &kind, PhantomGrid &grid, bool *marker = nullptr);
