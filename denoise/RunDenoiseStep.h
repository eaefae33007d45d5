#pragma once

#include "DenoisingParameters.h"

#include <string>

// Denoises the mesh in inputPath and writes it as binary STL to outputPath. Returns true when the output
// was written; false (after a clear message on standard output) when the input could not be read or the
// output could not be written - in that case no output file is left behind.
// denoiseType and localScheme select the scheme and neighbourhood kind; the other seven parameters are
// taken from the given record (a snapshot the caller took when the step starts). Never throws.
bool RunDenoiseStep(const std::string &inputPath, const std::string &outputPath, int denoiseType, int localScheme,
  const DenoisingParameters &parameters);
