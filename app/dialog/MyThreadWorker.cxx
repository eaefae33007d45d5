#include "MyThreadWorker.h"

#include "ProcessingState.h"

MyThreadWorker::MyThreadWorker(std::function<void()> s) : QObject(nullptr), stage(std::move(s)) {}

void MyThreadWorker::TimerFunctions()
{
  if (TransitProcessingState(StartRequested, VolumeRunning) && this->stage)
    this->stage();
}
