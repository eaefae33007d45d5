#include "CropWindow.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkContourRepresentation.h>
#include <vtkPerspectiveTransform.h>
#include <vtkAutoInit.h>
#include <vtkCellArray.h>
#include <vtkContourWidget.h>
#include <vtkLight.h>
#include <vtkOrientedGlyphContourRepresentation.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkTriangleFilter.h>

#include "KeyPressInteractorStyle.h"
#include "SurfaceContext.h"
#include "WorkingFrame.h"

// The real render window (X and OpenGL), its interactor, the default interaction style and text rendering.
// Registered here, in the library that creates these objects, so no program depends on what its own
// sources happen to include.
VTK_MODULE_INIT(vtkRenderingOpenGL2);
VTK_MODULE_INIT(vtkRenderingUI);
VTK_MODULE_INIT(vtkInteractionStyle);
VTK_MODULE_INIT(vtkRenderingFreeType);

// Xlib, declared rather than included: its macros break the geometry headers.
extern "C" {
struct _XDisplay;
struct _XDisplay *XOpenDisplay(const char *name);
int XCloseDisplay(struct _XDisplay *display);
int XQueryExtension(struct _XDisplay *display, const char *name, int *opcode, int *event, int *error);
}

std::string WhyNoOpenGLWindow(vtkRenderWindow *window)
{
  if (std::strcmp(window->GetClassName(), "vtkRenderWindow") == 0)
    return "VTK's OpenGL render window is not available (its rendering module is not registered)";
  const char *displayName = std::getenv("DISPLAY");
  if (!displayName || !*displayName)
    return "no display is available (DISPLAY is not set)";
  struct _XDisplay *display = XOpenDisplay(displayName);
  if (!display)
    return std::string("the X display \"") + displayName + "\" cannot be reached";
  // Without the GLX extension the X server cannot give OpenGL windows at all (VTK's probe would crash).
  int opcode = 0, event = 0, error = 0;
  const bool glx = XQueryExtension(display, "GLX", &opcode, &event, &error) != 0;
  XCloseDisplay(display);
  if (!glx)
    return std::string("the X display \"") + displayName + "\" offers no OpenGL (its GLX extension is missing)";
  if (!window->SupportsOpenGL())
  {
    std::string message = "the display offers no usable OpenGL";
    if (auto *gl = vtkOpenGLRenderWindow::SafeDownCast(window))
    {
      std::string detail = gl->GetOpenGLSupportMessage();
      while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
      if (!detail.empty())
        message += " (" + detail + ")";
    }
    return message;
  }
  return std::string();
}

namespace
{
// Why a real on-screen crop window cannot be had, or an empty string when it can. Checked before the window
// is first rendered, since VTK's X window ends the process when it cannot reach the X server.
std::string WhyNoWindow(vtkRenderWindow *window, vtkRenderWindowInteractor *interactor)
{
  if (std::strcmp(interactor->GetClassName(), "vtkRenderWindowInteractor") == 0)
    return "VTK's window-system interactor is not available (its rendering module is not registered)";
  return WhyNoOpenGLWindow(window);
}
} // namespace

void AddModelLights(vtkRenderer *renderer)
{
  renderer->AutomaticLightCreationOff();
  auto keyLight = vtkSmartPointer<vtkLight>::New();
  keyLight->SetLightTypeToCameraLight();
  keyLight->SetPosition(-1.0, 1.0, 1.2);  // camera coordinates: x right, y up, z towards the viewer
  keyLight->SetFocalPoint(0.0, 0.0, 0.0);
  keyLight->SetIntensity(0.75);
  renderer->AddLight(keyLight);
  auto fillLight = vtkSmartPointer<vtkLight>::New();
  fillLight->SetLightTypeToHeadlight();
  fillLight->SetIntensity(0.45);
  renderer->AddLight(fillLight);
}

void EnsureRenderingFactories()
{
  // The module initialisers above run when this file's object is loaded; calling this function from the
  // surface context makes sure the linker keeps it.
}

void OrientToWorkingFrame(SurfaceContext &context, vtkAlgorithmOutput *isoSurface, const double objectPosition[3])
{
  auto transform = vtkSmartPointer<vtkTransform>::New();
  SetWorkingFrameTransform(transform, objectPosition);
  auto transformFilter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  transformFilter->SetTransform(transform);
  transformFilter->SetInputConnection(isoSurface);
  transformFilter->Update();
  context.workingSurface = transformFilter->GetOutput();
}

CropWindowResult OpenCropWindow(SurfaceContext &context, const std::function<void()> &beforeLoop)
{
  CropWindowResult result;

  // The surface in the actor's colour, shaded smoothly: normals averaged over each vertex's triangles, for the
  // display only (the surface the steps work on gets none), so that the voxel surface's facets do not hide the
  // shape of the teeth.
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputData(context.workingSurface);
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputConnection(triangles->GetOutputPort());
  normals->ComputePointNormalsOn();
  normals->ComputeCellNormalsOff();
  normals->SplittingOff();
  normals->ConsistencyOff();  // the iso-surface is wound consistently already
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(normals->GetOutputPort());
  mapper->ScalarVisibilityOff();
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  vtkProperty *look = actor->GetProperty();
  look->SetColor(0.8, 0.9, 0.0);
  look->SetInterpolationToPhong();
  look->SetAmbient(0.12);
  look->SetDiffuse(0.9);
  look->SetSpecular(0.0);

  // The contour's look.
  auto representation = vtkSmartPointer<vtkOrientedGlyphContourRepresentation>::New();
  representation->GetLinesProperty()->SetColor(1, 0, 0);
  representation->GetLinesProperty()->SetLineWidth(3);
  representation->SetHandleSize(0.008);
  representation->GetProperty()->SetColor(0, 255, 0);
  representation->GetProperty()->SetPointSize(10);
  // The contour is a line on the screen (the region is what it encloses there), so it is drawn over the surface
  // wherever the surface lies in depth.
  representation->AlwaysOnTopOn();
  context.contourWidget->SetRepresentation(representation);

  // The initial loop: a closed regular pentagon of radius 15 in the plane z = 0.
  auto points = vtkSmartPointer<vtkPoints>::New();
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < 5; ++i)
  {
    const double angle = 2.0 * pi * i / 5.0;
    points->InsertNextPoint(15.0 * std::cos(angle), 15.0 * std::sin(angle), 0.0);
  }
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType ids[6] = {0, 1, 2, 3, 4, 0};
  lines->InsertNextCell(6, ids);
  auto loop = vtkSmartPointer<vtkPolyData>::New();
  loop->SetPoints(points);
  loop->SetLines(lines);

  // Renderer and window.
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  renderer->SetBackground(0.85, 0.85, 1.0);
  renderer->AddActor(actor);
  AddModelLights(renderer);
  auto window = vtkSmartPointer<vtkRenderWindow>::New();
  window->SetSize(600, 600);
  window->AddRenderer(renderer);
  vtkRenderWindowInteractor *interactor = context.cropInteractor;
  const std::string problem = WhyNoWindow(window, interactor);
  if (!problem.empty())
  {
    result.cause = problem;
    return result;
  }
  interactor->SetRenderWindow(window);

  // The contour widget on the trackball style, started from the closed loop in the manipulate state.
  auto trackball = vtkSmartPointer<vtkInteractorStyleTrackballCamera>::New();
  interactor->SetInteractorStyle(trackball);
  context.contourWidget->SetInteractor(interactor);
  context.contourWidget->On();
  context.contourWidget->Initialize(loop, 1);

  // Our key handler replaces the trackball style. On "c" it takes the contour as drawn and the camera's
  // projection, so that the region is what the user sees enclosed on the screen.
  auto keyStyle = vtkSmartPointer<KeyPressInteractorStyle>::New();
  keyStyle->SetRegionChosen([&result, &context, renderer] {
    result.regionChosen = true;
    result.loop = vtkSmartPointer<vtkPoints>::New();
    if (vtkContourRepresentation *rep = context.contourWidget->GetContourRepresentation())
    {
      vtkPolyData *line = rep->GetContourRepresentationAsPolyData();
      if (line && line->GetPoints())
        result.loop->DeepCopy(line->GetPoints());
    }
    double aspect = renderer->GetTiledAspectRatio();
    if (!(aspect > 0.0) || !std::isfinite(aspect))
      aspect = 1.0;
    result.view = vtkSmartPointer<vtkPerspectiveTransform>::New();
    result.view->SetMatrix(renderer->GetActiveCamera()->GetCompositeProjectionTransformMatrix(aspect, -1.0, 1.0));
  });
  interactor->SetInteractorStyle(keyStyle);

  // Look down on the working frame along -z, x to the right and y up, framing the scene; then run the loop.
  vtkCamera *camera = renderer->GetActiveCamera();
  camera->SetFocalPoint(0.0, 0.0, 0.0);
  camera->SetPosition(0.0, 0.0, 1.0);
  camera->SetViewUp(0.0, 1.0, 0.0);
  renderer->ResetCamera();

  // Show the window before the loop: one that never maps is a failure, not a window the user closed.
  interactor->Initialize();
  window->Render();
  if (!window->GetMapped() || !window->GetGenericWindowId())
  {
    window->Finalize();
    context.contourWidget->Off();
    result.cause = "the window did not appear on the display";
    return result;
  }
  result.opened = true;

  if (beforeLoop)
    beforeLoop();
  interactor->Start();

  // Close the window if it is still open.
  window->Finalize();
  context.contourWidget->Off();
  return result;
}
