#include "RunDenoiseStep.h"

#include "RunMeshDenoising.h"

bool RunDenoiseStep(const std::string &inputPath, const std::string &outputPath, int denoiseType, int localScheme,
  const DenoisingParameters &parameters)
{
  return RunMeshDenoising(inputPath, outputPath, denoiseType, localScheme, parameters.centralFace, parameters.radius,
    parameters.sigmaS, parameters.normalIterations, parameters.sigmaR, parameters.vertexIterations,
    parameters.smoothness);
}
