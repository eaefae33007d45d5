/*
 * Passes log messages to a replaceable sink, or to standard output when none is installed. One
 * lock guards the shared sink while it is swapped or copied, but not while it runs.
 */
#include "AppendLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{
std::mutex sinkLock;
LogSink currentSink;

void WriteToStandardOutput(const std::string &message)
{
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
} // namespace

void SetLogSink(LogSink sink)
{
  std::lock_guard<std::mutex> guard(sinkLock);
  currentSink = std::move(sink);
}

void AppendLog(const std::string &message)
{
  // Called from a copy, outside the lock: a sink that itself logs or installs another sink would
  // otherwise deadlock.
  LogSink sink;
  {
    std::lock_guard<std::mutex> guard(sinkLock);
    sink = currentSink;
  }
  if (sink)
    sink(message);
  else
    WriteToStandardOutput(message);
}

std::string FormatLogMessage(const char *format, ...)
{
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}
