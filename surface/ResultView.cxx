/*
 * Puts two surfaces of a run into a VTK window that the owner drives by polling. Open builds the
 * scene in a private Window struct, hands that struct to the view and renders it; the view counts
 * as open exactly while it holds the struct. ProcessEvents lets the interactor handle what is
 * pending, and keys reach the view through the interaction style. Key and exit handlers do not
 * close the window themselves: they set a flag that ProcessEvents acts on once the interactor has
 * returned. Show sets what is visible and rewrites both text lines, so every change of state goes
 * through it.
 */
#include "ResultView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkCommand.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkObjectFactory.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkTextActor.h>
#include <vtkTextProperty.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowToImageFilter.h>
#include <vtkImageData.h>
#include <vtkPointData.h>

#include "CropWindow.h"
#include "SurfacePictures.h"

// Xlib, declared rather than included: its macros break the geometry headers.
extern "C" {
struct _XDisplay;
struct _XDisplay *XOpenDisplay(const char *name);
int XCloseDisplay(struct _XDisplay *display);
}

namespace
{
// The trackball camera with the view's own keys. Keys it does not know are swallowed, so that the trackball's
// other keys (pick, stereo, joystick) do nothing unexpected; "r" (the whole model), "w" and "s" (wireframe and
// surface) keep their trackball meaning.
class ResultViewStyle : public vtkInteractorStyleTrackballCamera
{
public:
  static ResultViewStyle *New();
  vtkTypeMacro(ResultViewStyle, vtkInteractorStyleTrackballCamera);

  // Receives each character that is not passed to the trackball style; while it is empty those
  // characters are dropped.
  std::function<void(char)> key;

  void OnChar() override
  {
    // Without an interactor the character is 0, which matches none of the keys below.
    const char c = this->Interactor ? this->Interactor->GetKeyCode() : 0;
    if (c == 'r' || c == 'R' || c == 'w' || c == 'W' || c == 's' || c == 'S')
      this->vtkInteractorStyleTrackballCamera::OnChar();
    else if (this->key)
      this->key(c);
  }

protected:
  ResultViewStyle() = default;
};
vtkStandardNewMacro(ResultViewStyle);

// Both surfaces get their shading here, while the caller decides between scalar colours and one
// fixed colour. The normals are computed per point, so the shading runs smoothly across facets.
vtkSmartPointer<vtkActor> SurfaceActor(vtkPolyData *surface)
{
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(surface);
  // Splitting would duplicate points along sharp edges; without it each point keeps a single
  // normal.
  normals->SplittingOff();
  normals->ConsistencyOff();  // the run's files are wound consistently
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(normals->GetOutputPort());
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  vtkProperty *look = actor->GetProperty();
  look->SetInterpolationToPhong();
  look->SetAmbient(0.12);
  look->SetDiffuse(0.9);
  // A highlight would whiten the displacement colours, which have to be compared with the scale
  // bar.
  look->SetSpecular(0.0);
  return actor;
}

// x and y are fractions of the viewport, so a line keeps its place when the window is resized:
// (0.01, 0.96) is near the upper left corner, (0.01, 0.01) at the lower left.
vtkSmartPointer<vtkTextActor> TextLine(double x, double y, int size)
{
  auto text = vtkSmartPointer<vtkTextActor>::New();
  text->GetPositionCoordinate()->SetCoordinateSystemToNormalizedViewport();
  text->GetPositionCoordinate()->SetValue(x, y);
  text->GetTextProperty()->SetFontSize(size);
  text->GetTextProperty()->SetColor(0.0, 0.0, 0.0);
  return text;
}
} // namespace

// Everything that lives as long as the open window. The handlers installed by Open hold a plain
// pointer to this struct, so it must stay at one address until Close has removed them.
struct ResultView::Window
{
  // The view's own connection to the X server. Closing it takes the window off the screen at once: with no loop
  // reading the connection any more, requests to destroy the window could wait in its buffer.
  struct _XDisplay *display = nullptr;
  vtkSmartPointer<vtkRenderWindow> window;
  vtkSmartPointer<vtkRenderWindowInteractor> interactor;
  vtkSmartPointer<vtkRenderer> renderer;
  // The marker stays empty when no point moved far enough to be marked, so its users test it
  // first.
  vtkSmartPointer<vtkActor> denoised, prepared, marker;
  vtkSmartPointer<vtkScalarBarActor> scaleBar;
  vtkSmartPointer<vtkTextActor> caption, keys;
  std::string denoisedCaption;
  Surface showing = Surface::Denoised;
  bool openAfterRun = true;
  // Set by the key and exit handlers, read by ProcessEvents.
  bool closeRequested = false;
};

ResultView::ResultView() = default;

ResultView::~ResultView()
{
  this->Close();
}

const char *ResultView::Title()
{
  return "Result View";
}

// Checks come first, then the scene, then the handover to the member, and last the first render,
// which shows whether the window really appeared.
StepResult ResultView::Open(const ShownSurfaces &surfaces, bool openAfterRun)
{
  // An earlier window goes first, so that a failure below leaves none open.
  this->Close();
  if (!surfaces.denoised || !surfaces.prepared)
    return StepResult::Failure("there is no surface to show");
  // Held locally until the scene is complete: the early returns below leave the member empty, and
  // the last of them comes before there is a connection to close.
  auto w = std::make_unique<Window>();
  w->openAfterRun = openAfterRun;
  w->window = vtkSmartPointer<vtkRenderWindow>::New();
  const std::string problem = WhyNoOpenGLWindow(w->window);
  if (!problem.empty())
    return StepResult::Failure(problem);
  w->interactor = vtkSmartPointer<vtkRenderWindowInteractor>::New();
  // New() yields the plain base class when the object factory has no window-system class to offer,
  // and the class name shows which one came back.
  if (std::strcmp(w->interactor->GetClassName(), "vtkRenderWindowInteractor") == 0)
    return StepResult::Failure("VTK's window-system interactor is not available");
  w->display = XOpenDisplay(nullptr);
  if (!w->display)
    return StepResult::Failure("the X display cannot be reached");
  // Must precede the window's creation on the server, so that it is created on the connection that
  // Close later closes.
  w->window->SetDisplayId(w->display);

  // The denoised surface coloured by its displacement, the point that moved most marked, the scale bar.
  vtkSmartPointer<vtkColorTransferFunction> colours = DisplacementColours(surfaces.displacement.largest);
  w->denoised = SurfaceActor(surfaces.denoised);
  auto *mapper = static_cast<vtkPolyDataMapper *>(w->denoised->GetMapper());
  mapper->SetLookupTable(colours);
  mapper->SetScalarModeToUsePointData();
  // Sends the scalars through the colour function whatever their type; by default VTK takes
  // unsigned char scalars as colours directly.
  mapper->SetColorModeToMapScalars();
  mapper->ScalarVisibilityOn();
  w->scaleBar = DisplacementScaleBar(colours);
  double bounds[6];
  surfaces.denoised->GetBounds(bounds);
  // The longest edge of the bounding box, with a floor that keeps the marker's radius and the
  // camera's distance above zero for a surface without extent. A box of 60 x 40 x 20 gives 60,
  // hence a marker radius of 1.2 and a camera 180 above the centre.
  const double size = std::max({bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4], 1e-3});
  const double largest = surfaces.displacement.largest;
  char caption[200];
  // The limit matches the three decimals of the caption: 0.0004 would be printed as 0.000, so such
  // a displacement gets neither a marker nor figures.
  if (surfaces.largestAt >= 0 && largest >= 0.0005)
  {
    double at[3];
    surfaces.denoised->GetPoint(surfaces.largestAt, at);
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetCenter(at);
    sphere->SetRadius(0.02 * size);
    sphere->SetThetaResolution(24);
    sphere->SetPhiResolution(12);
    auto sphereMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    sphereMapper->SetInputConnection(sphere->GetOutputPort());
    w->marker = vtkSmartPointer<vtkActor>::New();
    w->marker->SetMapper(sphereMapper);
    // Wireframe leaves the surface's colour visible through the marker.
    w->marker->GetProperty()->SetRepresentationToWireframe();
    w->marker->GetProperty()->SetColor(0.0, 0.0, 0.0);
    std::snprintf(caption, sizeof caption,
                  "Denoised surface: distance to the remeshed surface, mm (+ outward). Mean |d| %.3f, largest %.3f "
                  "(marked)",
                  surfaces.displacement.meanAbsolute, largest);
  }
  else
    std::snprintf(caption, sizeof caption, "Denoised surface: the denoising left the remeshed surface in place");
  w->denoisedCaption = caption;
  w->prepared = SurfaceActor(surfaces.prepared);
  // Any scalars on the prepared surface are ignored, so that the fixed colour below is the one
  // shown.
  w->prepared->GetMapper()->ScalarVisibilityOff();
  w->prepared->GetProperty()->SetColor(0.8, 0.9, 0.0);
  w->caption = TextLine(0.01, 0.96, 13);
  w->keys = TextLine(0.01, 0.01, 13);

  w->renderer = vtkSmartPointer<vtkRenderer>::New();
  w->renderer->SetBackground(0.85, 0.85, 1.0);
  AddModelLights(w->renderer);
  for (vtkActor *actor : {w->denoised.Get(), w->prepared.Get(), w->marker.Get()})
    if (actor)
      w->renderer->AddActor(actor);
  w->renderer->AddActor2D(w->scaleBar);
  w->renderer->AddActor2D(w->caption);
  w->renderer->AddActor2D(w->keys);
  w->window->SetSize(900, 700);
  w->window->SetWindowName(Title());
  w->window->AddRenderer(w->renderer);
  w->interactor->SetRenderWindow(w->window);
  auto style = vtkSmartPointer<ResultViewStyle>::New();
  // Stays valid after the handover below: moving the unique_ptr passes on ownership but leaves the
  // struct where it is.
  Window *state = w.get();
  style->key = [this, state](char c) {
    if (c == 'd' || c == 'D')
      this->Show(Surface::Denoised);
    else if (c == 'p' || c == 'P')
      this->Show(Surface::Prepared);
    else if (c == 'q' || c == 'Q' || c == 'e' || c == 'E')
      state->closeRequested = true;
    else if (c == 'o' || c == 'O')
    {
      state->openAfterRun = !state->openAfterRun;
      if (this->openAfterRunChanged)
        this->openAfterRunChanged(state->openAfterRun);
      // Showing the same surface again rewrites the key line with the new "on" or "off".
      this->Show(state->showing);
    }
  };
  w->interactor->SetInteractorStyle(style);
  // The window's close button (and the trackball's exit keys) ask to close; the view closes on the next events.
  auto exit = vtkSmartPointer<vtkCallbackCommand>::New();
  exit->SetClientData(state);
  exit->SetCallback([](vtkObject *, unsigned long, void *data, void *) {
    static_cast<Window *>(data)->closeRequested = true;
  });
  // With an observer on ExitEvent the interactor calls it instead of ending the application loop
  // itself.
  w->interactor->AddObserver(vtkCommand::ExitEvent, exit);

  // From above, x to the right and y up, as in the crop window.
  vtkCamera *camera = w->renderer->GetActiveCamera();
  const double centre[3] = {(bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2, (bounds[4] + bounds[5]) / 2};
  camera->SetFocalPoint(centre);
  // Only the direction of view matters here, since ResetCamera below keeps it and sets the
  // distance that fits the bounds.
  camera->SetPosition(centre[0], centre[1], centre[2] + 3 * size);
  camera->SetViewUp(0.0, 1.0, 0.0);

  // The member has to be set before Show, which does nothing without it, and before the check
  // below, whose failure path relies on Close.
  this->window = std::move(w);
  this->window->interactor->Initialize();
  this->Show(Surface::Denoised);
  this->window->renderer->ResetCamera(bounds);
  this->window->window->Render();
  if (!this->window->window->GetMapped() || !this->window->window->GetGenericWindowId())
  {
    this->Close();
    return StepResult::Failure("the window did not appear on the display");
  }
  return StepResult::Success();
}

void ResultView::ProcessEvents()
{
  if (!this->window)
    return;
  this->window->interactor->ProcessEvents();
  // The close happens after the interactor has returned, so that no handler destroys the objects
  // that are calling it.
  if (this->window && this->window->closeRequested)
    this->Close();
}

bool ResultView::IsOpen() const
{
  return this->window != nullptr;
}

// Does nothing when already closed, so Open and the destructor can call it unconditionally. The
// order of the steps matters: handlers, window, interactor, renderer, and then the connection they
// used.
void ResultView::Close()
{
  if (!this->window)
    return;
  // Emptying the member first makes IsOpen false during the teardown and turns a nested call into
  // a no-op.
  std::unique_ptr<Window> w = std::move(this->window);
  // Removed before the teardown, so that no event raised by it reaches the handlers.
  w->interactor->RemoveAllObservers();
  w->window->Finalize();
  // The interactor holds a reference to the window, which has to go for the window to be released
  // below.
  w->interactor->SetRenderWindow(nullptr);
  w->interactor = nullptr;
  w->window = nullptr;
  w->renderer = nullptr;
  // Comes after the window's release, which may still send requests over this connection.
  XCloseDisplay(w->display);
}

unsigned long ResultView::WindowId() const
{
  // An X window id is an integer that VTK hands out in a pointer, so it is converted back rather
  // than dereferenced.
  return this->window ? reinterpret_cast<unsigned long>(this->window->window->GetGenericWindowId()) : 0;
}

// Has no effect while the view is closed, and the choice is not remembered for the next Open,
// which starts with the denoised surface.
void ResultView::Show(Surface surface)
{
  if (!this->window)
    return;
  Window &w = *this->window;
  w.showing = surface;
  const bool denoised = surface == Surface::Denoised;
  w.denoised->SetVisibility(denoised);
  if (w.marker)
    w.marker->SetVisibility(denoised);
  w.scaleBar->SetVisibility(denoised);
  w.prepared->SetVisibility(!denoised);
  w.caption->SetInput(denoised ? w.denoisedCaption.c_str() : "Prepared surface");
  const std::string keys = std::string(denoised ? "p: prepared surface" : "d: denoised surface") +
                           "   r: whole model   mouse: rotate, pan (shift), zoom (wheel)   o: open after each run: " +
                           (w.openAfterRun ? "on" : "off") + "   q: close";
  w.keys->SetInput(keys.c_str());
  // An unmapped window is not rendered here; the settings then show up in the render at the end of
  // Open.
  if (w.window->GetMapped())
    w.window->Render();
}

ResultView::Surface ResultView::Showing() const
{
  return this->window ? this->window->showing : Surface::Denoised;
}

// Returns an empty 0 x 0 picture when the view is closed or the pixels are not 8-bit.
ResultView::Picture ResultView::Grab()
{
  Picture picture;
  if (!this->window)
    return picture;
  this->window->window->Render();
  auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
  grab->SetInput(this->window->window);
  grab->SetInputBufferTypeToRGB();
  grab->ReadFrontBufferOff();
  grab->Update();
  vtkImageData *image = grab->GetOutput();
  int dims[3];
  image->GetDimensions(dims);
  picture.width = dims[0];
  picture.height = dims[1];
  auto *pixels = vtkUnsignedCharArray::SafeDownCast(image->GetPointData()->GetScalars());
  if (!pixels)
    return Picture();
  // The cast comes first so that the product is computed in size_t rather than int.
  picture.rgb.resize(static_cast<std::size_t>(3) * dims[0] * dims[1]);
  // The rows are copied in reverse order: in a 900 x 700 window, row 0 of the picture comes from
  // VTK's row 699, which starts at byte 3 * 699 * 900 = 1887300.
  for (int row = 0; row < dims[1]; ++row)  // VTK's rows run bottom up
    std::memcpy(&picture.rgb[static_cast<std::size_t>(3) * row * dims[0]],
                pixels->GetPointer(static_cast<vtkIdType>(3) * (dims[1] - 1 - row) * dims[0]),
                static_cast<std::size_t>(3) * dims[0]);
  return picture;
}
