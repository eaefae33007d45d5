#pragma once

#include <functional>

class SurfaceContext;

// The first half of a run, on the processing thread: reads the staged slices, segments them, extracts the
// iso-surface and opens the crop window, whose key "c" runs the surface stage. When the window's loop has
// ended, removes the staged slice copies and marks the run Finished. A step that fails ends the stage in order
// with a message in the log (the copies removed, the run marked as failed).
void RunVolumeStage();

// Called on the processing thread right before the crop window's loop starts, with the window built (for
// automation: scripted keys, screenshots). Empty by default.
void SetCropWindowHook(std::function<void(SurfaceContext &)> hook);
