#include "RunPipeline.h"

#include <exception>
#include <mutex>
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
// The last line the running step wrote to the console: the cause of a step that failed.
class ProblemCollector
{
public:
  ProblemCollector()
  {
    this->id = AddConsoleListener([this](ConsoleStream, const std::string &text) {
      std::string line = text;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
      const std::size_t start = line.find_last_of('\n');
      if (start != std::string::npos)
        line = line.substr(start + 1);
      if (line.empty())
        return;
      std::lock_guard<std::mutex> guard(this->lock);
      this->last = line;
    });
  }
  ~ProblemCollector() { RemoveConsoleListener(this->id); }
  void Clear()
  {
    std::lock_guard<std::mutex> guard(this->lock);
    this->last.clear();
  }
  std::string Last()
  {
    std::lock_guard<std::mutex> guard(this->lock);
    return this->last;
  }

private:
  int id = 0;
  std::mutex lock;
  std::string last;
};

// Passes everything on to the front end's observer and keeps the step times for the outcome.
class RecordingObserver : public RunObserver
{
public:
  RecordingObserver(RunObserver &next, RunOutcome &outcome, ProblemCollector &problems)
    : next(next), outcome(outcome), problems(problems)
  {
  }
  void PaneLine(const std::string &line) override { this->next.PaneLine(line); }
  void StepStarted(const std::string &step) override
  {
    this->problems.Clear();  // a cause is what the failing step itself said
    this->next.StepStarted(step);
  }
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
  ProblemCollector &problems;
};

void Fail(RunOutcome &outcome, RunObserver &observer, const std::string &failure)
{
  outcome.succeeded = false;
  outcome.failure = failure;
  observer.PaneLine(failure);
}

void RunStages(const RunRequest &request, CropSource &cropSource, RunObserver &observer, RunOutcome &outcome,
               ProblemCollector &problems)
{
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
  WriteRegionFile(request.SequenceFolder() + "crop_region.txt", region);
  if (!RunSurfaceStage(request, context, region, observer, &failure))
  {
    // A step that failed inside says why on the console; the pane says it too.
    const std::string cause = problems.Last();
    if (!cause.empty() && failure.rfind("De-Noising failed", 0) == 0)
      failure += " Cause: " + cause;
    return Fail(outcome, observer, failure);
  }
  outcome.succeeded = true;
}
} // namespace

RunOutcome RunPipeline(const RunRequest &request, CropSource &cropSource, RunObserver &frontEnd)
{
  RunOutcome outcome;
  ProblemCollector problems;
  RecordingObserver observer(frontEnd, outcome, problems);
  SetProgressListener([&observer](const std::string &step, double fraction, const std::string &detail) {
    observer.Progress(step, fraction, detail);
  });
  {
    try
    {
      RunStages(request, cropSource, observer, outcome, problems);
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
