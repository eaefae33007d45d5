/*
 * Keeps a process-wide run state and the last run's result in atomics, so threads use them without
 * a lock.
 */
#include "ProcessingState.h"

#include <atomic>

namespace
{
std::atomic<int> state{Idle};
std::atomic<bool> lastRunSucceeded{true};
} // namespace

int GetProcessingState()
{
  return state.load();
}

void SetProcessingState(int value)
{
  state.store(value);
}

bool TransitProcessingState(int from, int to)
{
  return state.compare_exchange_strong(from, to);
}

void FinishRun(bool succeeded)
{
  // Stored before the state, so a thread that sees Finished reads this run's result.
  lastRunSucceeded.store(succeeded);
  state.store(Finished);
}

bool LastRunSucceeded()
{
  return lastRunSucceeded.load();
}
