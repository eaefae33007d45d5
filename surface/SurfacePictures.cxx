/*
 * Draws a run's surfaces off screen with VTK and saves them as PNG files. WriteSurfacePictures
 * first makes sure that a display and OpenGL can be used, then loads and measures the surfaces,
 * derives one colour map from the largest distance and renders the pictures one after another,
 * stopping at the first failure. The distances travel as the point scalars of the denoised
 * surface, which the mapper looks up in the colour map while drawing. Loading, colour map and
 * scale bar need no window and can be called on their own.
 */
#include "SurfacePictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkDoubleArray.h>
#include <vtkLight.h>
#include <vtkPNGWriter.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkSmartPointer.h>
#include <vtkTextProperty.h>
#include <vtkWindowToImageFilter.h>

#include "AtomicFile.h"
#include "CropWindow.h"
#include "SurfaceDisplacement.h"

// Xlib, declared rather than included: its macros break the geometry headers.
extern "C" {
// Xlib's own tag for its display structure, handled here by pointer alone; the C linkage lets both
// calls bind to the library's functions.
struct _XDisplay;
struct _XDisplay *XOpenDisplay(const char *name);
int XCloseDisplay(struct _XDisplay *display);
}

namespace
{
// A connection to the display held while the pictures are made: an X server that resets when its last client
// goes (Xvfb's default) refuses new clients for a moment, and each picture's window is a new client.
class DisplayConnection
{
public:
  // A null name makes Xlib take the display from DISPLAY. A failure leaves a null pointer instead
  // of throwing, so Open() must be asked before relying on the connection.
  DisplayConnection() : display(XOpenDisplay(nullptr)) {}
  ~DisplayConnection()
  {
    if (this->display)
      XCloseDisplay(this->display);
  }
  // A copy would close the same connection a second time.
  DisplayConnection(const DisplayConnection &) = delete;
  DisplayConnection &operator=(const DisplayConnection &) = delete;
  bool Open() const { return this->display != nullptr; }

private:
  struct _XDisplay *display;
};

enum class View
{
  Top,
  Side
};

// Looks at the surface's box from above (x right, y up) or from the front (x right, z up).
void Frame(vtkRenderer *renderer, const double bounds[6], View view)
{
  const double centre[3] = {(bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2, (bounds[4] + bounds[5]) / 2};
  // The floor of 1e-3 keeps the camera away from its focal point when the box has no extent.
  const double size = std::max({bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4], 1e-3});
  vtkCamera *camera = renderer->GetActiveCamera();
  camera->SetFocalPoint(centre);
  if (view == View::Top)
  {
    // The view runs along -z here, so "up" has to be y: an up vector parallel to the view
    // direction would leave the camera's roll undefined.
    camera->SetPosition(centre[0], centre[1], centre[2] + 3 * size);
    camera->SetViewUp(0, 1, 0);
  }
  else
  {
    camera->SetPosition(centre[0] - 1.5 * size, centre[1] - 2.5 * size, centre[2] + 1.2 * size);
    camera->SetViewUp(0, 0, 1);
  }
  // Keeps the direction chosen above but moves the camera along it until the box fits the view,
  // and sets the clipping range; the distances above therefore matter only by their proportions.
  renderer->ResetCamera(bounds);
}

// Draws one picture in a window of its own. A null `colours` gives a plainly coloured surface
// without scale bar. The normals are added to the filter's output, so `surface` itself stays as it
// was.
StepResult Render(vtkPolyData *surface, vtkColorTransferFunction *colours, View view, const std::string &path)
{
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(surface);
  // Splitting would duplicate points at sharp edges and show them as creases; without it the
  // shading runs smoothly across.
  normals->SplittingOff();
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(normals->GetOutputPort());
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetInterpolationToPhong();
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  renderer->SetBackground(0.85, 0.85, 1.0);
  renderer->AddActor(actor);
  if (colours)
  {
    mapper->SetLookupTable(colours);
    mapper->SetScalarModeToUsePointData();
    mapper->ScalarVisibilityOn();
    mapper->SetColorModeToMapScalars();
    vtkSmartPointer<vtkScalarBarActor> bar = DisplacementScaleBar(colours);
    renderer->AddActor2D(bar);
  }
  else
  {
    mapper->ScalarVisibilityOff();
    actor->GetProperty()->SetColor(0.8, 0.9, 0.0);
  }
  auto window = vtkSmartPointer<vtkRenderWindow>::New();
  // Has to come before the first Render(), which creates the window.
  window->SetOffScreenRendering(1);
  window->SetSize(800, 600);
  window->AddRenderer(renderer);
  double bounds[6];
  surface->GetBounds(bounds);
  Frame(renderer, bounds, view);
  window->Render();
  auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
  grab->SetInput(window);
  grab->ReadFrontBufferOff();
  grab->Update();
  const StepResult written = WriteFileAtomically(
    path,
    [&grab](const std::string &temporary) {
      auto writer = vtkSmartPointer<vtkPNGWriter>::New();
      writer->SetInputConnection(grab->GetOutputPort());
      writer->SetFileName(temporary.c_str());
      writer->Write();
      // Write() returns nothing, so a failed write shows only in the writer's error code.
      return writer->GetErrorCode() == 0;
    });
  // Reached after a failed write too, so each window is released before the next picture opens
  // one.
  window->Finalize();
  return written;
}
} // namespace

// The remeshed surface serves only the measurement and is dropped on return. On failure *surfaces
// may already be partly filled, so it is to be used only after success.
StepResult LoadShownSurfaces(const std::string &preparedStl, const std::string &remeshedStl,
                             const std::string &denoisedStl, ShownSurfaces *surfaces)
{
  surfaces->prepared = ReadMergedStl(preparedStl);
  vtkSmartPointer<vtkPolyData> remeshed = ReadMergedStl(remeshedStl);
  surfaces->denoised = ReadMergedStl(denoisedStl);
  for (const auto &file : {std::make_pair(&surfaces->prepared, &preparedStl), std::make_pair(&remeshed, &remeshedStl),
                           std::make_pair(&surfaces->denoised, &denoisedStl)})
    if (!*file.first || (*file.first)->GetNumberOfCells() == 0)
      return StepResult::Failure("the surface file \"" + *file.second + "\" cannot be read or holds no triangles");

  // The denoised surface coloured by how far each point lies from the remeshed surface.
  std::vector<double> distances;
  // The distances are indexed by point id of the denoised surface, so they can become its scalars
  // below without any reordering.
  surfaces->displacement = MeasureDisplacement(remeshed, surfaces->denoised, &distances);
  auto scalars = vtkSmartPointer<vtkDoubleArray>::New();
  scalars->SetName("displacement");
  scalars->SetNumberOfValues(static_cast<vtkIdType>(distances.size()));
  surfaces->largestAt = -1;
  // Starting below zero lets point 0 win even when no point has moved. The strict comparison keeps
  // the first of equal distances: 0.02, -0.07, 0.07 gives point 1. Without points largestAt stays
  // -1.
  double largest = -1.0;
  for (std::size_t i = 0; i < distances.size(); ++i)
  {
    scalars->SetValue(static_cast<vtkIdType>(i), distances[i]);
    if (std::fabs(distances[i]) > largest)
      largest = std::fabs(distances[i]), surfaces->largestAt = static_cast<long long>(i);
  }
  surfaces->denoised->GetPointData()->SetScalars(scalars);
  return StepResult::Success();
}

vtkSmartPointer<vtkColorTransferFunction> DisplacementColours(double largest)
{
  // With a largest distance of 0.02 mm the range is 0.05, so that point gets only 0.4 of the way
  // from white to full colour; with 0.3 mm the range is 0.3.
  const double range = std::max(largest, kSmallestDisplacementScale);
  auto colours = vtkSmartPointer<vtkColorTransferFunction>::New();
  colours->SetColorSpaceToDiverging();
  colours->AddRGBPoint(-range, 0.23, 0.30, 0.75);
  colours->AddRGBPoint(0.0, 0.95, 0.95, 0.95);
  colours->AddRGBPoint(range, 0.71, 0.02, 0.15);
  return colours;
}

vtkSmartPointer<vtkScalarBarActor> DisplacementScaleBar(vtkColorTransferFunction *colours)
{
  auto bar = vtkSmartPointer<vtkScalarBarActor>::New();
  bar->SetLookupTable(colours);
  bar->SetTitle("mm");
  bar->SetNumberOfLabels(5);
  // The sign tells inward from outward: at a range of 0.05 the five labels run -0.050, -0.025,
  // +0.000, +0.025, +0.050.
  bar->SetLabelFormat("%+.3f");
  // Makes the font sizes below count as given instead of being fitted to the bar.
  bar->UnconstrainedFontSizeOn();
  bar->GetTitleTextProperty()->SetColor(0, 0, 0);
  bar->GetTitleTextProperty()->SetFontSize(18);
  bar->GetLabelTextProperty()->SetColor(0, 0, 0);
  bar->GetLabelTextProperty()->SetFontSize(14);
  // Fractions of the viewport: the bar spans 0.86 to 0.98 across and 0.1 to 0.9 up.
  bar->SetPosition(0.86, 0.1);
  bar->SetWidth(0.12);
  bar->SetHeight(0.8);
  return bar;
}

StepResult WriteSurfacePictures(const SurfacePictureFiles &files, std::vector<std::string> *written)
{
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display)
    return StepResult::Failure("no display is available (DISPLAY is not set)");
  // Declared before the probe and the pictures, so it is destroyed after them and outlasts every
  // window made here.
  const DisplayConnection held;
  if (!held.Open())
    return StepResult::Failure(std::string("the X display \"") + display + "\" cannot be reached");
  auto probe = vtkSmartPointer<vtkRenderWindow>::New();
  const std::string noOpenGL = WhyNoOpenGLWindow(probe);
  if (!noOpenGL.empty())
    return StepResult::Failure(noOpenGL);

  ShownSurfaces shown;
  const StepResult loaded = LoadShownSurfaces(files.preparedStl, files.remeshedStl, files.denoisedStl, &shown);
  if (!loaded)
    return loaded;
  vtkSmartPointer<vtkColorTransferFunction> colours = DisplacementColours(shown.displacement.largest);
  // Borrowed pointers: `shown` owns the surfaces and lives until the function returns.
  vtkPolyData *denoised = shown.denoised, *prepared = shown.prepared;

  // Both views of the denoised surface share one colour map, so their colours can be compared
  // directly.
  const struct
  {
    vtkPolyData *surface;
    vtkColorTransferFunction *colours;
    View view;
    const std::string &path;
  } pictures[] = {{denoised, colours, View::Top, files.denoisedTop},
                  {denoised, colours, View::Side, files.denoisedSide},
                  {prepared, nullptr, View::Top, files.preparedTop}};
  for (const auto &p : pictures)
  {
    const StepResult result = Render(p.surface, p.colours, p.view, p.path);
    if (!result)
      return result;
    // Added only once the file is written; entries the caller already had in the list are kept,
    // and a null list is allowed.
    if (written)
      written->push_back(p.path);
  }
  return StepResult::Success();
}
