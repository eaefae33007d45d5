#include "RunPipeline.h"

#include <exception>
#include <new>

#include "ConsoleLog.h"
#include "CropSources.h"
#include "PipelineContext.h"
#include "ProcessingState.h"
#include "RunObserver.h"
#include "RunReport.h"
#include "RunRequest.h"
#include "SliceStaging.h"
#include "SurfaceStage.h"
#include "VolumeStage.h"

namespace
{
// Passes everything on to the front end's observer and keeps the step times for the outcome.
class RecordingObserver : public RunObserver
{
public:
  RecordingObserver(RunObserver &next, RunOutcome &outcome) : next(next), outcome(outcome) {}
  void PaneLine(const std::string &line) override { this->next.PaneLine(line); }
  void StepStarted(const std::string &step) override { this->next.StepStarted(step); }
  void StepEnded(const std::string &step, double seconds) override
  {
    this->outcome.steps.push_back({step, seconds, PeakMemoryMiB()});
    this->next.StepEnded(step, seconds);
  }
  void Progress(const std::string &step, double fraction, const std::string &detail) override
  {
    this->next.Progress(step, fraction, detail);
  }
  void StateChanged(int state) override { this->next.StateChanged(state); }

private:
  RunObserver &next;
  RunOutcome &outcome;
};

void Fail(RunOutcome &outcome, RunObserver &observer, const std::string &failure)
{
  outcome.succeeded = false;
  outcome.failure = failure;
  observer.PaneLine(failure);
}

void RunStages(const RunRequest &request, CropSource &cropSource, RunObserver &observer, RunOutcome &outcome)
{
  // Slice files the chosen range leaves out are said before anything else, so that nobody trusts a model that
  // lacks them unknowingly.
  const std::string outsideNote = request.OutsideRangeNote();
  if (!outsideNote.empty())
  {
    observer.PaneLine(outsideNote);
    outcome.notes.push_back(outsideNote);
  }

  PipelineContext context;
  std::string failure;
  const bool volumeDone = RunVolumeStage(request, context, observer, &failure);
  const std::string sliceNote = SliceOrderNote(context);
  if (!sliceNote.empty())
    outcome.notes.push_back(sliceNote);
  if (!volumeDone)
    return Fail(outcome, observer, failure);

  const CropRegion region = cropSource.ChooseRegion(*context.surface, observer);
  if (!region.note.empty())
  {
    observer.PaneLine(region.note);
    outcome.notes.push_back(region.note);
  }
  switch (region.kind)
  {
  case CropRegion::Kind::Failed:
    return Fail(outcome, observer, region.failure);
  case CropRegion::Kind::Closed:
    // A window closed without "c": the run ends normally, without any file.
    outcome.succeeded = true;
    return;
  case CropRegion::Kind::Loop:
  case CropRegion::Kind::Everything:
    break;
  }

  outcome.regionChosen = true;
  observer.StateChanged(SurfaceRunning);
  // The region kept, so that the same region can be used again (castrel-batch --region).
  CreateFolder(request.SequenceFolder());
  if (region.kind == CropRegion::Kind::Loop)
  {
    const StepResult regionWritten = WriteRegionFile(request.RegionFile(), region);
    if (!regionWritten)
      return Fail(outcome, observer, "The region could not be kept: " + regionWritten.failure + ".");
  }
  if (!RunSurfaceStage(request, context, region, observer, &failure))
    return Fail(outcome, observer, failure);
  outcome.succeeded = true;
}
} // namespace

RunOutcome RunPipeline(const RunRequest &request, CropSource &cropSource, RunObserver &frontEnd)
{
  RunOutcome outcome;
  RecordingObserver observer(frontEnd, outcome);
  SetProgressListener([&observer](const std::string &step, double fraction, const std::string &detail) {
    observer.Progress(step, fraction, detail);
  });
  {
    try
    {
      RunStages(request, cropSource, observer, outcome);
    }
    catch (const std::bad_alloc &)
    {
      Fail(outcome, observer, "The run stopped: there was not enough memory for this scan.");
    }
    catch (const std::exception &error)
    {
      Fail(outcome, observer, std::string("The run stopped on an unexpected error: ") + error.what());
    }
    catch (...)
    {
      Fail(outcome, observer, "The run stopped on an unexpected error.");
    }
  }
  SetProgressListener(nullptr);
  RemoveStagedSlices(request);
  return outcome;
}
