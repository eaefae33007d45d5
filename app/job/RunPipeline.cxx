/*
 * Runs one request from start to end on the calling thread and returns how it ended. The stages
 * share a context: the volume stage fills it, the crop source is shown its surface, and the
 * surface stage gets it with the chosen region. Events pass through a wrapper around the front
 * end's observer, which notes finished steps and written files in the outcome on the way. That
 * list must be complete before earlier files are looked for, so this comes after the stages, and
 * the staged copies go last.
 */
#include "RunPipeline.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <new>

#include <sys/stat.h>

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
    // Stored before it is passed on, so the step is in the outcome even if the front end's handler
    // throws. The process peak never falls, so this is the peak up to the end of this step, not
    // the step's own use.
    this->outcome.steps.push_back({step, seconds, PeakMemoryMiB()});
    this->next.StepEnded(step, seconds);
  }
  void Progress(const std::string &step, double fraction, const std::string &detail) override
  {
    this->next.Progress(step, fraction, detail);
  }
  void StateChanged(int state) override { this->next.StateChanged(state); }
  void FileWritten(const std::string &path) override
  {
    // NameEarlierFiles compares these strings exactly with request.OutputFiles(), so a path has to
    // be reported as the request spells it.
    this->outcome.writtenFiles.push_back(path);
    this->next.FileWritten(path);
  }

private:
  RunObserver &next;
  RunOutcome &outcome;
};

// "2026-12-15T23:59:07Z": when the file was last written, or empty when it is not there.
std::string ModifiedTime(const std::string &path)
{
  struct stat st;
  // lstat looks at a link itself, not at its target, so a dangling link still counts as a file
  // that is there.
  if (lstat(path.c_str(), &st) != 0)
    return std::string();
  std::tm utc{};
  gmtime_r(&st.st_mtime, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The output files that an earlier run left and this one did not write: kept, and said so where the user looks.
void NameEarlierFiles(const RunRequest &request, RunOutcome &outcome, RunObserver &observer)
{
  for (const std::string &path : request.OutputFiles())
  {
    if (std::find(outcome.writtenFiles.begin(), outcome.writtenFiles.end(), path) != outcome.writtenFiles.end())
      continue;
    const std::string modified = ModifiedTime(path);
    if (!modified.empty())
      outcome.earlierFiles.push_back({path, modified});
  }
  // After a success the earlier files stay in outcome.earlierFiles for the report, but no pane
  // line or note is added.
  if (outcome.succeeded || outcome.earlierFiles.empty())
    return;
  std::string names;
  for (const RunOutcome::EarlierFile &file : outcome.earlierFiles)
    names += (names.empty() ? "" : ", ") + file.path.substr(file.path.find_last_of('/') + 1) + " (" +
             file.modified + ")";
  const std::string note = "Not this run's: files of an earlier run were left as they were: " + names + ".";
  observer.PaneLine(note);
  outcome.notes.push_back(note);
}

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
  // Read before volumeDone is tested, so that a note on the slice order survives a failed volume
  // stage.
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

  // Set before any output is attempted, so it stays true when the region file or the surface stage
  // then fails.
  outcome.regionChosen = true;
  observer.StateChanged(SurfaceRunning);
  // The region kept, so that the same region can be used again (castrel-batch --region).
  CreateFolder(request.SequenceFolder());
  // Only a loop is written to the region file; with Everything, an older region file stays and is
  // listed among the earlier files.
  if (region.kind == CropRegion::Kind::Loop)
  {
    const StepResult regionWritten = WriteRegionFile(request.RegionFile(), region);
    if (!regionWritten)
      return Fail(outcome, observer, "The region could not be kept: " + regionWritten.failure + ".");
    observer.FileWritten(request.RegionFile());
  }
  if (!RunSurfaceStage(request, context, region, observer, &failure, &outcome.denoiseDisplacement))
    return Fail(outcome, observer, failure);
  outcome.succeeded = true;
}
} // namespace

RunOutcome RunPipeline(const RunRequest &request, CropSource &cropSource, RunObserver &frontEnd)
{
  RunOutcome outcome;
  RecordingObserver observer(frontEnd, outcome);
  // The listener holds a reference to the local observer, so it has to be cleared before this
  // function returns.
  SetProgressListener([&observer](const std::string &step, double fraction, const std::string &detail) {
    observer.Progress(step, fraction, detail);
  });
  {
    // bad_alloc derives from std::exception, so its handler must come first or the memory message
    // would never appear. Steps, notes and files recorded before the throw stay in the outcome.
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
  NameEarlierFiles(request, outcome, observer);
  RemoveStagedSlices(request);
  return outcome;
}
