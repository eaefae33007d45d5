#pragma once

// The first half of a run, on the processing thread: reads the staged slices, segments them, extracts the
// iso-surface and opens the crop window, whose key "c" runs the surface stage. When the window's loop has
// ended, removes the staged slice copies and marks the run Finished. A step that fails ends the stage in order
// with a message in the log (the copies removed, the run marked as failed).
void RunVolumeStage();
