#ifndef RunRemeshStep_h
#define RunRemeshStep_h

#include <string>

class vtkIsotropicDiscreteRemeshing;
class vtkSurface;

// The most samples (output vertices x Re-Mesh value) the subdivision may aim at: the subdivided surface
// holds between one and four times as many vertices, a few hundred bytes each.
const long long MaximumRemeshSamples = 5000000;

// Remeshes the surface in inputFile into outputFolder (two STL files, see the .cxx). Returns true when both
// files were written; false (after a clear message on standard error/output, also put into *error when
// given) when nothing usable was read, the goal is 0, the surface has no area, the Re-Mesh value asks for
// more than MaximumRemeshSamples samples, the result has no triangle, or a file could not be written.
bool RunRemeshStep(const std::string &outputFolder, const std::string &inputFile, int subsamplingThreshold,
  std::string *error = nullptr);

// Gives remesher the surface and the settings of the remesh step: goal output vertices, the Re-Mesh value as
// the sampling threshold, uniform density, no display, no questions. Remesh is then the step's clustering.
void ConfigureRemesher(vtkIsotropicDiscreteRemeshing *remesher, vtkSurface *surface, int goal,
  int subsamplingThreshold);

#endif
