/*
 * Passes the step's arguments unchanged to RunMeshDenoising and returns its result, failures
 * included.
 */
#include "RunDenoiseStep.h"

#include "RunMeshDenoising.h"

StepResult RunDenoiseStep(const std::string &inputPath, const std::string &outputPath,
  const DenoisingParameters &parameters)
{
  return RunMeshDenoising(inputPath, outputPath, parameters);
}
