#pragma once

#include <string>

#include "CropSource.h"
#include "RunRequest.h"

// The batch program's command line, parsed and checked before anything is written.
struct BatchArguments
{
  RunSettings settings;
  std::string regionFile;          // empty: the whole surface
  std::string reportFile;          // empty: no JSON report
  bool pictures = false;           // PNG views of the surfaces next to the report
  bool help = false;
};

// The --help text, with every option and its default.
std::string BatchUsage();

// Parses argv (without the program name in argv[0]'s place being read). False with a message naming the
// offending argument in *error. Reads the denoising parameter file when one is given (a file that cannot be
// read is an argument error).
bool ParseBatchArguments(int argc, const char *const *argv, BatchArguments &arguments, std::string *error);
