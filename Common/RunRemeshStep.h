#ifndef RunRemeshStep_h
#define RunRemeshStep_h

#include <string>

// Remeshes the surface in inputFile into outputFolder (two STL files, see the .cxx). Returns true when both
// files were written; false (after a clear message on standard error/output) when nothing usable was read,
// the goal is 0, or a file could not be written.
bool RunRemeshStep(const std::string &outputFolder, const std::string &inputFile, int subsamplingThreshold);

#endif
