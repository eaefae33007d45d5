#pragma once

#include <string>
#include <vector>

#include <vtkPolyData.h>  // the shown surfaces are copied between threads whole
#include <vtkSmartPointer.h>

#include "StepResult.h"
#include "SurfaceDisplacement.h"

class vtkColorTransferFunction;
class vtkScalarBarActor;

// Pictures of a run's surfaces, as PNG files: the denoised surface seen from above and from the side, coloured by
// each point's signed distance to the remeshed surface (a diverging map, blue inward, red outward, white where the
// denoising left the surface in place, with a scale bar in mm), and the prepared surface seen from above.
struct SurfacePictureFiles
{
  std::string preparedStl, remeshedStl, denoisedStl;  // the run's files
  std::string denoisedTop, denoisedSide, preparedTop;  // the pictures to write
};

// Renders the pictures off screen on the X display of DISPLAY (which must offer OpenGL) and writes them whole.
// Fails with the cause (no display, no OpenGL, a file that cannot be read or written); *written lists the pictures
// written before that.
StepResult WriteSurfacePictures(const SurfacePictureFiles &files, std::vector<std::string> *written);

// The run's surfaces as they are shown: the denoised surface with each point's signed distance to the remeshed
// surface as its point scalars (mm, outward positive), and the prepared surface.
struct ShownSurfaces
{
  vtkSmartPointer<vtkPolyData> prepared, denoised;
  SurfaceDisplacement displacement;  // the distances' summary; `largest` sets the colour scale
  long long largestAt = -1;          // the denoised point with the largest |distance|
};

// Reads the three files and measures the denoised surface against the remeshed one. Touches no window, so it may
// run on any thread. Fails with the cause when a file cannot be read or holds no triangles.
StepResult LoadShownSurfaces(const std::string &preparedStl, const std::string &remeshedStl,
                             const std::string &denoisedStl, ShownSurfaces *surfaces);

// The diverging colour map of the displacement: blue inward, white in place, red outward, symmetric about zero
// and saturated at +-`largest` mm, but never at less than 0.05 mm: movements of a few micrometres (far below a
// scan's voxel) stay pale instead of filling the map with red and blue.
constexpr double kSmallestDisplacementScale = 0.05;
vtkSmartPointer<vtkColorTransferFunction> DisplacementColours(double largest);
// The scale bar of that map, labelled in mm.
vtkSmartPointer<vtkScalarBarActor> DisplacementScaleBar(vtkColorTransferFunction *colours);
