#include "SliceStaging.h"

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "RunRequest.h"

namespace fs = std::filesystem;

namespace
{
fs::path Utf8Path(const std::string &path)
{
  return fs::u8path(path);
}

std::vector<std::string> ReadManifest(const std::string &stagingFolder)
{
  std::vector<std::string> names;
  std::ifstream in(Utf8Path(stagingFolder + "/" + kStagingManifest));
  std::string line;
  while (std::getline(in, line))
    // Only plain slice file names: a list edited by hand can never reach outside the folder.
    if (!line.empty() && line.find('/') == std::string::npos && line != "." && line != ".." &&
        fs::path(line).extension() == ".dcm")
      names.push_back(line);
  return names;
}
} // namespace

const char *const kStagingManifest = ".castrel-staged";

int RemoveSliceCopies(const std::string &stagingFolder)
{
  int removed = 0;
  for (const std::string &name : ReadManifest(stagingFolder))
  {
    std::error_code ec;
    if (fs::remove(Utf8Path(stagingFolder + "/" + name), ec))
      ++removed;
  }
  std::error_code ec;
  fs::remove(Utf8Path(stagingFolder + "/" + kStagingManifest), ec);
  return removed;
}

std::vector<std::string> ForeignSliceFiles(const std::string &stagingFolder)
{
  std::vector<std::string> foreign;
  const std::vector<std::string> ours = ReadManifest(stagingFolder);
  std::error_code ec;
  fs::directory_iterator it(Utf8Path(stagingFolder), ec);
  if (ec)
    return foreign;
  for (const fs::directory_entry &entry : it)
  {
    const std::string name = entry.path().filename().u8string();
    if (entry.path().extension() == ".dcm" && std::find(ours.begin(), ours.end(), name) == ours.end())
      foreign.push_back(name);
  }
  std::sort(foreign.begin(), foreign.end());
  return foreign;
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
    {
      std::ofstream manifest(Utf8Path(request.StagingFolder() + "/" + kStagingManifest), std::ios::app);
      manifest << name.substr(1) << '\n';
      manifest.close();
      copied = fs::copy_file(source, target, fs::copy_options::none, ec);
    }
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
  RemoveSliceCopies(request.StagingFolder());
}

bool FolderWritable(const std::string &path)
{
  const fs::path probe = Utf8Path(path + "/.castrel-write-test");
  {
    std::ofstream out(probe, std::ios::trunc);
    if (!out)
      return false;
  }
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}
