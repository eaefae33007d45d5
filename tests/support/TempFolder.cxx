/*
 * Claims a numbered folder on construction and deletes its tree on destruction.
 */
#include "TempFolder.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

TempFolder::TempFolder(const std::string &hint)
{
  static std::atomic<int> counter{0};
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path();
  for (;;)
  {
    const fs::path candidate =
      base / (hint + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    std::error_code ec;
    // False for a name that already exists, so a leftover folder is never reused: the next number
    // is tried.
    if (fs::create_directory(candidate, ec))
    {
      this->path = candidate.string();
      return;
    }
  }
}

TempFolder::~TempFolder()
{
  std::error_code ec;
  std::filesystem::remove_all(this->path, ec);
}
