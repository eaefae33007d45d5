/*
 * Carries a dialog's run out on the processing thread: Run claims the start request, calls the
 * supplied run function with an observer that turns its reports into Qt signals, then publishes
 * the outcome. The processing state is held by reference and shared with the dialog, so it has to
 * outlive the worker.
 */
#include "MyThreadWorker.h"

#include <algorithm>

#include "RunObserver.h"

namespace
{
// The dialog's side of a run: pane lines and progress as signals (queued to the GUI thread, in call order),
// state changes into the dialog's processing state.
class DialogObserver : public RunObserver
{
public:
  DialogObserver(MyThreadWorker &worker, SharedProcessingState &state) : worker(worker), state(state) {}
  void PaneLine(const std::string &line) override { emit this->worker.PaneLine(QString::fromStdString(line)); }
  void StateChanged(int value) override { this->state.Set(value); }
  void Progress(const std::string &step, double fraction, const std::string &detail) override
  {
    emit this->worker.Progress(QString::fromStdString(step), fraction, QString::fromStdString(detail));
  }
  void StepEnded(const std::string &, double) override { emit this->worker.Progress(QString(), 0.0, QString()); }

private:
  MyThreadWorker &worker;
  SharedProcessingState &state;
};
} // namespace

MyThreadWorker::MyThreadWorker(RunFunction r, SharedProcessingState &s) : QObject(nullptr), run(std::move(r)), state(s)
{
}

void MyThreadWorker::Run(const RunRequest &request)
{
  // The atomic claim makes a call that finds any other state return at once, without a run and
  // without RunEnded.
  if (!this->state.Transit(StartRequested, VolumeRunning))
    return;
  DialogObserver observer(*this, this->state);
  const RunOutcome outcome = this->run(request, observer);
  const std::vector<std::string> surfaces = {request.NormalStl(), request.RemeshStl(), request.DenoiseStl()};
  const auto written = [&outcome](const std::string &path) {
    return std::find(outcome.writtenFiles.begin(), outcome.writtenFiles.end(), path) != outcome.writtenFiles.end();
  };
  // Success alone is not enough: the three paths must each appear, spelled exactly alike, among
  // the written files. A run that wrote two of them announces none.
  if (outcome.succeeded && std::all_of(surfaces.begin(), surfaces.end(), written))
    emit this->SurfacesWritten(QString::fromStdString(surfaces[0]), QString::fromStdString(surfaces[1]),
                               QString::fromStdString(surfaces[2]));
  // Set before the signal, so that a slot reacting to RunEnded already finds Finished.
  this->state.Set(Finished);
  emit this->RunEnded(outcome.succeeded);
}
