#pragma once

#include <memory>

#include "SurfaceContext.h"
#include "VolumeContext.h"

// The object through which the steps of one run hand their processing objects to each other. A run owns one;
// everything it creates stays alive until the run ends (or the context is reset).
class PipelineContext
{
public:
  PipelineContext();

  // Series reader, threshold filters, the bridge to VTK, the iso-surface.
  std::unique_ptr<VolumeContext> volume;
  // The crop window's objects and the surface steps' filters (with the purpose flag).
  std::unique_ptr<SurfaceContext> surface;

  // Replaces the contents by those of a freshly made context: every handle of the previous run is released,
  // a new contour widget, working surface and interactor are created.
  void Reset();
};
