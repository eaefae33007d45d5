/*
 * Builds new content in a temporary file beside the target and puts it in place by rename. Both
 * writers create a Temporary, fill it by name or through its descriptor, and end in Finish, which
 * checks, syncs, closes and renames in that order. The Temporary owns the descriptor and the name,
 * so an early return cleans up through its destructor. Failures go through WriteProblem, which
 * words the cause from an errno value or the state of the file system.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
std::string FolderOf(const std::string &path)
{
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "dir/name.stl" -> "dir/name.XXXXXX.part.stl" and the length of the part after the X's.
std::string TemporaryPattern(const std::string &path, int &suffixLength)
{
  const std::string::size_type slash = path.find_last_of('/');
  const std::string::size_type dot = path.find_last_of('.');
  // The dot counts only after the last slash, and not directly after it: "a.b/name" and
  // "dir/.name" have no extension, while "dir/name.stl" gives the suffix ".part.stl" of length 9.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string suffix = std::string(".part") + (hasExtension ? path.substr(dot) : std::string());
  suffixLength = static_cast<int>(suffix.size());
  return stem + ".XXXXXX" + suffix;
}

bool FileSystemFull(const std::string &folder)
{
  struct statvfs fs;
  if (statvfs(folder.c_str(), &fs) != 0)
    return false;
  // A write that failed for room leaves less than a block or two behind.
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 2ULL * fs.f_bsize;
}

std::string WriteProblem(const std::string &path, int error)
{
  const std::string folder = FolderOf(path);
  // The file system is asked even when error is 0, because a format writer may fail without
  // leaving a usable errno.
  if (error == ENOSPC || error == EDQUOT || FileSystemFull(folder))
    return "cannot write " + path + ": no space left on " + folder;
  if (error != 0)
    return "cannot write " + path + ": " + std::strerror(error);
  return "cannot write " + path;
}

// The permissions a file created the usual way gets (0666 less the process's umask); mkostemps makes 0600.
mode_t UsualFileMode()
{
  // umask() can report the mask only by setting it, which would affect other threads meanwhile, so
  // it is read from /proc, with 022 as the fallback. A mask of 022 gives 0666 & ~022 = 0644.
  mode_t mask = 022;
  if (FILE *status = std::fopen("/proc/self/status", "r"))
  {
    char line[256];
    while (std::fgets(line, sizeof line, status))
    {
      unsigned int value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1)
      {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

class Temporary
{
public:
  explicit Temporary(const std::string &target)
  {
    int suffixLength = 0;
    std::string pattern = TemporaryPattern(target, suffixLength);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    this->fd = mkostemps(name.data(), suffixLength, O_CLOEXEC);
    this->error = this->fd < 0 ? errno : 0;
    if (this->fd >= 0)
    {
      this->path = name.data();
      fchmod(this->fd, UsualFileMode());
      struct stat st;
      if (fstat(this->fd, &st) == 0)
      {
        this->device = st.st_dev;
        this->inode = st.st_ino;
      }
    }
  }
  ~Temporary()
  {
    if (this->fd >= 0)
      close(this->fd);
    // After a successful rename kept is true and the temporary name is gone; otherwise the name is
    // removed here. An empty path means creation failed and left nothing to remove.
    if (!this->kept && !this->path.empty())
      unlink(this->path.c_str());
  }
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;

  // The name still leads to the file created here, and that is a regular file.
  bool StillOurs() const
  {
    struct stat st;
    // lstat looks at the name itself, so even a link to the right file fails the regular-file
    // test. Device and inode together identify the file.
    return lstat(this->path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == this->device &&
           st.st_ino == this->inode;
  }

  int fd = -1;
  int error = 0;
  std::string path;
  bool kept = false;

private:
  dev_t device = 0;
  ino_t inode = 0;
};

StepResult Finish(Temporary &temporary, const std::string &path, const FileVerifier &verify)
{
  if (!temporary.StillOurs())
    return StepResult::Failure("cannot write " + path + ": its temporary file " + temporary.path +
                               " was replaced while it was written (a link or another file); nothing was written");
  if (verify)
  {
    const std::string problem = verify(temporary.path);
    if (!problem.empty())
    {
      // A failed verification can be the result of a full disk, so that cause replaces the
      // verifier's own words.
      const std::string full = WriteProblem(path, 0);
      return StepResult::Failure(full.find("no space left") != std::string::npos ? full
                                                                                  : full + ": " + problem);
    }
  }
  if (fsync(temporary.fd) != 0)
    return StepResult::Failure(WriteProblem(path, errno));
  if (close(temporary.fd) != 0)
  {
    // Linux releases the descriptor even when close reports an error, so -1 keeps the destructor
    // from closing a number that another thread may have been given.
    temporary.fd = -1;
    return StepResult::Failure(WriteProblem(path, errno));
  }
  temporary.fd = -1;
  if (std::rename(temporary.path.c_str(), path.c_str()) != 0)
    return StepResult::Failure(WriteProblem(path, errno));
  temporary.kept = true;
  return StepResult::Success();
}
} // namespace

StepResult WriteFileAtomically(const std::string &path, const FileFiller &fill, const FileVerifier &verify)
{
  Temporary temporary(path);
  if (temporary.fd < 0)
    return StepResult::Failure(WriteProblem(path, temporary.error));
  bool filled = false;
  // Clearing errno keeps an ENOSPC left by an earlier call from being blamed for this failure.
  errno = 0;
  try
  {
    filled = fill(temporary.path);
  }
  catch (...)
  {
    filled = false;
  }
  if (!filled)
  {
    // A writer that ran out of room says so only through errno (and may have removed its file already).
    const int error = errno == ENOSPC || errno == EDQUOT ? errno : 0;
    return StepResult::Failure(WriteProblem(path, error));
  }
  return Finish(temporary, path, verify);
}

StepResult WriteBytesAtomically(const std::string &path, const std::string &bytes)
{
  Temporary temporary(path);
  if (temporary.fd < 0)
    return StepResult::Failure(WriteProblem(path, temporary.error));
  std::size_t written = 0;
  // write may take fewer bytes than asked: if 4 of 10 go through, the next pass offers the
  // remaining 6 from offset 4. Empty input skips the loop and gives an empty file.
  while (written < bytes.size())
  {
    const ssize_t n = write(temporary.fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    // A return of 0 sets no errno, so it is reported as lack of room instead of being retried for
    // ever.
    if (n <= 0)
      return StepResult::Failure(WriteProblem(path, n < 0 ? errno : ENOSPC));
    written += static_cast<std::size_t>(n);
  }
  return Finish(temporary, path, nullptr);
}

std::string BinaryStlSizeProblem(const std::string &path)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return "it cannot be read back";
  unsigned char header[84];
  ssize_t got = 0;
  while (got < 84)
  {
    const ssize_t n = read(fd, header + got, 84 - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += n;
  }
  struct stat st;
  const bool sized = fstat(fd, &st) == 0;
  close(fd);
  if (got < 84 || !sized)
    return "it is cut short (" + std::to_string(sized ? static_cast<long long>(st.st_size) : 0LL) +
           " bytes, not even a header)";
  // The count is little-endian in bytes 80 to 83; shifts give the same value on any host.
  const std::uint32_t count = static_cast<std::uint32_t>(header[80]) | static_cast<std::uint32_t>(header[81]) << 8 |
                              static_cast<std::uint32_t>(header[82]) << 16 |
                              static_cast<std::uint32_t>(header[83]) << 24;
  // The sum is 64-bit because 50 times a 32-bit count can exceed 32 bits. For example, 12
  // triangles take 84 + 600 = 684 bytes.
  const long long expected = 84LL + 50LL * count;
  if (static_cast<long long>(st.st_size) != expected)
    return "it holds " + std::to_string(static_cast<long long>(st.st_size)) + " bytes where its " +
           std::to_string(count) + " triangles take " + std::to_string(expected);
  return std::string();
}
