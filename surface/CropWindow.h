#pragma once

#include <functional>
#include <string>

class SurfaceContext;
class vtkAlgorithmOutput;

// Orients the iso-surface into the working frame (a rotation of 180 degrees about y applied after the
// translation by the object position: (x, y, z) -> (-(x + tx), y + ty, -(z + tz))), stores it in the context's
// workingSurface, shows it in a 600 x 600 window with a closed contour (a regular pentagon of radius 15 around
// the origin in the plane z = 0) and runs the window's interaction loop on the calling thread.
// beforeLoop runs right before the loop starts (the job library sets the state Cropping there).
// Returns true when the loop has ended, with the window closed. Returns false, with the reason in *cause and
// without running beforeLoop, when no real on-screen window could be opened: no X display, no OpenGL, no
// rendering classes registered, or a window that never mapped.
bool OpenCropWindow(SurfaceContext &context, vtkAlgorithmOutput *isoSurface, const double objectPosition[3],
                    const std::function<void()> &beforeLoop, std::string *cause = nullptr);

// Registers VTK's rendering, interactor and interaction-style classes with the object factory, so that
// vtkRenderWindow::New() and vtkRenderWindowInteractor::New() give the X/OpenGL classes in every program that
// links this library, whatever its own sources include. Idempotent; the surface context calls it.
void EnsureRenderingFactories();

// The transform of the working frame for an object position.
class vtkTransform;
void SetWorkingFrameTransform(vtkTransform *transform, const double objectPosition[3]);
