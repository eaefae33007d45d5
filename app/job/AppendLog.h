#pragma once

#include <functional>
#include <string>

// The one way messages reach the log: the front end installs a sink (the dialog's panes, or standard output).
// AppendLog may be called from any thread; the sink decides how the message reaches its destination and must
// keep the order of the calls.
using LogSink = std::function<void(const std::string &message)>;

// Installs the sink; an empty sink restores the default, which writes each message and a line break to
// standard output.
void SetLogSink(LogSink sink);

// Appends one UTF-8 message (a line break follows it in the log).
void AppendLog(const std::string &message);

// printf-style formatting into a message of at most 255 characters, as the log's messages are.
std::string FormatLogMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
