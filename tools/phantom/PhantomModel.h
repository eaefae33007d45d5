#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exact geometry of the generated scan objects and their CT appearance.
//
// Two dental objects are modelled as signed distance functions in millimetres (negative inside):
//  - a stone model: a base with a horseshoe-shaped arch ridge and teeth on it;
//  - an impression: a tray-shaped block of impression material with the arch and teeth pressed into its top
//    as a cavity.
// Each comes in two shapes:
//  - Classic: a rounded base slab (68 x 60 x 8 mm, edges rounded by 2 mm) with fourteen spherical tooth bumps;
//    the painted scans of the tests have always used it;
//  - Dental: a plinth with sharp edges (56 x 52 x 7 mm, flat top and bottom, vertical walls, sharp back corners,
//    front corners rounded in plan) and ten round-topped teeth (upright cylinders of 2.8 to 3.3 mm radius with a
//    hemispherical top, all tops 10 mm above the plinth) on a gum ridge; the tray of its impression is smaller.
// Either object can carry a marker: a round dimple on one side (+x) of its top face. Without it both objects
// are mirror-symmetric about the plane x = 0; with it no mirror image of the object matches the object, so a
// mirrored surface can be told from the true one.
// The distance is exact outside each primitive and combined by min/max, which keeps the zero level set exact.
enum class PhantomKind
{
  Stone = 0,
  Impression = 1
};

enum class PhantomShape
{
  Classic = 0,
  Dental = 1
};

// How the grey values are made.
//  - Paint: each voxel gets the material's value times the fraction of a one-voxel ramp around the surface, plus
//    Gaussian noise (fast; the tests' small scans).
//  - Ct: the measurement is simulated (CtScanner.h): projections through the object with a polychromatic beam,
//    photon noise, detector gains and blur, then filtered back-projection per slice and the slice profile.
enum class PhantomMode
{
  Paint = 0,
  Ct = 1
};

// The physics of the simulated scanner (mode Ct). Every effect has a value that switches it off.
struct CtSettings
{
  int projections = 0;          // projections over 180 degrees; 0: about 1.5 per column of the larger side
  double photons = 100000.0;    // mean photons per detector element and projection through air; 0: no noise
  bool polychromatic = true;    // two-energy beam (beam hardening, cupping); off: one energy with the same mean
  bool partialVolume = true;    // off: the object sampled at points on each slice's central plane
  double gainSpread = 0.002;    // standard deviation of each detector element's relative gain error; 0: none
  double detectorBlur = 0.5;    // Gaussian sigma of the detector's blur along its rows, in detector elements
  double focalSpotBlur = 0.6;   // width of the focal spot's penumbra (a box) along the rows, in detector elements
  double sliceBlur = 0.5;       // Gaussian sigma of the slice profile across the rows, in slices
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
  PhantomShape shape = PhantomShape::Classic;
  PhantomMode mode = PhantomMode::Paint;
  CtSettings ct;               // mode Ct only
};

class PhantomModel
{
public:
  explicit PhantomModel(PhantomKind kind = PhantomKind::Stone, bool marker = false,
                        PhantomShape shape = PhantomShape::Classic);

  PhantomKind Kind() const { return this->kind; }
  bool HasMarker() const { return this->marker; }
  PhantomShape Shape() const { return this->shape; }

  // Signed distance (mm) of the point to the object's surface, negative inside the material.
  double SignedDistance(double x, double y, double z) const;

  // Mean CT value (HU) of the material at a point inside it (air is AirValue()).
  double MaterialValue(double x, double y, double z) const;
  static double AirValue() { return -1000.0; }

  // Centre of the object's bounding box and its half extents (mm).
  void Bounds(double centre[3], double halfExtent[3]) const;

  // The teeth: each one's upright axis (x, y), radius, and the height of its tip (the top of a stone model's
  // tooth, the bottom of an impression's tooth cavity).
  struct Tooth
  {
    double x, y, radius, tip;
  };
  std::vector<Tooth> Teeth() const;

  // How far (mm) the point lies from its tooth's tip along the axis, inwards (below the tip of a stone model's
  // tooth, above the bottom of an impression's cavity), for the tooth whose axis passes within its radius plus
  // margin of the point; a very large value when no tooth is that close. The cusps are the points with a small
  // depth.
  double ToothTipDepth(double x, double y, double z, double margin = 0.5) const;

private:
  double StoneDistance(double x, double y, double z) const;
  double ArchDistance(double x, double y, double z) const;  // ridge and teeth only
  double DentalArchDistance(double x, double y, double z) const;
  double DentalStoneDistance(double x, double y, double z) const;

  PhantomKind kind;
  bool marker;
  PhantomShape shape;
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

// Geometry file: the object kind, its marker, its shape and the grid, so that a test can rebuild the exact
// surface (PhantomModel(kind, marker, shape)); a scan of mode Ct also records its scanner settings. The file of a
// Classic painted scan has no "shape" line (a file without one is a Classic shape).
bool WritePhantomGeometry(const std::string &path, const PhantomModel &model, const PhantomGrid &grid,
                          const PhantomSettings &settings);
bool ReadPhantomGeometry(const std::string &path, PhantomKind &kind, PhantomGrid &grid, bool *marker = nullptr,
                         PhantomShape *shape = nullptr);
// The exact object and the grid of the generated scan in `folder` (from its phantom_geometry.txt); false when the
// folder holds no such file.
bool ReadScanModel(const std::string &folder, PhantomModel &model, PhantomGrid &grid);
