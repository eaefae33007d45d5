#pragma once

#include <functional>

class SurfaceContext;
class vtkAlgorithmOutput;

// Orients the iso-surface into the working frame (a rotation of 180 degrees about y applied after the
// translation by the object position: (x, y, z) -> (-(x + tx), y + ty, -(z + tz))), stores it in the context's
// workingSurface, shows it in a 600 x 600 window with a closed contour (a regular pentagon of radius 15 around
// the origin in the plane z = 0) and runs the window's interaction loop on the calling thread.
// beforeLoop runs right before the loop starts (the job library sets the state Cropping there).
// Returns when the loop has ended, with the window closed.
void OpenCropWindow(SurfaceContext &context, vtkAlgorithmOutput *isoSurface, const double objectPosition[3],
                    const std::function<void()> &beforeLoop);

// The transform of the working frame for an object position.
class vtkTransform;
void SetWorkingFrameTransform(vtkTransform *transform, const double objectPosition[3]);
