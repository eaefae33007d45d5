#include <clocale>
#include <cstdio>

#include <QtWidgets/QApplication>

#include "Castrel.h"

// The crop window renders on the processing thread, so Xlib must be made thread-safe before anything else
// talks to the X server. Declared here rather than included: X11's macros break the geometry headers.
extern "C" int XInitThreads(void);

int main(int argc, char *argv[])
{
  XInitThreads();
  // The steps' console texts reach a pipe or a log file line by line, as they do on a terminal.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication application(argc, argv);
  // Qt sets the C library's locale from the environment; files, logs and the console keep "C" numbers (a
  // decimal point), whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");
  Castrel dialog;
  dialog.show();
  return application.exec();
}
