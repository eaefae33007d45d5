#pragma once

#include <functional>

#include <QtCore/QObject>

// Lives on the processing thread; on each tick of its timer it starts a requested run.
class MyThreadWorker : public QObject
{
  Q_OBJECT
public:
  // stage: what a started run executes on the processing thread (the volume stage).
  explicit MyThreadWorker(std::function<void()> stage);

public slots:
  // If the state is StartRequested: sets VolumeRunning and runs the stage, which returns when the run is over.
  void TimerFunctions();

private:
  std::function<void()> stage;
};
