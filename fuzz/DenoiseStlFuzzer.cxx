// Feeds arbitrary bytes as the remeshed STL surface to the denoise step (few iterations, both schemes by turns).
#include "FuzzInput.h"
#include "RunMeshDenoising.h"

#include <iostream>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  SilenceConsole();
  std::cerr.setstate(std::ios::failbit); // the mesh library's own complaints
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  const std::string path = WriteFuzzInput(data, size, ".stl");
  const int denoiseType = size % 2;
  DenoisingParameters parameters;
  parameters.denoiseType = denoiseType;
  parameters.normalIterations = 2;
  parameters.vertexIterations = 3;
  RunMeshDenoising(path, FuzzFolder() + "/denoised.stl", parameters);
  return 0;
}
