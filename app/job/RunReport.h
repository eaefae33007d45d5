#pragma once

#include <string>
#include <vector>

#include "RunPipeline.h"

class RunRequest;

// Figures of one output file, as a lab checks them.
struct MeshFigures
{
  std::string path;
  bool exists = false;
  long long triangles = 0;
  long long vertices = 0;            // distinct positions
  bool closed = false;               // every edge has two faces
  bool consistentlyOriented = false; // every edge is used once in each direction
  double volume = 0.0;               // enclosed (signed) volume in cubic millimetres; positive = faces outward
  double bounds[6] = {0, 0, 0, 0, 0, 0};
};

// Reads an STL file and measures it (an absent or unreadable file gives exists = false).
MeshFigures MeasureStlFile(const std::string &path);

// The process's peak resident memory so far, in mebibytes.
double PeakMemoryMiB();

// The report of a run: its settings, outcome, the time of each step, peak memory, the figures of each file this
// run wrote (`files`, measured by the caller) and the files an earlier run left (outcome.earlierFiles). As JSON
// (for automation) and as text lines (for people).
std::string RunReportJson(const RunRequest &request, const RunOutcome &outcome,
                          const std::vector<MeshFigures> &files, double peakMemoryMiB);
std::vector<std::string> RunReportText(const RunOutcome &outcome, const std::vector<MeshFigures> &files,
                                       double peakMemoryMiB);
