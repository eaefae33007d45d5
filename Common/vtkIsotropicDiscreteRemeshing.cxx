#include "vtkIsotropicDiscreteRemeshing.h"

#include <vtkObjectFactory.h>

vtkObjectFactoryNewMacro(vtkIsotropicDiscreteRemeshing);

// The engine's instantiations used by this remesher are compiled here once.
template class vtkUniformClustering<vtkIsotropicMetricForClustering, vtkIdType>;
template class vtkSurfaceClustering<vtkIsotropicMetricForClustering>;
template class vtkDiscreteRemeshing<vtkIsotropicMetricForClustering>;
template class vtkVerticesProcessing<vtkDiscreteRemeshing<vtkIsotropicMetricForClustering>>;
