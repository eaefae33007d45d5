#pragma once

#include <string>
#include <vector>

#include "DenoisingParameters.h"

// The kind of scanned object; it only chooses defaults.
enum class ScanKind
{
  Impression = 0,
  Stone = 1
};

// How the surface is placed in the volume: on the segmented volume (contoured at 128, so it follows the threshold
// method's voxel boundary) or on the grey values at the level halfway between the two classes' means.
enum class SurfacePlacement
{
  Binary = 0,
  Subvoxel = 1
};

// What a front end fills in for a run: the dialog from its page, the batch program from its arguments. Every
// default is written here, once.
struct RunSettings
{
  std::string dicomFolder;                  // the folder holding the slice files NNNN.dcm
  int firstSlice = 0;                       // the slice range, both ends included
  int lastSlice = 1090;
  ScanKind kind = ScanKind::Impression;
  bool archFull = true;                     // asked, not used by the steps
  bool guidePurpose = false;                // Guide (both regions kept) instead of Modeling
  int segmentationMethod = 8;               // threshold method index; 0 = the purpose's default
  SurfacePlacement surfacePlacement = SurfacePlacement::Binary;  // where the iso-surface lies
  double decimation = 0.9;                  // target reduction of the decimation step
  double objectPosition[3] = {-50.0, -50.0, 12.5};  // translation of the surface into the working frame
  int remeshValue = 10;                     // the remesher's subsampling threshold
  DenoisingParameters denoising;

  // The defaults for a kind of object: its object position and threshold method, as the pages show them.
  static RunSettings ForKind(ScanKind kind);
  // The threshold method a purpose starts with on the engineer page for a kind of object.
  static int DefaultMethod(ScanKind kind, bool guidePurpose);
};

// The bounds the dialog's fields accept; the one place a run's values are checked.
struct RunBounds
{
  static constexpr int maxSlice = 100000;
  static constexpr int maxRemeshValue = 100000;
  static constexpr int maxMethod = 10000;
  static constexpr int maxIterations = 100000;
  static constexpr double maxPosition = 10000.0;
  static constexpr double maxRadius = 10000.0;
  static constexpr double maxSmoothness = 10000.0;
  static constexpr double maxSigma = 10000.0;
};

// One run, checked and complete: the settings, the slice files of the range found in the folder, and the
// output paths derived from the folder. Immutable once built.
class RunRequest
{
public:
  // Checks the settings against the bounds (the range first: "Wrong range : 5 ~ 3.\n Please Check."), lists
  // the slice files of the range. False with the reason in *error when a value is out of bounds.
  static bool Build(const RunSettings &settings, RunRequest &request, std::string *error);

  const RunSettings &Settings() const { return this->settings; }
  // Slice numbers of the range whose files exist in the folder, ascending.
  const std::vector<int> &Slices() const { return this->slices; }
  // The threshold method the volume stage uses (0 stands for the purpose's default).
  int Method() const;

  std::string StagingFolder() const;   // folder + "/temp": the copies of the chosen slices during a run
  std::string SequenceFolder() const;  // folder + "/Sequence/1/" (with the trailing slash)
  std::string CropFolder() const;      // SequenceFolder() + "0.STL_crop"
  std::string RemeshFolder() const;    // folder + "/Sequence/1/1.Remesh"
  std::string DenoiseFolder() const;   // folder + "/Sequence/1/2.Denoising"
  std::string NormalStl() const;       // the prepared surface
  std::string RemeshStl() const;       // the remeshed surface the denoise step reads
  std::string DenoiseStl() const;      // the denoised surface

private:
  RunSettings settings;
  std::vector<int> slices;
};

// "Wrong range : %d ~ %d.\n Please Check." and the other reasons a value is refused; empty when it is fine.
std::string CheckRunSettings(const RunSettings &settings);
