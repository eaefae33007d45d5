/*
 * Keeps the current job settings and denoising parameters behind one lock and builds a run's
 * output paths. Getters hand out copies, so a change reaches others once the setter stores the
 * whole record.
 */
#include "JobSettings.h"

#include <mutex>

namespace
{
std::mutex recordsLock;
JobSettings jobSettings;
DenoisingParameters denoisingParameters;
} // namespace

// Has to run again whenever dicomFolder changes. For "/data/a" sequenceFolder becomes
// "/data/a/Sequence/1/"; it is set first because the next two paths extend it.
void JobSettings::SetDerivedPaths()
{
  this->sequenceFolder = this->dicomFolder + "/Sequence" + "/1/";
  this->cropFolder = this->sequenceFolder + "0.STL_crop";
  this->normalStl = this->sequenceFolder + "AS_Algorithm_8_crop_deci_0.9_normal.stl";
  this->remeshFolder = this->dicomFolder + "/Sequence/1/1.Remesh";
  this->denoiseFolder = this->dicomFolder + "/Sequence/1/2.Denoising";
}

std::string JobSettings::RemeshStl() const
{
  return this->sequenceFolder + "1.Remesh/AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
}

std::string JobSettings::DenoiseStl() const
{
  return this->sequenceFolder + "2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl";
}

JobSettings GetJobSettings()
{
  std::lock_guard<std::mutex> guard(recordsLock);
  return jobSettings;
}

void SetJobSettings(const JobSettings &settings)
{
  std::lock_guard<std::mutex> guard(recordsLock);
  // The lock covers this one copy, not a whole get, change and set: of two overlapping ones the
  // later wins.
  jobSettings = settings;
}

DenoisingParameters GetDenoisingParameters()
{
  std::lock_guard<std::mutex> guard(recordsLock);
  return denoisingParameters;
}

void SetDenoisingParameters(const DenoisingParameters &parameters)
{
  std::lock_guard<std::mutex> guard(recordsLock);
  denoisingParameters = parameters;
}
