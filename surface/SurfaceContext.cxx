#include "SurfaceContext.h"

#include <vtkContourWidget.h>
#include <vtkExtractPolyDataGeometry.h>
#include <vtkImplicitSelectionLoop.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkPolyDataNormals.h>
#include <vtkQuadricDecimation.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkTriangleFilter.h>

SurfaceContext::SurfaceContext()
  : contourWidget(vtkSmartPointer<vtkContourWidget>::New())
  , workingSurface(vtkSmartPointer<vtkPolyData>::New())
  , cropInteractor(vtkSmartPointer<vtkRenderWindowInteractor>::New())
{
}

SurfaceContext::~SurfaceContext() = default;
