#pragma once

#include <string>

#include "DenoisingParameters.h"

// The settings of the current run and the output paths derived from them. Values persist from run to run:
// each OK handler overwrites only the fields it reads.
struct JobSettings
{
  std::string dicomFolder;                  // the chosen folder holding the slice files
  std::string stagingFolder;                // dicomFolder + "/temp": copies of the chosen slices during a run
  int firstSlice = 0;
  int lastSlice = 1090;
  bool guidePurpose = false;                // engineer page only: Guide selected
  double decimation = 0.9;                  // target reduction of the decimation step
  double objectPosition[3] = {0.0, 0.0, 0.0};  // translation of the surface in the crop window
  int remeshValue = 10;                     // the remesher's subsampling threshold
  int segmentationMethod = 8;               // threshold method index; 0 = the purpose's default

  // Derived paths, set once the slices are staged. The separator is "/" throughout.
  std::string sequenceFolder;               // dicomFolder + "/Sequence/1/" (with the trailing slash)
  std::string cropFolder;                   // sequenceFolder + "0.STL_crop"
  std::string normalStl;                    // sequenceFolder + "AS_Algorithm_8_crop_deci_0.9_normal.stl"
  std::string remeshFolder;                 // dicomFolder + "/Sequence/1/1.Remesh"
  std::string denoiseFolder;                // dicomFolder + "/Sequence/1/2.Denoising"

  // Sets the five derived paths from dicomFolder.
  void SetDerivedPaths();
  // The remeshed surface that the remesh step writes and the denoise step reads.
  std::string RemeshStl() const;
  // The denoised surface.
  std::string DenoiseStl() const;
};

// The two shared records. Every access goes through one lock; the getters return copies.
JobSettings GetJobSettings();
void SetJobSettings(const JobSettings &settings);
DenoisingParameters GetDenoisingParameters();
void SetDenoisingParameters(const DenoisingParameters &parameters);
