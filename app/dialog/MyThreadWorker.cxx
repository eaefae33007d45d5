#include "MyThreadWorker.h"

#include "AppendLog.h"
#include "ProcessingState.h"
#include "RunObserver.h"

namespace
{
// The dialog's side of a run: pane lines through the log (queued to the GUI thread in call order), state
// changes into the shared processing state, progress as a signal.
class DialogObserver : public RunObserver
{
public:
  explicit DialogObserver(MyThreadWorker &worker) : worker(worker) {}
  void PaneLine(const std::string &line) override { AppendLog(line); }
  void StateChanged(int state) override { SetProcessingState(state); }
  void Progress(const std::string &step, double fraction, const std::string &detail) override
  {
    emit this->worker.Progress(QString::fromStdString(step), fraction, QString::fromStdString(detail));
  }
  void StepEnded(const std::string &, double) override { emit this->worker.Progress(QString(), 0.0, QString()); }

private:
  MyThreadWorker &worker;
};
} // namespace

MyThreadWorker::MyThreadWorker(RunFunction r) : QObject(nullptr), run(std::move(r)) {}

void MyThreadWorker::Run(const RunRequest &request)
{
  if (!TransitProcessingState(StartRequested, VolumeRunning))
    return;
  DialogObserver observer(*this);
  const RunOutcome outcome = this->run(request, observer);
  FinishRun(outcome.succeeded);
  emit this->RunEnded(outcome.succeeded);
}
