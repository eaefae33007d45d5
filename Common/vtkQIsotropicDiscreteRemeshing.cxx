/*
 * Explicitly instantiates the class templates behind this remesher for the quadric metric, so that
 * their members are compiled here.
 */
#include "vtkQIsotropicDiscreteRemeshing.h"

#include <vtkObjectFactory.h>

vtkObjectFactoryNewMacro(vtkQIsotropicDiscreteRemeshing);

template class vtkUniformClustering<vtkQEMetricForClustering, vtkIdType>;
template class vtkSurfaceClustering<vtkQEMetricForClustering>;
template class vtkDiscreteRemeshing<vtkQEMetricForClustering>;
template class vtkVerticesProcessing<vtkDiscreteRemeshing<vtkQEMetricForClustering>>;
