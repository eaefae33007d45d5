#ifndef vtkIsotropicDiscreteRemeshing_h
#define vtkIsotropicDiscreteRemeshing_h

#include "vtkDiscreteRemeshing.h"
#include "vtkIsotropicMetricForClustering.h"
#include "vtkVerticesProcessing.h"

// Isotropic remesher: clusters the input's vertices into regions of equal area (centroidal
// energy) and builds one output vertex per region. See vtkDiscreteRemeshing for the use.
class vtkIsotropicDiscreteRemeshing
  : public vtkVerticesProcessing<vtkDiscreteRemeshing<vtkIsotropicMetricForClustering>>
{
public:
  static vtkIsotropicDiscreteRemeshing *New();
  vtkTypeMacro(vtkIsotropicDiscreteRemeshing,
    vtkVerticesProcessing<vtkDiscreteRemeshing<vtkIsotropicMetricForClustering>>);

protected:
  vtkIsotropicDiscreteRemeshing() = default;
  ~vtkIsotropicDiscreteRemeshing() override = default;

private:
  vtkIsotropicDiscreteRemeshing(const vtkIsotropicDiscreteRemeshing &) = delete;
  void operator=(const vtkIsotropicDiscreteRemeshing &) = delete;
};

#endif
