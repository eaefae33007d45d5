#pragma once

#include <vtkSmartPointer.h>

class vtkContourWidget;
class vtkExtractPolyDataGeometry;
class vtkImplicitSelectionLoop;
class vtkPoints;
class vtkPolyData;
class vtkPolyDataConnectivityFilter;
class vtkPolyDataNormals;
class vtkQuadricEdgeCollapse;
class vtkRenderWindowInteractor;
class vtkTriangleFilter;

// The crop window's and the surface preparation's objects of one run. A new context holds a new contour
// widget, a new empty working surface and a new interactor; every other handle is empty.
class SurfaceContext
{
public:
  SurfaceContext();
  ~SurfaceContext();
  SurfaceContext(const SurfaceContext &) = delete;
  SurfaceContext &operator=(const SurfaceContext &) = delete;

private:
  bool factoriesRegistered;  // first member: registration happens before any VTK object is made

public:
  int purposeFlag = 0;  // 1 for the Guide purpose, 0 for Modeling

  vtkSmartPointer<vtkContourWidget> contourWidget;
  vtkSmartPointer<vtkPolyData> workingSurface;                // oriented surface, then the cropped one
  vtkSmartPointer<vtkRenderWindowInteractor> cropInteractor;

  vtkSmartPointer<vtkPoints> loopPoints;
  vtkSmartPointer<vtkImplicitSelectionLoop> selectionLoop;
  vtkSmartPointer<vtkExtractPolyDataGeometry> cropFilter;
  vtkSmartPointer<vtkPolyDataConnectivityFilter> largestRegionFilter;
  vtkSmartPointer<vtkTriangleFilter> triangleFilter;
  vtkSmartPointer<vtkPolyData> triangulatedSurface;
  vtkSmartPointer<vtkQuadricEdgeCollapse> decimator;
  vtkSmartPointer<vtkPolyDataNormals> normalsFilter;
};
