#include "ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> requestedThreads{0};

// Set on the threads that are running a block, so that a loop started inside a block runs serially.
thread_local bool insideBlock = false;

// Worker threads kept for the life of the process; one loop at a time is spread over them.
class WorkerPool
{
public:
  ~WorkerPool()
  {
    {
      std::lock_guard<std::mutex> lock(this->Mutex);
      this->Stopping = true;
    }
    this->WorkReady.notify_all();
    for (std::thread &worker : this->Workers)
    {
      worker.join();
    }
  }

  // Runs blocks 1 .. bounds.size() - 2 on workers and block 0 here, then rethrows the first exception
  // of a block. Returns false (running nothing) when the pool is busy with another caller's loop or
  // its threads cannot be started.
  bool Run(const std::vector<int> &bounds, const std::function<void(int, int)> &body)
  {
    std::unique_lock<std::mutex> dispatch(this->DispatchMutex, std::try_to_lock);
    if (!dispatch.owns_lock())
    {
      return false;
    }
    const int blocks = static_cast<int>(bounds.size()) - 1;
    try
    {
      this->EnsureWorkers(blocks - 1);
    }
    catch (...)
    {
      return false; // no threads to be had
    }
    std::vector<std::exception_ptr> failures(blocks);
    {
      std::lock_guard<std::mutex> lock(this->Mutex);
      this->Bounds = &bounds;
      this->Body = &body;
      this->Failures = &failures;
      this->NextBlock = 1;
      this->Remaining = blocks - 1;
      ++this->Generation;
    }
    this->WorkReady.notify_all();
    RunBlock(body, bounds, failures, 0);
    {
      std::unique_lock<std::mutex> lock(this->Mutex);
      this->WorkDone.wait(lock, [this]() { return this->Remaining == 0; });
      this->Body = nullptr;
    }
    for (const std::exception_ptr &failure : failures)
    {
      if (failure)
      {
        std::rethrow_exception(failure);
      }
    }
    return true;
  }

private:
  static void RunBlock(const std::function<void(int, int)> &body, const std::vector<int> &bounds,
    std::vector<std::exception_ptr> &failures, int block)
  {
    const bool wasInside = insideBlock;
    insideBlock = true;
    try
    {
      body(bounds[block], bounds[block + 1]);
    }
    catch (...)
    {
      failures[block] = std::current_exception();
    }
    insideBlock = wasInside;
  }

  void EnsureWorkers(int count)
  {
    while (static_cast<int>(this->Workers.size()) < count)
    {
      this->Workers.emplace_back([this]() { this->WorkerLoop(); });
    }
  }

  void WorkerLoop()
  {
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> lock(this->Mutex);
    for (;;)
    {
      this->WorkReady.wait(lock, [this, &seen]() {
        return this->Stopping || (this->Generation != seen && this->Body && this->NextBlock < this->BlockCount());
      });
      if (this->Stopping)
      {
        return;
      }
      const int block = this->NextBlock++;
      if (this->NextBlock >= this->BlockCount())
      {
        seen = this->Generation;
      }
      const std::function<void(int, int)> &body = *this->Body;
      const std::vector<int> &bounds = *this->Bounds;
      std::vector<std::exception_ptr> &failures = *this->Failures;
      lock.unlock();
      RunBlock(body, bounds, failures, block);
      lock.lock();
      if (--this->Remaining == 0)
      {
        this->WorkDone.notify_all();
      }
    }
  }

  int BlockCount() const { return static_cast<int>(this->Bounds->size()) - 1; }

  std::mutex DispatchMutex;
  std::mutex Mutex;
  std::condition_variable WorkReady;
  std::condition_variable WorkDone;
  std::vector<std::thread> Workers;
  bool Stopping = false;
  unsigned long long Generation = 0;
  const std::vector<int> *Bounds = nullptr;
  const std::function<void(int, int)> *Body = nullptr;
  std::vector<std::exception_ptr> *Failures = nullptr;
  int NextBlock = 0;
  int Remaining = 0;
};

WorkerPool &Pool()
{
  static WorkerPool pool;
  return pool;
}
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
  const int threads = std::min(DenoiseThreadCount(), std::max(1, count / std::max(1, minimumPerThread)));
  if (threads <= 1 || insideBlock)
  {
    body(0, count);
    return;
  }

  // One block per thread; a busy pool or a pool that cannot start its threads means a serial run.
  std::vector<int> bounds(threads + 1);
  for (int t = 0; t <= threads; ++t)
  {
    bounds[t] = static_cast<int>(static_cast<long long>(count) * t / threads);
  }
  if (!Pool().Run(bounds, body))
  {
    body(0, count);
  }
}
