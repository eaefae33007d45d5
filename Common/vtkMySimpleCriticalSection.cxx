/*
 * Allocates and frees the lock with plain new and delete; there is no reference count, so Delete()
 * destroys it at once.
 */
#include "vtkMySimpleCriticalSection.h"

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif

vtkMySimpleCriticalSection *vtkMySimpleCriticalSection::New()
{
  return new vtkMySimpleCriticalSection;
}

void vtkMySimpleCriticalSection::Delete()
{
  delete this;
}

int vtkMySimpleCriticalSection::TryLock()
{
  return 0;
}
