#include "MyThreadWorker.h"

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
  if (!this->state.Transit(StartRequested, VolumeRunning))
    return;
  DialogObserver observer(*this, this->state);
  const RunOutcome outcome = this->run(request, observer);
  this->state.Set(Finished);
  emit this->RunEnded(outcome.succeeded);
}
