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
