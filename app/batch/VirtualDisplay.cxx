#include "VirtualDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool Exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The process id an X server's lock file names, or -1.
pid_t LockOwner(const std::string &lock)
{
  std::ifstream in(lock);
  long pid = -1;
  if (!(in >> pid))
    return -1;
  return static_cast<pid_t>(pid);
}

std::string FindXvfb()
{
  const char *path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  folders += ":/usr/bin";
  std::size_t start = 0;
  while (start <= folders.size())
  {
    const std::size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty() && access((folder + "/Xvfb").c_str(), X_OK) == 0)
      return folder + "/Xvfb";
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return std::string();
}
} // namespace

VirtualDisplay::VirtualDisplay()
{
  const char *display = std::getenv("DISPLAY");
  if (display && *display)
    return;
  const std::string xvfb = FindXvfb();
  if (xvfb.empty())
  {
    this->problem = "no display is available (DISPLAY is not set) and Xvfb is not installed (Debian package xvfb)";
    return;
  }
  for (int number = 90; number < 190; ++number)
  {
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (Exists(lock) || Exists(socket))
      continue;
    const std::string name = ":" + std::to_string(number);
    const pid_t child = fork();
    if (child == 0)
    {
      const int quiet = open("/dev/null", O_RDWR);
      dup2(quiet, 0);
      dup2(quiet, 1);
      dup2(quiet, 2);
      // -noreset: the server stays up between clients (a server that resets when its last client goes refuses
      // the next one for a moment).
      execl(xvfb.c_str(), "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
            static_cast<char *>(nullptr));
      _exit(127);
    }
    if (child < 0)
      break;
    // The server is ready when its socket is there; one that ends at once lost the number to another.
    for (int wait = 0; wait < 100; ++wait)
    {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child)
        break;
      // The display is ours when its socket is there and its lock names our server (another program may have
      // taken the number first).
      if (Exists(socket) && LockOwner(lock) == child)
      {
        this->server = child;
        setenv("DISPLAY", name.c_str(), 1);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  this->problem = "no display is available (DISPLAY is not set) and Xvfb could not be started";
}

VirtualDisplay::~VirtualDisplay()
{
  if (this->server <= 0)
    return;
  kill(this->server, SIGTERM);
  waitpid(this->server, nullptr, 0);
  unsetenv("DISPLAY");
}
