#pragma once

#include <string>
#include <vector>

#include "StepResult.h"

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
