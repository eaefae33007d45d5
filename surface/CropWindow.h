#pragma once

#include <functional>
#include <string>

#include <vtkSmartPointer.h>

class SurfaceContext;
class vtkAlgorithmOutput;
class vtkPerspectiveTransform;
class vtkPoints;

// Moves the iso-surface (in the scanner's frame) into the working frame (WorkingFrame.h: the scanner's axes,
// translated by the object position) and stores it in the context's workingSurface. Every later surface of the
// run, and every file written from it, is in this frame.
void OrientToWorkingFrame(SurfaceContext &context, vtkAlgorithmOutput *isoSurface, const double objectPosition[3]);

// What the crop window ended with.
struct CropWindowResult
{
  bool opened = false;         // false: no real on-screen window could be had, `cause` says why
  std::string cause;
  bool regionChosen = false;   // the user pressed "c"; otherwise the window was closed
  vtkSmartPointer<vtkPoints> loop;               // the contour as drawn (nodes and the points between them)
  vtkSmartPointer<vtkPerspectiveTransform> view; // the camera's projection at that moment
};

// Shows workingSurface in a 600 x 600 window with a closed contour (a regular pentagon of radius 15 around the
// origin in the plane z = 0, drawn over the surface) and runs the window's interaction loop on the calling
// thread. The key "c" records the contour and the camera and ends the loop. beforeLoop runs right before the
// loop starts. Returns when the loop has ended, with the window closed; a window that cannot be opened (no X
// display, no OpenGL, no rendering classes registered, or a window that never mapped) is reported without
// running beforeLoop.
// The camera looks down on the surface along -z, x to the right and y up on the screen: the side that was up in
// the scanner (a stone model's teeth, an impression's working side) faces the user. The surface is shaded
// smoothly from its display normals, lit from the upper left beside a weaker light from the viewer, so that
// teeth and cusps stand out.
CropWindowResult OpenCropWindow(SurfaceContext &context, const std::function<void()> &beforeLoop);

// Lights the model as the crop window does: two lights that move with the camera, the main one from the upper left
// and in front, which shades each slope by the way it faces, and a weaker one from the viewer, so that no side
// facing the user is left black.
class vtkRenderer;
void AddModelLights(vtkRenderer *renderer);

// Registers VTK's rendering, interactor and interaction-style classes with the object factory, so that
// vtkRenderWindow::New() and vtkRenderWindowInteractor::New() give the X/OpenGL classes in every program that
// links this library, whatever its own sources include. Idempotent; the surface context calls it.
void EnsureRenderingFactories();

// Why an OpenGL render window cannot be had on the display of DISPLAY, or an empty string when it can. Checked
// before a window is first rendered, since VTK's X window ends the process when it cannot reach the X server.
class vtkRenderWindow;
std::string WhyNoOpenGLWindow(vtkRenderWindow *window);
