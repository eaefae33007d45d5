#pragma once

#include <functional>
#include <locale>
#include <sstream>
#include <string>

// The console of the program: the processing steps' progress and diagnostic texts. Each text goes to standard
// output or standard error exactly as written (and flushed, so a pipe or a log file sees it at once), and then
// to the listener a front end may install (the dialog keeps the last problem to explain a failed step; the
// batch program reports progress). Callable from any thread; texts are delivered whole and in call order.
enum class ConsoleStream
{
  Out,
  Error
};

using ConsoleListener = std::function<void(ConsoleStream stream, const std::string &text)>;

// Installs the front end's listener (an empty one removes it).
void SetConsoleListener(ConsoleListener listener);

// Further listeners, for the length of a task (a run collecting the causes of failed steps). Returns an id for
// RemoveConsoleListener.
int AddConsoleListener(ConsoleListener listener);
void RemoveConsoleListener(int id);

// Whether standard output and error are written at all (the default). A front end that prints its own
// output (the batch program's --quiet) may turn them off; the listener still gets every text.
void SetConsoleEcho(bool echo);

void ConsoleWrite(ConsoleStream stream, const std::string &text);

// printf-style, to standard output and to standard error. Numbers are written as the C library's current
// locale says; the programs keep it at "C".
void ConsolePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleErrorf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Stream-style: collects what is written to it and hands it to the console when it goes, e.g.
//   ConsoleOut() << "Remesh : " << value << "\n";
// Numbers use the "C" format whatever the program's locale.
class ConsoleText
{
public:
  explicit ConsoleText(ConsoleStream stream) : stream(stream) { this->text.imbue(std::locale::classic()); }
  ConsoleText(const ConsoleText &) = delete;
  ConsoleText &operator=(const ConsoleText &) = delete;
  ~ConsoleText() { ConsoleWrite(this->stream, this->text.str()); }

  template <typename T>
  ConsoleText &operator<<(const T &value)
  {
    this->text << value;
    return *this;
  }
  // Manipulators such as std::endl: a line break.
  ConsoleText &operator<<(std::ostream &(*manipulator)(std::ostream &))
  {
    manipulator(this->text);
    return *this;
  }

private:
  ConsoleStream stream;
  std::ostringstream text;
};

inline ConsoleText ConsoleOut()
{
  return ConsoleText(ConsoleStream::Out);
}
inline ConsoleText ConsoleErr()
{
  return ConsoleText(ConsoleStream::Error);
}

// Progress inside a long step (reading the slices, the clustering loops, the denoising iterations): the step's
// name, a fraction from 0 to 1 (below 0 when unknown) and a short detail. Goes to the progress listener a
// front end installs, and nowhere else: the console texts stay as they are.
using ProgressListener = std::function<void(const std::string &step, double fraction, const std::string &detail)>;
void SetProgressListener(ProgressListener listener);
void ReportProgress(const std::string &step, double fraction, const std::string &detail = std::string());
