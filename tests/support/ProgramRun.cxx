/*
 * Runs a program in a forked child whose output goes to files, waits for it to end, then reads
 * those files back and removes them. The file names are fixed, so runs that overlap need different
 * folders.
 */
#include "ProgramRun.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string ReadAndRemove(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::remove(path.c_str());
  return text;
}
} // namespace

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::string &folder, bool discardOutput)
{
  const std::string outPath = discardOutput ? std::string("/dev/null") : folder + "/.program-out";
  const std::string errPath = folder + "/.program-err";
  const pid_t child = fork();
  if (child == 0)
  {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), program);
    // The pointers refer into words, which must stay unchanged until execv; the list has to end
    // with a null pointer.
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails.
    _exit(127);
  }
  ProgramRun r;
  int status = 0;
  waitpid(child, &status, 0);
  // A program ended by signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = ReadAndRemove(errPath);
  if (!discardOutput)
    r.out = ReadAndRemove(outPath);
  return r;
}
