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
  RunMeshDenoising(path, FuzzFolder() + "/denoised.stl", denoiseType, 0, true, 3.0, 0.75, 2, 0.4, 3, 0.4);
  return 0;
}
