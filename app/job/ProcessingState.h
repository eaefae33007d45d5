#pragma once

#include <atomic>

// The states of a run in the dialog, as the dialog, the worker and the crop window see them.
enum ProcessingState : int
{
  Idle = 0,
  StartRequested = 1,
  VolumeRunning = 2,
  Cropping = 3,
  SurfaceRunning = 5,
  Finished = 6
};

// The one processing state of a dialog, shared by the dialog (GUI thread) and its worker (processing thread).
// Neither side waits on the other: each tests and changes it in one atomic step.
class SharedProcessingState
{
public:
  int Get() const { return this->value.load(); }
  void Set(int state) { this->value.store(state); }
  // Changes the state from `from` to `to` in one atomic step; false (and no change) when it was not `from`.
  bool Transit(int from, int to) { return this->value.compare_exchange_strong(from, to); }

private:
  std::atomic<int> value{Idle};
};
