// Feeds arbitrary bytes as the prepared STL surface to the remesh step. Small surfaces go through the whole step
// (clustering included), so that inputs which make it hang or grow show up as timeouts or out-of-memory reports.
#include "FuzzInput.h"
#include "RunRemeshStep.h"

#include <vtkObject.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  vtkObject::GlobalWarningDisplayOff();
  SilenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  const std::string path = WriteFuzzInput(data, size, ".stl");
  RunRemeshStep({path, FuzzFolder() + "/smooth.stl", FuzzFolder() + "/remeshed.stl"}, RemeshParameters());
  return 0;
}
