#ifndef vtkMySimpleCriticalSection_h
#define vtkMySimpleCriticalSection_h

// VTK 9.1 marks the simple critical section deprecated; the library keeps using it.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <vtkSimpleCriticalSection.h>

// VTK's simple critical section, created and released like the library's other objects.
// Lock and Unlock are those of vtkSimpleCriticalSection.
class vtkMySimpleCriticalSection : public vtkSimpleCriticalSection
{
public:
  static vtkMySimpleCriticalSection *New();
  void Delete();

  // Never takes the lock; returns 0.
  int TryLock();

protected:
  vtkMySimpleCriticalSection() = default;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#endif
