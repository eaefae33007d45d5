#pragma once

#include <functional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "ProcessingState.h"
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

  // The worker changes the dialog's processing state as the run goes.
  MyThreadWorker(RunFunction run, SharedProcessingState &state);

  // On the processing thread: when the state is StartRequested, sets VolumeRunning and carries the run out;
  // its pane lines and state changes reach the dialog on the way. Sets Finished and emits RunEnded at the end.
  void Run(const RunRequest &request);

signals:
  // A line for the log pane, in the order the run wrote them (queued to the GUI thread).
  void PaneLine(const QString &line);
  void RunEnded(bool succeeded);
  // The run wrote its three surfaces (prepared, remeshed, denoised paths); sent before RunEnded.
  void SurfacesWritten(const QString &prepared, const QString &remeshed, const QString &denoised);
  // Progress inside a long step, for the pane's rewriting progress line (empty step: the step ended).
  void Progress(const QString &step, double fraction, const QString &detail);

private:
  RunFunction run;
  SharedProcessingState &state;
};
