#include "ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> requestedThreads{0};
} // namespace

void SetDenoiseThreadCount(int threads)
{
  requestedThreads = std::max(0, threads);
}

int DenoiseThreadCount()
{
  int threads = requestedThreads;
  if (threads <= 0)
  {
    threads = static_cast<int>(std::thread::hardware_concurrency());
  }
  return std::max(1, threads);
}

void ParallelFor(int count, const std::function<void(int begin, int end)> &body, int minimumPerThread)
{
  if (count <= 0)
  {
    return;
  }
  int threads = std::min(DenoiseThreadCount(), std::max(1, count / std::max(1, minimumPerThread)));
  if (threads <= 1)
  {
    body(0, count);
    return;
  }

  // 1. Split the range into one block per thread; block 0 runs here.
  std::vector<int> bounds(threads + 1);
  for (int t = 0; t <= threads; ++t)
  {
    bounds[t] = static_cast<int>(static_cast<long long>(count) * t / threads);
  }
  // An exception in a block is carried to the calling thread and rethrown there after the join.
  std::vector<std::exception_ptr> failures(threads);
  auto runBlock = [&body, &bounds, &failures](int t) {
    try
    {
      body(bounds[t], bounds[t + 1]);
    }
    catch (...)
    {
      failures[t] = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  std::vector<char> started(threads, 0);
  workers.reserve(threads - 1);
  for (int t = 1; t < threads; ++t)
  {
    try
    {
      workers.emplace_back(runBlock, t);
      started[t] = 1;
    }
    catch (...)
    {
      // 2. No thread available: the block is run below on this thread.
    }
  }
  runBlock(0);
  for (int t = 1; t < threads; ++t)
  {
    if (!started[t])
    {
      runBlock(t);
    }
  }
  for (std::thread &worker : workers)
  {
    worker.join();
  }
  for (const std::exception_ptr &failure : failures)
  {
    if (failure)
    {
      std::rethrow_exception(failure);
    }
  }
}
