#pragma once

#include <string>
#include <vector>

#include "DenoisingParameters.h"
#include "ParameterTable.h"
#include "RunRemeshStep.h"
#include "SegmentationParameters.h"
#include "SurfaceParameters.h"

// The kind of scanned object; it only chooses defaults.
enum class ScanKind
{
  Impression = 0,
  Stone = 1
};

// What a front end fills in for a run: the dialog from its page, the batch program from its arguments. The job's
// own values (folder, slice range, kind, purpose) are declared here; each step's parameters, with their defaults
// and limits, are declared by the step (SegmentationParameters, SurfaceParameters, RemeshParameters,
// DenoisingParameters).
struct RunSettings
{
  std::string dicomFolder;   // the folder holding the slice files NNNN.dcm
  int firstSlice = 0;        // the slice range, both ends included
  int lastSlice = 1090;
  ScanKind kind = ScanKind::Impression;
  bool archFull = true;      // asked, not used by the steps
  bool guidePurpose = false; // Guide (both regions kept) instead of Modeling
  SegmentationParameters segmentation;
  SurfaceParameters surface;
  RemeshParameters remesh;
  DenoisingParameters denoising;

  // The defaults for a kind of object: its object position and threshold method, as the pages show them.
  static RunSettings ForKind(ScanKind kind);
  // The threshold method a purpose starts with on the engineer page for a kind of object.
  static int DefaultMethod(ScanKind kind, bool guidePurpose);

  // The slice range's fields (first, last).
  static const std::vector<ParameterField<RunSettings>> &Fields();

  // Why the settings cannot run, empty when they can: the slice range first ("Wrong range : 5 ~ 3.\n Please
  // Check."), then the first value outside its declared range, step by step in the run's order.
  std::string Check() const;
};

// One run, checked and complete: the settings, the slice files of the range found in the folder, and every file
// and folder the run reads or writes, derived from the folder. Immutable once built. This is the one place that
// names them.
class RunRequest
{
public:
  // Checks the settings (RunSettings::Check) and lists the slice files of the range. False with the reason in
  // *error when a value is refused.
  static bool Build(const RunSettings &settings, RunRequest &request, std::string *error);

  const RunSettings &Settings() const { return this->settings; }
  // Slice numbers of the range whose files exist in the folder, ascending.
  const std::vector<int> &Slices() const { return this->slices; }
  // Slice files of the folder (a number of at least four digits and ".dcm") whose numbers lie outside the range:
  // how many, and the first and the last of them by number.
  struct OutsideRange
  {
    int count = 0;
    std::string first, last;
  };
  const OutsideRange &SlicesOutsideRange() const { return this->outside; }
  // The note a run gives when slice files lie outside the range ("19 slice files lie outside the chosen range
  // 0 ~ 1090 (1091.dcm to 1109.dcm) and are not read."), empty when none does.
  std::string OutsideRangeNote() const;
  // The threshold method the volume stage uses (0 stands for the purpose's default).
  int Method() const;

  // The staging folder of a scan folder: the copies of the chosen slices during a run.
  static std::string StagingFolderOf(const std::string &dicomFolder);
  std::string StagingFolder() const;   // folder + "/temp"
  std::string SequenceFolder() const;  // folder + "/Sequence/1/" (with the trailing slash)
  std::string CropFolder() const;      // SequenceFolder() + "0.STL_crop"
  std::string RemeshFolder() const;    // folder + "/Sequence/1/1.Remesh"
  std::string DenoiseFolder() const;   // folder + "/Sequence/1/2.Denoising"
  std::string NormalStl() const;       // the prepared surface
  std::string SmoothRemeshStl() const; // the remeshed surface before the quadric post-processing
  std::string RemeshStl() const;       // the remeshed surface the denoise step reads
  std::string DenoiseStl() const;      // the denoised surface
  std::string RegionFile() const;      // the region the run kept, for castrel-batch --region
  // The remesh step's three files.
  RemeshFiles RemeshStepFiles() const;
  // The files the run writes in its output folders (the region file and the four STL files).
  std::vector<std::string> OutputFiles() const;
  // The folders a run on a scan folder writes into: staging, Sequence, Sequence/1 and the three below it.
  static std::vector<std::string> FoldersOf(const std::string &dicomFolder);

private:
  RunSettings settings;
  std::vector<int> slices;
  OutsideRange outside;
};

// "/%04d.dcm" with the slice number: "/0007.dcm", "/12345.dcm".
std::string SliceFileName(int slice);
