#pragma once

#include <string>

#include "DenoisingParameters.h"
#include "StepResult.h"

// One denoising run: reads the mesh in inputPath (OpenMesh reader, format from the extension), denoises it with
// the local scheme (denoiseType 0) or the global scheme (any other value) and the other parameters, and writes the
// result to outputPath with OpenMesh's writer, binary, precision 6. Progress, the scheme's message and the
// processing time (whole seconds of elapsed time) go to standard output.
//
// Succeeds when the output was written. Otherwise the cause says why (and is printed on standard output too): a
// parameter outside its declared range (nothing is read then), an input that cannot be read or holds no triangle,
// a result that is not finite, an output that cannot be written whole, or a run that failed (for example out of
// memory); no output file is then created, and an earlier file under outputPath stays as it was (the output is
// written under a temporary name and renamed when complete). Never throws.
StepResult RunMeshDenoising(const std::string &inputPath, const std::string &outputPath,
  const DenoisingParameters &parameters);

// The console text announcing the scheme of a run.
const char *DenoiseSchemeMessage(int denoiseType, int localScheme);
