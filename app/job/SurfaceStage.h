#pragma once

// The second half of a run, started by the key "c" in the crop window, on the processing thread: crops the
// surface to the contour, keeps its largest region (Modeling), decimates it, writes it with normals, and goes on
// with the later steps. Logs each step and its time. Records in the pipeline context whether it succeeded; a
// step that cannot produce its result stops the stage with a message in the log.
void RunSurfaceStage();
