#ifndef vtkQIsotropicDiscreteRemeshing_h
#define vtkQIsotropicDiscreteRemeshing_h

#include "vtkDiscreteRemeshing.h"
#include "vtkQEMetricForClustering.h"
#include "vtkVerticesProcessing.h"

// Quadric-error remesher: like vtkIsotropicDiscreteRemeshing, with cluster points pulled to
// the minimum of their quadric so that they settle on sharp edges and corners.
class vtkQIsotropicDiscreteRemeshing
  : public vtkVerticesProcessing<vtkDiscreteRemeshing<vtkQEMetricForClustering>>
{
public:
  static vtkQIsotropicDiscreteRemeshing *New();
  vtkTypeMacro(vtkQIsotropicDiscreteRemeshing,
    vtkVerticesProcessing<vtkDiscreteRemeshing<vtkQEMetricForClustering>>);

protected:
  vtkQIsotropicDiscreteRemeshing() = default;
  ~vtkQIsotropicDiscreteRemeshing() override = default;

private:
  vtkQIsotropicDiscreteRemeshing(const vtkQIsotropicDiscreteRemeshing &) = delete;
  void operator=(const vtkQIsotropicDiscreteRemeshing &) = delete;
};

#endif
