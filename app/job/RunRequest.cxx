#include "RunRequest.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "SliceStaging.h"

namespace
{
std::string Describe(const char *what, double value, double low, double high)
{
  char text[256];
  std::snprintf(text, sizeof text, "%s must lie between %g and %g (it is %g).", what, low, high, value);
  return text;
}

bool Within(double value, double low, double high)
{
  return std::isfinite(value) && value >= low && value <= high;
}
} // namespace

RunSettings RunSettings::ForKind(ScanKind kind)
{
  RunSettings s;
  s.kind = kind;
  static const double positions[2][3] = {{-50.0, -50.0, 12.5}, {-20.0, -20.0, 0.0}};
  for (int i = 0; i < 3; ++i)
    s.objectPosition[i] = positions[static_cast<int>(kind)][i];
  s.segmentationMethod = DefaultMethod(kind, false);
  return s;
}

int RunSettings::DefaultMethod(ScanKind kind, bool guidePurpose)
{
  if (guidePurpose)
    return 11;
  return kind == ScanKind::Stone ? 6 : 8;
}

std::string CheckRunSettings(const RunSettings &s)
{
  char text[256];
  if (s.firstSlice < 0 || s.lastSlice < 0 || s.lastSlice < s.firstSlice)
  {
    std::snprintf(text, sizeof text, "Wrong range : %d ~ %d.\n Please Check.", s.firstSlice, s.lastSlice);
    return text;
  }
  if (s.lastSlice > RunBounds::maxSlice)
    return Describe("The last slice", s.lastSlice, 0, RunBounds::maxSlice);
  if (!Within(s.decimation, 0.0, 1.0))
    return Describe("Decimation", s.decimation, 0.0, 1.0);
  for (double p : s.objectPosition)
    if (!Within(p, -RunBounds::maxPosition, RunBounds::maxPosition))
      return Describe("The object position", p, -RunBounds::maxPosition, RunBounds::maxPosition);
  if (!Within(s.remeshValue, 0, RunBounds::maxRemeshValue))
    return Describe("Re-Mesh", s.remeshValue, 0, RunBounds::maxRemeshValue);
  if (!Within(s.segmentationMethod, 0, RunBounds::maxMethod))
    return Describe("The threshold method", s.segmentationMethod, 0, RunBounds::maxMethod);
  const DenoisingParameters &d = s.denoising;
  if (!Within(d.radius, 0.0, RunBounds::maxRadius))
    return Describe("The denoising radius", d.radius, 0.0, RunBounds::maxRadius);
  if (!Within(d.smoothness, 0.0, RunBounds::maxSmoothness))
    return Describe("The denoising smoothness", d.smoothness, 0.0, RunBounds::maxSmoothness);
  if (!Within(d.sigmaS, -RunBounds::maxSigma, RunBounds::maxSigma))
    return Describe("sigma_s", d.sigmaS, -RunBounds::maxSigma, RunBounds::maxSigma);
  if (!Within(d.sigmaR, -RunBounds::maxSigma, RunBounds::maxSigma))
    return Describe("sigma_r", d.sigmaR, -RunBounds::maxSigma, RunBounds::maxSigma);
  if (!Within(d.normalIterations, 0, RunBounds::maxIterations))
    return Describe("The normal iterations", d.normalIterations, 0, RunBounds::maxIterations);
  if (!Within(d.vertexIterations, 0, RunBounds::maxIterations))
    return Describe("The vertex iterations", d.vertexIterations, 0, RunBounds::maxIterations);
  return std::string();
}

bool RunRequest::Build(const RunSettings &settings, RunRequest &request, std::string *error)
{
  const std::string problem = CheckRunSettings(settings);
  if (!problem.empty())
  {
    if (error)
      *error = problem;
    return false;
  }
  request.settings = settings;
  request.slices.clear();
  for (int n = settings.firstSlice; n <= settings.lastSlice; ++n)
  {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::u8path(settings.dicomFolder + SliceFileName(n)), ec))
      request.slices.push_back(n);
  }
  return true;
}

int RunRequest::Method() const
{
  if (this->settings.segmentationMethod != 0)
    return this->settings.segmentationMethod;
  return this->settings.guidePurpose ? 11 : 8;
}

std::string RunRequest::StagingFolder() const
{
  return this->settings.dicomFolder + "/temp";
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
  return this->settings.dicomFolder + "/Sequence/1/1.Remesh";
}

std::string RunRequest::DenoiseFolder() const
{
  return this->settings.dicomFolder + "/Sequence/1/2.Denoising";
}

std::string RunRequest::NormalStl() const
{
  return this->SequenceFolder() + "AS_Algorithm_8_crop_deci_0.9_normal.stl";
}

std::string RunRequest::RemeshStl() const
{
  return this->SequenceFolder() + "1.Remesh/AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
}

std::string RunRequest::DenoiseStl() const
{
  return this->SequenceFolder() + "2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl";
}
