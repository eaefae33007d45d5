#pragma once

#include <string>
#include <vector>

#include "SurfaceDisplacement.h"

class CropSource;
class RunObserver;
class RunRequest;

// How a run ended.
struct RunOutcome
{
  bool succeeded = false;     // the run did what was asked (a window closed without "c" counts, with no files)
  bool regionChosen = false;  // a region was chosen, so the surface stage ran
  std::string failure;        // why it failed (also given to the observer as a pane line)
  struct Step
  {
    std::string name;
    double seconds = 0.0;
    double peakMemoryMiB = 0.0;  // the process's peak resident memory when the step ended
  };
  std::vector<Step> steps;    // every step that ran, with its time
  std::vector<std::string> notes;  // what a person should know about the run's result (how the slices were
                                   // stacked, a region file converted), as the pane said it
  std::vector<std::string> writtenFiles;  // every file this run wrote (whole), in the order written
  struct EarlierFile
  {
    std::string path;
    std::string modified;  // when it was written, UTC, "2026-12-15T23:59:07Z"
  };
  // Output files of an earlier run that this run did not write: left as they were (nothing a lab made is lost),
  // and named so that nobody takes them for this run's.
  std::vector<EarlierFile> earlierFiles;
  SurfaceDisplacement denoiseDisplacement;  // the denoised surface's vertices against the remeshed surface
  std::vector<std::string> pictures;        // PNG views of the surfaces written after the run (batch --pictures)
  std::string picturesNote;                 // why pictures were asked for and not made
};

// One run, start to end, on the calling thread: the volume stage on the slices staged for the request, then the
// crop source yields the region to keep, then the surface stage (crop, largest region, decimation, normals,
// remesh, denoise) writes the three STL files of the request. The staged slice copies are removed at the end,
// whatever happened. Never throws: an error of any kind ends the run as failed, with its cause.
RunOutcome RunPipeline(const RunRequest &request, CropSource &cropSource, RunObserver &observer);
