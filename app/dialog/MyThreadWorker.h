#pragma once

#include <functional>
#include <string>

#include <QtCore/QObject>

#include "RunPipeline.h"
#include "RunRequest.h"

class RunObserver;

// Lives on the processing thread and runs what the dialog hands it there.
class MyThreadWorker : public QObject
{
  Q_OBJECT
public:
  // How a run is carried out: the request, and the observer that reports to the dialog.
  using RunFunction = std::function<RunOutcome(const RunRequest &, RunObserver &)>;

  explicit MyThreadWorker(RunFunction run);

  // On the processing thread: when the state is StartRequested, sets VolumeRunning and carries the run out;
  // its pane lines and state changes reach the dialog on the way. Ends with FinishRun and RunEnded.
  void Run(const RunRequest &request);

signals:
  void RunEnded(bool succeeded);
  // Progress inside a long step, for the pane's rewriting progress line (empty step: the step ended).
  void Progress(const QString &step, double fraction, const QString &detail);

private:
  RunFunction run;
};
