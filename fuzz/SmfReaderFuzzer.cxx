// Feeds arbitrary bytes to the SMF reader and builds the remesher's surface from what it gives.
#include "FuzzInput.h"
#include "vtkSurface.h"

#include <vtkObject.h>
#include <vtkSmartPointer.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  vtkObject::GlobalWarningDisplayOff();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  const std::string path = WriteFuzzInput(data, size, ".smf");
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->CreateFromFile(path.c_str());
  return 0;
}
