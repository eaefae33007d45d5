#pragma once

#include <string>

class PipelineContext;
class RunObserver;
class RunRequest;
struct CropRegion;
struct SurfaceDisplacement;

// The second half of a run, on the processing thread, once a region is chosen: crops the working surface to it,
// keeps its largest region (Modeling), decimates it, writes it with normals, remeshes it and denoises the
// result. Logs each step and its time, and how far the denoising moved the remeshed surface (*displacement, also
// a pane line). False, with the reason in *failure, when a step cannot produce its result.
bool RunSurfaceStage(const RunRequest &request, PipelineContext &context, const CropRegion &region,
                     RunObserver &observer, std::string *failure, SurfaceDisplacement *displacement);
