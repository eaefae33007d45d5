/*
 * Turns fuzz bytes into a file that path-based readers can open. Each call overwrites the earlier
 * input of the same extension, and a failed folder creation, open or write aborts the process.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace
{
struct ScratchFolder
{
  ScratchFolder()
  {
    // mkdtemp writes the chosen name into this array, so it must be writable.
    char pattern[] = "/tmp/castrel-fuzz-XXXXXX";
    if (mkdtemp(pattern))
      this->path = pattern;
    else
      std::abort();
  }
  ~ScratchFolder()
  {
    std::error_code ec;
    std::filesystem::remove_all(this->path, ec);
  }
  std::string path;
};
} // namespace

const std::string &FuzzFolder()
{
  static ScratchFolder folder;
  return folder.path;
}

std::string WriteFuzzInput(const std::uint8_t *data, std::size_t size, const std::string &extension)
{
  const std::string path = FuzzFolder() + "/input" + extension;
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size)
    std::abort();
  std::fclose(file);
  return path;
}

void SilenceConsole()
{
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0)
  {
    // Only descriptor 1 is redirected; standard error stays as it is.
    dup2(null, 1);
    close(null);
  }
}
