#pragma once

#include <string>

#include <sys/types.h>

// An X display for rendering where there is none: when DISPLAY is not set, starts Xvfb on a free display number
// (as the tests do), points DISPLAY at it, and stops it when it goes. Where DISPLAY is set, nothing is started.
class VirtualDisplay
{
public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay &) = delete;
  VirtualDisplay &operator=(const VirtualDisplay &) = delete;

  // Whether a display is there to render on; otherwise Problem() says why not.
  bool Available() const { return this->problem.empty(); }
  const std::string &Problem() const { return this->problem; }

private:
  pid_t server = -1;
  std::string problem;
};
