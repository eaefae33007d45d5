#pragma once

#include <chrono>
#include <string>

#include "RunObserver.h"

// Elapsed-time readings in milliseconds; stage times are reported in whole seconds (truncated).
inline long long ElapsedMilliseconds()
{
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline long WholeSecondsSince(long long startMilliseconds)
{
  return static_cast<long>((ElapsedMilliseconds() - startMilliseconds) / 1000);
}

// Tells the observer that a step starts now, and when End() is called (or the timer goes) that it ended, with
// its time.
class StepTimer
{
public:
  StepTimer(RunObserver &observer, std::string step)
    : observer(observer), step(std::move(step)), start(std::chrono::steady_clock::now())
  {
    this->observer.StepStarted(this->step);
  }
  ~StepTimer() { this->End(); }
  StepTimer(const StepTimer &) = delete;
  StepTimer &operator=(const StepTimer &) = delete;

  void End()
  {
    if (this->ended)
      return;
    this->ended = true;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - this->start;
    this->observer.StepEnded(this->step, seconds.count());
  }

private:
  RunObserver &observer;
  std::string step;
  std::chrono::steady_clock::time_point start;
  bool ended = false;
};
