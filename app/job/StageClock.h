#pragma once

#include <chrono>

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
