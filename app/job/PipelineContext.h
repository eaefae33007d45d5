#pragma once

#include <memory>

#include "SurfaceContext.h"
#include "VolumeContext.h"

// The one object through which the steps of a run hand their processing objects to each other. Everything a
// run creates stays alive until the next run resets the context. Only the processing thread touches it.
class PipelineContext
{
public:
  PipelineContext();

  // Series reader, threshold filters, the bridge to VTK, the iso-surface.
  std::unique_ptr<VolumeContext> volume;
  // The crop window's objects and the surface steps' filters (with the purpose flag).
  std::unique_ptr<SurfaceContext> surface;

  bool surfaceStageRan = false;        // the key "c" started the surface stage in this run
  bool surfaceStageSucceeded = false;  // and it wrote all of its files

  // Replaces the contents by those of a freshly made context: every handle of the previous run is released,
  // a new contour widget, working surface and interactor are created.
  void Reset();
};

// The program's one context.
PipelineContext &GetPipelineContext();
