#pragma once

#include <string>

#include "DenoisingParameters.h"
#include "StepResult.h"

// The denoise step of the surface stage: denoises the remeshed surface in inputPath with the run's parameters
// (read once, when the step starts) and writes the result as binary STL to outputPath. See RunMeshDenoising for
// what it reports and leaves behind.
StepResult RunDenoiseStep(const std::string &inputPath, const std::string &outputPath,
  const DenoisingParameters &parameters);
