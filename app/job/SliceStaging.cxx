#include "SliceStaging.h"

#include <cstdio>
#include <filesystem>

#include "RunRequest.h"

namespace fs = std::filesystem;

namespace
{
fs::path Utf8Path(const std::string &path)
{
  return fs::u8path(path);
}
} // namespace

std::string SliceFileName(int slice)
{
  char name[32];
  std::snprintf(name, sizeof name, "/%04d.dcm", slice);
  return name;
}

int RemoveSliceCopies(const std::string &stagingFolder)
{
  std::error_code ec;
  fs::directory_iterator it(Utf8Path(stagingFolder), ec);
  if (ec)
    return 0;
  int removed = 0;
  for (const fs::directory_entry &entry : it)
  {
    if (entry.path().extension() == ".dcm" && entry.is_regular_file(ec) && fs::remove(entry.path(), ec))
      ++removed;
  }
  return removed;
}

int StageSlices(const RunRequest &request, bool countExistingTargets)
{
  int found = 0;
  const RunSettings &s = request.Settings();
  for (long long n = s.firstSlice; n <= s.lastSlice; ++n)
  {
    const std::string name = SliceFileName(static_cast<int>(n));
    const fs::path source = Utf8Path(s.dicomFolder + name);
    const fs::path target = Utf8Path(request.StagingFolder() + name);
    std::error_code ec;
    const bool targetExisted = fs::exists(target, ec);
    bool copied = false;
    if (!targetExisted && fs::is_regular_file(source, ec))
      copied = fs::copy_file(source, target, fs::copy_options::none, ec);
    if (copied || (countExistingTargets && targetExisted))
      ++found;
  }
  return found;
}

bool FolderExists(const std::string &path)
{
  std::error_code ec;
  return fs::is_directory(Utf8Path(path), ec);
}

void CreateFolder(const std::string &path)
{
  std::error_code ec;
  fs::create_directory(Utf8Path(path), ec);
}

void RemoveFolderIfEmpty(const std::string &path)
{
  std::error_code ec;
  if (fs::is_directory(Utf8Path(path), ec) && fs::is_empty(Utf8Path(path), ec))
    fs::remove(Utf8Path(path), ec);
}

void CreateOutputFolders(const RunRequest &request)
{
  CreateFolder(request.Settings().dicomFolder + "/Sequence");
  CreateFolder(request.SequenceFolder());
  CreateFolder(request.CropFolder());
  CreateFolder(request.RemeshFolder());
  CreateFolder(request.DenoiseFolder());
}

void RemoveStagedSlices(const RunRequest &request)
{
  for (long long n = request.Settings().firstSlice; n <= request.Settings().lastSlice; ++n)
  {
    std::error_code ec;
    fs::remove(Utf8Path(request.StagingFolder() + SliceFileName(static_cast<int>(n))), ec);
  }
}
