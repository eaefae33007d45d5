#pragma once

#include <string>
#include <vector>

// A program run as a command, as a lab's script runs it.
struct ProgramRun
{
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

// Runs program with the arguments, its standard output and error kept in files of `folder` for the length of
// the run (standard output is thrown away with discardOutput).
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::string &folder, bool discardOutput = false);
