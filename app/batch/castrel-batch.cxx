// castrel-batch: the dialog's run without a display. The scan folder and the settings come from the command
// line, the region from a polygon file (or the whole surface); the STL files are written where the dialog
// writes them, and a report says what they are.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "AtomicFile.h"
#include "BatchArguments.h"
#include "ConsoleLog.h"
#include "CropSources.h"
#include "RunObserver.h"
#include "RunPipeline.h"
#include "RunReport.h"
#include "RunStarter.h"
#include "SurfacePictures.h"
#include "VirtualDisplay.h"

namespace
{
// Starts the program's lines on standard output, so that they can be told from other text there;
// the error messages on stderr start with "castrel-batch:" instead.
const char *const kMark = "[castrel] ";

// Pane lines and step times as marked lines on standard output; progress inside a step rewrites one line on
// a terminal, and is printed as plain lines (at most every few seconds) otherwise.
class BatchObserver : public RunObserver
{
public:
  // Decided once at the start: with standard output going to a file or a pipe, isatty gives 0 and
  // Progress prints whole lines instead of rewriting one.
  BatchObserver() : terminal(isatty(fileno(stdout)) != 0) {}

  void PaneLine(const std::string &line) override
  {
    this->EndProgress();
    std::string text = line;
    // A line may come with newlines of its own, as main's "Modeling Process Start\n" does; they
    // are taken off so that exactly one ends the printed line.
    while (!text.empty() && text.back() == '\n')
      text.pop_back();
    ConsoleOut() << kMark << text << "\n";
  }
  void StepStarted(const std::string &step) override
  {
    this->EndProgress();
    // Restarts the three-second wait of Progress, so that off a terminal a step shorter than that
    // prints no progress at all.
    this->lastProgress = std::chrono::steady_clock::now();
    ConsoleOut() << kMark << "step " << step << " ...\n";
  }
  void StepEnded(const std::string &step, double seconds) override
  {
    this->EndProgress();
    char text[256];
    std::snprintf(text, sizeof text, "%sstep %s done in %.2f s\n", kMark, step.c_str(), seconds);
    ConsoleWrite(ConsoleStream::Out, text);
  }
  void Progress(const std::string &step, double fraction, const std::string &detail) override
  {
    char text[256];
    // A negative fraction stands for progress without a known share, and is printed without a
    // percentage. Otherwise it is rounded to the nearest whole percent: 0.426 gives 42.6 + 0.5 =
    // 43.1, cut to 43.
    if (fraction >= 0.0)
      std::snprintf(text, sizeof text, "%s%s %3d %% %s", kMark, step.c_str(), static_cast<int>(fraction * 100 + 0.5),
                    detail.c_str());
    else
      std::snprintf(text, sizeof text, "%s%s %s", kMark, step.c_str(), detail.c_str());
    if (this->terminal)
    {
      // The carriage return goes back to the start of the line, and the escape sequence clears
      // what a longer earlier text left to the right. No newline follows, so EndProgress has to
      // add it before other output.
      ConsoleWrite(ConsoleStream::Out, std::string("\r") + text + "\033[K");
      this->progressShown = true;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - this->lastProgress < std::chrono::seconds(3))
      return;
    this->lastProgress = now;
    ConsoleWrite(ConsoleStream::Out, std::string(text) + "\n");
  }

private:
  // Closes a rewritten progress line with a newline. The other methods call it before they print,
  // or their text would run on behind the progress; without an open line it prints nothing.
  void EndProgress()
  {
    if (this->progressShown)
      ConsoleWrite(ConsoleStream::Out, "\n");
    this->progressShown = false;
  }

  bool terminal;
  bool progressShown = false;
  std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
};

// Exit code 2 is for a command line, region file or settings that cannot be used; 1 is for a run
// that could not be done or was not completed.
int ArgumentError(const std::string &message)
{
  std::fprintf(stderr, "castrel-batch: %s\n", message.c_str());
  return 2;
}
} // namespace

int main(int argc, char **argv)
{
  // Numbers read and printed through the C library keep the decimal point, whatever the
  // environment's locale says.
  std::setlocale(LC_NUMERIC, "C");
  BatchArguments arguments;
  std::string error;
  if (!ParseBatchArguments(argc, argv, arguments, &error))
    return ArgumentError(error);
  if (arguments.help)
  {
    std::fputs(BatchUsage().c_str(), stdout);
    return 0;
  }
  // The whole surface is the region unless a region file is given and read.
  CropRegion region;
  region.kind = CropRegion::Kind::Everything;
  if (!arguments.regionFile.empty() && !ReadRegionFile(arguments.regionFile, region, &error))
    return ArgumentError("--region: " + error);
  RunRequest request;
  if (!RunRequest::Build(arguments.settings, request, &error))
    return ArgumentError(error);
  if (request.Slices().empty())
  {
    std::fprintf(stderr, "castrel-batch: there is no slice file %04d.dcm to %04d.dcm in %s\n",
                 arguments.settings.firstSlice, arguments.settings.lastSlice,
                 arguments.settings.dicomFolder.c_str());
    return 1;
  }

  // The run, as the dialog runs it; slices that cannot be staged end it before it starts (with a report).
  RunOutcome outcome;
  // A failed staging skips the run but not the rest of main: the failure goes into the outcome, so
  // the report is still printed and written.
  if (StageRun(request, &error))
  {
    BatchObserver observer;
    observer.PaneLine("Modeling Process Start\n");
    FixedCropSource cropSource(region);
    outcome = RunPipeline(request, cropSource, observer);
  }
  else
  {
    outcome.failure = error;
  }

  // Pictures of the surfaces, next to the report.
  if (arguments.pictures)
  {
    if (!outcome.succeeded)
      outcome.picturesNote = "the run failed: there are no surfaces to picture";
    else
    {
      // The pictures share the report's name without its ending: "out/a.json" is 10 characters
      // long with ".json" at 5, which is 10 - 5, so the stem is "out/a". A name without that
      // ending is kept whole, and without a report file the stem lies in the sequence folder.
      const std::string stem = arguments.reportFile.empty()
                                 ? request.SequenceFolder() + "castrel"
                                 : arguments.reportFile.substr(0, arguments.reportFile.rfind(".json") ==
                                                                        arguments.reportFile.size() - 5
                                                                      ? arguments.reportFile.size() - 5
                                                                      : arguments.reportFile.size());
      // Has to stay in scope while the pictures are drawn, since its destructor stops the server
      // it started.
      VirtualDisplay display;
      if (!display.Available())
        outcome.picturesNote = display.Problem();
      else
      {
        const SurfacePictureFiles pictures = {request.NormalStl(),         request.RemeshStl(),
                                              request.DenoiseStl(),        stem + "-denoised-top.png",
                                              stem + "-denoised-side.png", stem + "-prepared-top.png"};
        const StepResult made = WriteSurfacePictures(pictures, &outcome.pictures);
        if (!made)
          outcome.picturesNote = "no pictures: " + made.failure;
      }
    }
    // Missing pictures are told here and in the outcome, but do not change the exit code.
    if (!outcome.picturesNote.empty())
      std::fprintf(stderr, "castrel-batch: %s\n", outcome.picturesNote.c_str());
  }

  // The report measures the STL files this run wrote, and only those.
  std::vector<MeshFigures> files;
  // A file left by an earlier run can lie under the same path, so a path counts only when this
  // run's outcome lists it.
  for (const std::string &path : {request.NormalStl(), request.RemeshStl(), request.DenoiseStl()})
    if (std::find(outcome.writtenFiles.begin(), outcome.writtenFiles.end(), path) != outcome.writtenFiles.end())
      files.push_back(MeasureStlFile(path));
  const double peak = PeakMemoryMiB();
  for (const std::string &line : RunReportText(outcome, files, peak))
    ConsoleOut() << kMark << line << "\n";
  bool reportWritten = true;
  if (!arguments.reportFile.empty())
  {
    const StepResult written = WriteBytesAtomically(arguments.reportFile, RunReportJson(request, outcome, files, peak));
    if (!written)
    {
      std::fprintf(stderr, "castrel-batch: the report could not be written: %s\n", written.failure.c_str());
      reportWritten = false;
    }
  }

  // Success needs all of it: a run that says it succeeded, a written report where one was asked
  // for, and three listed STL files that were found when measured. Two listed files are a failure
  // even if the run reported none.
  bool allWritten = outcome.succeeded && reportWritten && files.size() == 3;
  for (const MeshFigures &m : files)
    allWritten = allWritten && m.exists;
  if (!allWritten)
  {
    // The run's own failure comes first; the other two texts are for a run that gave none.
    std::fprintf(stderr, "castrel-batch: the run failed: %s\n",
                 !outcome.failure.empty() ? outcome.failure.c_str()
                 : reportWritten          ? "not every STL file was written"
                                          : "the report could not be written");
    return 1;
  }
  return 0;
}
