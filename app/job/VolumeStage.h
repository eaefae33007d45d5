#pragma once

#include <string>

class PipelineContext;
class RunObserver;
class RunRequest;

// The first half of a run, on the processing thread: reads the staged slices, segments them, hands the result
// to VTK and extracts the iso-surface, then orients it into the working frame (context.surface->workingSurface).
// Logs "Itk Function Processing Time : N". A step that fails stops the stage: false, with "Volume stage stopped
// at <step>: <cause>" in *failure.
bool RunVolumeStage(const RunRequest &request, PipelineContext &context, RunObserver &observer,
                    std::string *failure);

// The pane's note on how the slices were stacked when their recorded positions could not place them ("Slice
// positions not usable (<why>): ..."), or an empty string when they did. The stage writes it to the pane after
// the reading; the run's report repeats it.
std::string SliceOrderNote(const PipelineContext &context);
