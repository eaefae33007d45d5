#ifndef RunRemeshStep_h
#define RunRemeshStep_h

#include <string>
#include <vector>

#include "ParameterTable.h"
#include "StepResult.h"

class vtkIsotropicDiscreteRemeshing;
class vtkSurface;

// The most samples (output vertices x Re-Mesh value) the subdivision may aim at: the subdivided surface
// holds between one and four times as many vertices, a few hundred bytes each.
const long long MaximumRemeshSamples = 5000000;

// The settings of the remesh step, with their defaults.
struct RemeshParameters
{
  // The Re-Mesh value: the remesher's subsampling threshold (samples per output vertex).
  int subsamplingThreshold = 10;

  std::string Check() const { return CheckParameters(Fields(), *this); }
  static const std::vector<ParameterField<RemeshParameters>> &Fields()
  {
    using P = RemeshParameters;
    static const std::vector<ParameterField<P>> fields = {
      {"Re-Mesh value", "remesh", "remesh", "Re-Mesh value: the remesher's samples per output vertex",
       ParameterType::Integer, 1, 0.0, 100000.0, [](const P &p, int) { return double(p.subsamplingThreshold); },
       [](P &p, int, double v) { p.subsamplingThreshold = int(v); }},
    };
    return fields;
  }
};

// The files of the remesh step: the prepared surface it reads, and the two it writes (the remesher's output, and
// the same after the quadric post-processing, which the denoise step reads). The caller names them all.
struct RemeshFiles
{
  std::string input;
  std::string smoothOutput;
  std::string output;
};

// Remeshes the surface in files.input into the two output files (see the .cxx). Succeeds when both files were
// written; otherwise the cause (also printed on standard error) says why: nothing usable was read, the goal is 0,
// the surface has no area, the Re-Mesh value asks for more than MaximumRemeshSamples samples, the result has no
// triangle, or a file could not be written.
StepResult RunRemeshStep(const RemeshFiles &files, const RemeshParameters &parameters);

// Gives remesher the surface and the settings of the remesh step: goal output vertices, the Re-Mesh value as
// the sampling threshold, uniform density, no display, no questions. Remesh is then the step's clustering.
void ConfigureRemesher(vtkIsotropicDiscreteRemeshing *remesher, vtkSurface *surface, int goal,
  int subsamplingThreshold);

#endif
