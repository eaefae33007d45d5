/*
 * Checks a run's settings, finds the slice files they cover and derives the run's paths from the
 * scan folder. A front end fills in the settings, often starting from the defaults for a kind of
 * object, and Build turns them into a request or gives the reason for refusing. Paths are put
 * together anew on each call and nothing is created on disk here. Other code compares these paths
 * as strings, so they should be taken from these methods and not spelled out elsewhere.
 */
#include "RunRequest.h"

#include <cstdio>
#include <filesystem>

namespace
{
// The numbers in these names are plain text and do not follow the settings. Outputs of earlier
// runs are found by these names, so a file left under an old name would no longer be recognised
// after a change.
const char *const kPreparedName = "AS_Algorithm_8_crop_deci_0.9_normal.stl";
const char *const kRemeshName = "AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
const char *const kSmoothRemeshPrefix = "smooth_";
const char *const kDenoiseName = "AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl";
const char *const kRemeshFolderName = "1.Remesh";
const char *const kDenoiseFolderName = "2.Denoising";
} // namespace

RunSettings RunSettings::ForKind(ScanKind kind)
{
  RunSettings s;
  s.kind = kind;
  // The enum value is the row in the per-kind tables, so ScanKind's numbers and the order of those
  // tables have to change together.
  const int k = static_cast<int>(kind);
  for (int i = 0; i < 3; ++i)
    s.surface.objectPosition[i] = SurfaceParameters::ObjectPositionByKind[k][i];
  s.segmentation.method = DefaultMethod(kind, false);
  return s;
}

int RunSettings::DefaultMethod(ScanKind kind, bool guidePurpose)
{
  if (guidePurpose)
    return SegmentationParameters::GuideMethod;
  return SegmentationParameters::MethodByKind[static_cast<int>(kind)];
}

const std::vector<ParameterField<RunSettings>> &RunSettings::Fields()
{
  using P = RunSettings;
  static const std::vector<ParameterField<P>> fields = {
    {"first slice", "first_slice", "first", "first slice of the range", ParameterType::Integer, 1, 0.0, 100000.0,
     [](const P &p, int) { return double(p.firstSlice); }, [](P &p, int, double v) { p.firstSlice = int(v); }},
    {"last slice", "last_slice", "last",
     "last slice of the range (a larger number than the series has takes every slice from --first on)",
     ParameterType::Integer, 1, 0.0, 100000.0, [](const P &p, int) { return double(p.lastSlice); },
     [](P &p, int, double v) { p.lastSlice = int(v); }},
  };
  return fields;
}

std::string RunSettings::Check() const
{
  // Tested first so that a negative or reversed range gets this message. Equal ends pass: 7 ~ 7 is
  // a single slice.
  if (this->firstSlice < 0 || this->lastSlice < 0 || this->lastSlice < this->firstSlice)
  {
    char text[256];
    std::snprintf(text, sizeof text, "Wrong range : %d ~ %d.\n Please Check.", this->firstSlice, this->lastSlice);
    return text;
  }
  // The checks all run before the loop starts; their order in the list decides which problem is
  // reported.
  for (const std::string &problem : {CheckParameters(Fields(), *this), this->segmentation.Check(),
                                     this->surface.Check(), this->remesh.Check(), this->denoising.Check()})
    if (!problem.empty())
      return problem;
  return std::string();
}

bool RunRequest::Build(const RunSettings &settings, RunRequest &request, std::string *error)
{
  // A refusal leaves the request as it was. Past this point its contents are replaced, so the same
  // object can be built again.
  const std::string problem = settings.Check();
  if (!problem.empty())
  {
    if (error)
      *error = problem;
    return false;
  }
  request.settings = settings;
  request.slices.clear();
  // Walking the numbers and not the folder gives ascending order. A number without a file is
  // skipped, so the list can have gaps or be empty.
  for (int n = settings.firstSlice; n <= settings.lastSlice; ++n)
  {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::path(settings.dicomFolder + SliceFileName(n)), ec))
      request.slices.push_back(n);
  }

  // Slice files the range leaves out: named by a number of at least four digits and ".dcm".
  request.outside = OutsideRange();
  long long lowest = 0, highest = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(std::filesystem::u8path(settings.dicomFolder), ec), end;
       !ec && it != end; it.increment(ec))
  {
    const std::string name = it->path().filename().string();
    // Four digits and ".dcm" make 8 characters, so 123.dcm is too short and 1091.dcm passes. The
    // upper limit leaves nine digits, which std::stoll converts without overflow.
    if (name.size() < 8 || name.compare(name.size() - 4, 4, ".dcm") != 0 || name.size() > 4 + 9)
      continue;
    const std::string digits = name.substr(0, name.size() - 4);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const long long number = std::stoll(digits);
    std::error_code fileError;
    if ((number >= settings.firstSlice && number <= settings.lastSlice) || !it->is_regular_file(fileError))
      continue;
    OutsideRange &outside = request.outside;
    // count is raised only after both tests, so the first file found sets both ends. Files met in
    // the order 1100, 1091, 1109 end with 1091 as first and 1109 as last.
    if (outside.count == 0 || number < lowest)
      lowest = number, outside.first = name;
    if (outside.count == 0 || number > highest)
      highest = number, outside.last = name;
    ++outside.count;
  }
  return true;
}

std::string RunRequest::OutsideRangeNote() const
{
  if (this->outside.count == 0)
    return std::string();
  char text[256];
  if (this->outside.count == 1)
    std::snprintf(text, sizeof text, "1 slice file lies outside the chosen range %d ~ %d (%s) and is not read.",
                  this->settings.firstSlice, this->settings.lastSlice, this->outside.first.c_str());
  else
    std::snprintf(text, sizeof text,
                  "%d slice files lie outside the chosen range %d ~ %d (%s to %s) and are not read.",
                  this->outside.count, this->settings.firstSlice, this->settings.lastSlice,
                  this->outside.first.c_str(), this->outside.last.c_str());
  return text;
}

int RunRequest::Method() const
{
  return this->settings.segmentation.MethodFor(this->settings.guidePurpose);
}

std::string RunRequest::StagingFolderOf(const std::string &dicomFolder)
{
  return dicomFolder + "/temp";
}

std::string RunRequest::StagingFolder() const
{
  return StagingFolderOf(this->settings.dicomFolder);
}

std::string RunRequest::SequenceFolder() const
{
  return this->settings.dicomFolder + "/Sequence/1/";
}

std::string RunRequest::CropFolder() const
{
  return this->SequenceFolder() + "0.STL_crop";
}

std::string RunRequest::RemeshFolder() const
{
  return this->SequenceFolder() + kRemeshFolderName;
}

std::string RunRequest::DenoiseFolder() const
{
  return this->SequenceFolder() + kDenoiseFolderName;
}

std::string RunRequest::NormalStl() const
{
  return this->SequenceFolder() + kPreparedName;
}

std::string RunRequest::SmoothRemeshStl() const
{
  return this->RemeshFolder() + "/" + kSmoothRemeshPrefix + kRemeshName;
}

std::string RunRequest::RemeshStl() const
{
  return this->RemeshFolder() + "/" + kRemeshName;
}

std::string RunRequest::DenoiseStl() const
{
  return this->DenoiseFolder() + "/" + kDenoiseName;
}

std::string RunRequest::RegionFile() const
{
  return this->SequenceFolder() + "crop_region.txt";
}

RemeshFiles RunRequest::RemeshStepFiles() const
{
  return {this->NormalStl(), this->SmoothRemeshStl(), this->RemeshStl()};
}

std::vector<std::string> RunRequest::OutputFiles() const
{
  return {this->RegionFile(), this->NormalStl(), this->SmoothRemeshStl(), this->RemeshStl(), this->DenoiseStl()};
}

std::vector<std::string> RunRequest::FoldersOf(const std::string &dicomFolder)
{
  // Only the folder is set, because the path methods used here need nothing else; no settings are
  // checked.
  RunRequest r;
  r.settings.dicomFolder = dicomFolder;
  std::string sequence = r.SequenceFolder();
  sequence.pop_back();
  // Parents stand before the folders inside them, so the list can be worked through in order.
  return {r.StagingFolder(), dicomFolder + "/Sequence", sequence, r.CropFolder(), r.RemeshFolder(), r.DenoiseFolder()};
}

std::string SliceFileName(int slice)
{
  char name[32];
  std::snprintf(name, sizeof name, "/%04d.dcm", slice);
  return name;
}
