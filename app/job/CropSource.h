#pragma once

#include <string>

#include <vtkSmartPointer.h>

class SurfaceContext;
class vtkHomogeneousTransform;
class vtkPoints;
class RunObserver;

// The region of the working surface a run keeps.
struct CropRegion
{
  enum class Kind
  {
    Loop,       // the cells with a point inside `loop` (seen through `view` when there is one)
    Everything, // the whole surface
    Closed,     // the user closed the window without choosing: the run ends without any file
    Failed      // no region could be had (`failure` says why): the run ends as failed
  };
  Kind kind = Kind::Closed;
  vtkSmartPointer<vtkPoints> loop;                 // a closed polygon in the working frame
  vtkSmartPointer<vtkHomogeneousTransform> view;   // the camera's projection the loop was drawn in, or none
  std::string failure;
  std::string note;  // said in the pane and the report when the region is used (a region file converted)
};

// Where a run gets its region from: the crop window (the user draws a contour and presses "c"), a polygon file
// or the whole surface (the batch program). Runs on the processing thread with the oriented surface in
// context.workingSurface.
class CropSource
{
public:
  virtual ~CropSource() = default;
  virtual CropRegion ChooseRegion(SurfaceContext &context, RunObserver &observer) = 0;
};
