/*
 * Delivers console texts and progress reports to listeners. The printf-style calls format first
 * and then use ConsoleWrite, which under consoleLock serves the standard stream, the front end's
 * listener and then the extra ones in the order they were added. Progress takes a separate path
 * with its own lock.
 */
#include "ConsoleLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{
std::mutex consoleLock;
ConsoleListener listener;
std::vector<std::pair<int, ConsoleListener>> extraListeners;
int nextId = 1;
std::atomic<bool> echo{true};
std::mutex progressLock;
ProgressListener progressListener;

std::string Format(const char *format, va_list args)
{
  va_list copy;
  // The first vsnprintf uses up its argument list, so it gets a copy and args stays fresh for a
  // second pass. Up to 511 characters fit in small; 512 need a large buffer of 513 with the final
  // zero.
  va_copy(copy, args);
  char small[512];
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0)
    return std::string();
  if (static_cast<size_t>(length) < sizeof small)
    return std::string(small, static_cast<size_t>(length));
  std::vector<char> large(static_cast<size_t>(length) + 1);
  std::vsnprintf(large.data(), large.size(), format, args);
  return std::string(large.data(), static_cast<size_t>(length));
}
} // namespace

void SetConsoleListener(ConsoleListener l)
{
  std::lock_guard<std::mutex> guard(consoleLock);
  listener = std::move(l);
}

int AddConsoleListener(ConsoleListener l)
{
  std::lock_guard<std::mutex> guard(consoleLock);
  extraListeners.emplace_back(nextId, std::move(l));
  return nextId++;
}

// Deliveries hold the same lock, so once this returns the removed listener is no longer running.
// An unknown id changes nothing.
void RemoveConsoleListener(int id)
{
  std::lock_guard<std::mutex> guard(consoleLock);
  for (auto it = extraListeners.begin(); it != extraListeners.end(); ++it)
    if (it->first == id)
    {
      extraListeners.erase(it);
      return;
    }
}

void SetConsoleEcho(bool on)
{
  echo.store(on);
}

void ConsoleWrite(ConsoleStream stream, const std::string &text)
{
  if (text.empty())
    return;
  // One lock around both deliveries keeps texts whole and in order on both sides.
  std::lock_guard<std::mutex> guard(consoleLock);
  if (echo.load())
  {
    FILE *file = stream == ConsoleStream::Error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
  }
  // Listeners run with consoleLock held, and the mutex is not recursive: a listener must not write
  // to the console or add or remove listeners.
  if (listener)
    listener(stream, text);
  for (const auto &extra : extraListeners)
    extra.second(stream, text);
}

void ConsolePrintf(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  ConsoleWrite(ConsoleStream::Out, text);
}

void ConsoleErrorf(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  ConsoleWrite(ConsoleStream::Error, text);
}

void SetProgressListener(ProgressListener l)
{
  std::lock_guard<std::mutex> guard(progressLock);
  progressListener = std::move(l);
}

void ReportProgress(const std::string &step, double fraction, const std::string &detail)
{
  // The listener is copied and called outside the lock, so it may itself report progress or
  // install another listener; a call under way can outlast its replacement.
  ProgressListener l;
  {
    std::lock_guard<std::mutex> guard(progressLock);
    l = progressListener;
  }
  if (l)
    l(step, fraction, detail);
}
