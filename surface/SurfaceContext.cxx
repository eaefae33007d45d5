/*
 * Creates the objects a run starts with, after registering VTK's rendering classes. Members are
 * initialized in declaration order, so the registration in the first one precedes the interactor's
 * New(), which asks the object factory for its class.
 */
#include "SurfaceContext.h"

#include "CropWindow.h"

#include <vtkContourWidget.h>
#include <vtkExtractPolyDataGeometry.h>
#include <vtkImplicitSelectionLoop.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkPolyDataNormals.h>
#include "vtkQuadricEdgeCollapse.h"
#include <vtkRenderWindowInteractor.h>
#include <vtkTriangleFilter.h>

namespace
{
// The interactor below must already be the window system's one.
bool RegisterFactories()
{
  EnsureRenderingFactories();
  // The value only lets the call serve as a member initializer.
  return true;
}
} // namespace

SurfaceContext::SurfaceContext()
  : factoriesRegistered(RegisterFactories())
  , contourWidget(vtkSmartPointer<vtkContourWidget>::New())
  , workingSurface(vtkSmartPointer<vtkPolyData>::New())
  , cropInteractor(vtkSmartPointer<vtkRenderWindowInteractor>::New())
{
}

SurfaceContext::~SurfaceContext() = default;
