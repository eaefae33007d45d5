#include "SliceStaging.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RunRequest.h"

namespace fs = std::filesystem;

namespace
{
// Paths are bytes on Linux, taken as they are (a folder name need not be UTF-8).
fs::path PathOf(const std::string &path)
{
  return fs::path(path);
}

std::vector<std::string> ReadManifest(const std::string &stagingFolder)
{
  std::vector<std::string> names;
  std::ifstream in(PathOf(stagingFolder + "/" + kStagingManifest));
  std::string line;
  while (std::getline(in, line))
    // Only plain slice file names: a list edited by hand can never reach outside the folder.
    if (!line.empty() && line.find('/') == std::string::npos && line != "." && line != ".." &&
        fs::path(line).extension() == ".dcm")
      names.push_back(line);
  return names;
}
// Why a copy could not be written; "no space left on <folder>" when the file system is full.
std::string WriteProblem(const std::string &path, int error)
{
  const std::string folder = path.substr(0, path.find_last_of('/'));
  if (error == ENOSPC || error == EDQUOT)
    return "cannot write " + path + ": no space left on " + folder;
  return "cannot write " + path + ": " + std::strerror(error);
}

bool WriteAll(int fd, const char *data, std::size_t size, int &error)
{
  while (size > 0)
  {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Appends a line to the staging list; the list is never reached through a link.
std::string AppendLine(const std::string &path, const std::string &line)
{
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return WriteProblem(path, errno);
  const std::string text = line + "\n";
  int error = 0;
  const bool written = WriteAll(fd, text.data(), text.size(), error);
  close(fd);
  return written ? std::string() : WriteProblem(path, error);
}

// Copies source to a new file target (never over an existing file or through a link), every byte checked; a copy
// that cannot be completed is removed.
std::string CopyExclusively(const std::string &source, const std::string &target)
{
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return "cannot read " + source + ": " + std::strerror(errno);
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0)
  {
    const int error = errno;
    close(in);
    return WriteProblem(target, error);
  }
  std::vector<char> buffer(1 << 20);
  int error = 0;
  bool ok = true;
  for (;;)
  {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
    {
      close(in);
      close(out);
      unlink(target.c_str());
      return "cannot read " + source + ": " + std::strerror(errno);
    }
    if (n == 0)
      break;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n), error))
    {
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0 && ok)
  {
    ok = false;
    error = errno;
  }
  if (!ok)
  {
    unlink(target.c_str());
    return WriteProblem(target, error);
  }
  return std::string();
}

// Enters source under the new name target as a second name of the same file (a hard link), when the file system
// allows it: the run only reads its staged slices and removes their names at the end, so a second name serves as a
// copy without reading and writing the series again (2 GB for a billion-voxel scan) or taking disk space. Never
// over an existing name; a source given as a link is followed to its file. False when no link could be made
// (another file system, one without hard links, a file the user may not link): the caller copies instead.
bool LinkExclusively(const std::string &source, const std::string &target)
{
  return linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}
} // namespace

const char *const kStagingManifest = ".castrel-staged";

int RemoveSliceCopies(const std::string &stagingFolder)
{
  int removed = 0;
  for (const std::string &name : ReadManifest(stagingFolder))
  {
    std::error_code ec;
    if (fs::remove(PathOf(stagingFolder + "/" + name), ec))
      ++removed;
  }
  std::error_code ec;
  fs::remove(PathOf(stagingFolder + "/" + kStagingManifest), ec);
  return removed;
}

std::vector<std::string> ForeignSliceFiles(const std::string &stagingFolder)
{
  std::vector<std::string> foreign;
  const std::vector<std::string> ours = ReadManifest(stagingFolder);
  std::error_code ec;
  fs::directory_iterator it(PathOf(stagingFolder), ec);
  if (ec)
    return foreign;
  for (const fs::directory_entry &entry : it)
  {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".dcm" && std::find(ours.begin(), ours.end(), name) == ours.end())
      foreign.push_back(name);
  }
  std::sort(foreign.begin(), foreign.end());
  return foreign;
}

int StageSlices(const RunRequest &request, bool countExistingTargets, std::string *error)
{
  int found = 0;
  const RunSettings &s = request.Settings();
  for (long long n = s.firstSlice; n <= s.lastSlice; ++n)
  {
    const std::string name = SliceFileName(static_cast<int>(n));
    const std::string source = s.dicomFolder + name;
    const std::string target = request.StagingFolder() + name;
    struct stat st;
    const bool targetExisted = lstat(target.c_str(), &st) == 0;
    bool copied = false;
    if (!targetExisted && stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    {
      // The copy is entered in the list before it is made, so that an abandoned run's copies are all found.
      std::string problem = AppendLine(request.StagingFolder() + "/" + kStagingManifest, name.substr(1));
      if (problem.empty() && !LinkExclusively(source, target))
        problem = CopyExclusively(source, target);
      if (!problem.empty())
      {
        if (error)
          *error = problem;
        return -1;
      }
      copied = true;
    }
    if (copied || (countExistingTargets && targetExisted))
      ++found;
  }
  return found;
}

std::string LinkedOutputFolder(const std::string &dicomFolder)
{
  for (const std::string &folder : RunRequest::FoldersOf(dicomFolder))
  {
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return folder;
  }
  return std::string();
}

bool FolderExists(const std::string &path)
{
  std::error_code ec;
  return fs::is_directory(PathOf(path), ec);
}

void CreateFolder(const std::string &path)
{
  std::error_code ec;
  fs::create_directory(PathOf(path), ec);
}

void RemoveFolderIfEmpty(const std::string &path)
{
  std::error_code ec;
  if (fs::is_directory(PathOf(path), ec) && fs::is_empty(PathOf(path), ec))
    fs::remove(PathOf(path), ec);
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
  // A probe of a new name, created exclusively: never a file or a link that is already there.
  std::string pattern = path + "/.castrel-write-test.XXXXXX";
  const int fd = mkostemp(&pattern[0], O_CLOEXEC);
  if (fd < 0)
    return false;
  close(fd);
  unlink(pattern.c_str());
  return true;
}
