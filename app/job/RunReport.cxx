/*
 * Measures finished STL files and turns a run's outcome into a report, as JSON for programs and as
 * text lines for people. The caller measures the files first and hands the figures to both report
 * functions, which only format what they are given and read no mesh themselves. The JSON is put
 * together by hand: small helpers escape strings, format numbers and walk each step's parameter
 * table, so a field added to such a table appears in the report without a change here.
 */
#include "RunReport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <utility>

#include <sys/resource.h>

#include <vtkCellArray.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>

#include "RunRequest.h"

namespace
{
// The length of the well-formed UTF-8 sequence starting at text[i], or 0 when the byte there does not start one.
std::size_t Utf8Sequence(const std::string &text, std::size_t i)
{
  // The lead byte fixes the length and the lowest code that needs that length. 0xC0 and 0xC1 could
  // only start overlong forms, and lead bytes above 0xF4 would pass 0x10FFFF, so they give 0, as
  // does a stray continuation byte.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned int lowest = 0;
  if (c >= 0xC2 && c <= 0xDF)
    length = 2, lowest = 0x80;
  else if (c >= 0xE0 && c <= 0xEF)
    length = 3, lowest = 0x800;
  else if (c >= 0xF0 && c <= 0xF4)
    length = 4, lowest = 0x10000;
  else
    return 0;
  if (i + length > text.size())
    return 0;
  // The mask drops the length bits of the lead byte. For C3 A9 it is 0xFF >> 3 = 0x1F, so code
  // starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
  unsigned int code = c & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k)
  {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Rejects overlong forms, such as E0 80 80, which decodes to 0 although three bytes start at
  // 0x800. Encoded surrogates are refused too, so their bytes are escaped one by one in Json.
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

// A JSON string. Paths are bytes on Linux and need not be UTF-8: a byte that is not part of well-formed UTF-8 is
// written as the escaped surrogate \udcXX (XX the byte), as Python's "surrogateescape" reads such names, so that
// the file stays valid JSON and the path's bytes can be recovered exactly.
std::string Json(const std::string &text)
{
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i)
  {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80)
    {
      const std::size_t length = Utf8Sequence(text, i);
      if (length == 0)
      {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
        out += escaped;
      }
      else
      {
        out.append(text, i, length);
        // The loop's own ++i steps over the last byte of the sequence.
        i += length - 1;
      }
      continue;
    }
    if (c == '"' || c == '\\')
      out += '\\', out += static_cast<char>(c);
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20)
    {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    }
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string Number(double value)
{
  // JSON has no NaN or infinity, so these become null. Other values keep six significant digits:
  // 1234.5678 is written as 1234.57.
  if (!std::isfinite(value))
    return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

const char *Bool(bool value)
{
  return value ? "true" : "false";
}

// A step's parameters as JSON members ("key": value), from the step's declaration.
template <typename Parameters>
std::string Members(const Parameters &parameters)
{
  std::string out;
  for (const ParameterField<Parameters> &field : Parameters::Fields())
  {
    out += (out.empty() ? "" : ", ") + Json(field.key) + ": ";
    // Choices are tested before the type, so a field that has them is written as its text whatever
    // its type is.
    auto value = [&](int i) {
      if (field.choices)
        return Json(field.Text(parameters, i));
      if (field.type == ParameterType::Flag)
        return std::string(Bool(field.get(parameters, i) != 0));
      return Number(field.get(parameters, i));
    };
    // A single value is written bare and several as an array, so changing a field's count changes
    // the shape that readers of the JSON see.
    if (field.count == 1)
      out += value(0);
    else
    {
      out += "[";
      for (int i = 0; i < field.count; ++i)
        out += (i ? ", " : "") + value(i);
      out += "]";
    }
  }
  return out;
}
} // namespace

MeshFigures MeasureStlFile(const std::string &path)
{
  MeshFigures m;
  m.path = path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec))
    return m;
  auto reader = vtkSmartPointer<vtkSTLReader>::New();
  reader->SetFileName(path.c_str());
  // STL stores each triangle with its own three corners. Merging equal positions gives neighbours
  // the same point ids; without it no edge would find its reverse and a closed mesh would count as
  // open.
  reader->MergingOn();
  reader->Update();
  vtkPolyData *mesh = reader->GetOutput();
  if (!mesh || reader->GetErrorCode() != 0)
    return m;
  m.exists = true;
  m.triangles = mesh->GetNumberOfPolys();
  m.vertices = mesh->GetNumberOfPoints();
  // An empty mesh keeps the zero bounds, because VTK gives inverted ones (1 to -1) when there are
  // no points.
  if (m.vertices > 0)
    mesh->GetBounds(m.bounds);

  // Directed edge uses, and the enclosed volume by the divergence theorem.
  std::map<std::pair<vtkIdType, vtkIdType>, int> uses;
  double volume = 0.0;
  vtkCellArray *polys = mesh->GetPolys();
  vtkIdType n;
  const vtkIdType *ids;
  for (polys->InitTraversal(); polys->GetNextCell(n, ids);)
  {
    // Each face adds its edges in its own winding order, and the modulo closes the loop: 5, 6, 7
    // gives (5,6), (6,7) and (7,5).
    for (vtkIdType k = 0; k < n; ++k)
      ++uses[{ids[k], ids[(k + 1) % n]}];
    if (n == 3)
    {
      double a[3], b[3], c[3];
      mesh->GetPoint(ids[0], a);
      mesh->GetPoint(ids[1], b);
      mesh->GetPoint(ids[2], c);
      // Signed volume of the tetrahedron between the origin and this triangle, a . (b x c) / 6:
      // the corners (1,0,0), (0,1,0), (0,0,1) add 1/6. Over a closed, evenly oriented mesh the
      // parts outside cancel out; for an open one the sum depends on where the origin lies.
      volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                 a[2] * (b[0] * c[1] - b[1] * c[0])) /
                6.0;
    }
  }
  m.volume = volume;
  bool closed = m.triangles > 0, oriented = m.triangles > 0;
  for (const auto &use : uses)
  {
    // Looks up the same edge walked the other way. A tetrahedron with all faces outward has 12
    // directed edges, each used once and each with its reverse, so both flags stay true. A lone
    // triangle has no reverses, which clears closed but leaves oriented as it is.
    const auto reverse = uses.find({use.first.second, use.first.first});
    const int back = reverse == uses.end() ? 0 : reverse->second;
    if (back == 0)
      closed = false;
    if (use.second != 1 || back > 1)
      oriented = false;
  }
  m.closed = closed;
  m.consistentlyOriented = oriented;
  return m;
}

double PeakMemoryMiB()
{
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0)
    return 0.0;
  return usage.ru_maxrss / 1024.0;  // kibibytes on Linux
}

std::string RunReportJson(const RunRequest &request, const RunOutcome &outcome, const std::vector<MeshFigures> &files,
                          double peakMemory)
{
  const RunSettings &s = request.Settings();
  std::ostringstream out;
  // Members end with their own comma except earlier_outputs, which closes the object, so a new
  // member has to go before that one.
  out << "{\n";
  out << "  \"folder\": " << Json(s.dicomFolder) << ",\n";
  out << "  \"slices\": [" << s.firstSlice << ", " << s.lastSlice << "],\n";
  out << "  \"slice_files\": " << request.Slices().size() << ",\n";
  out << "  \"kind\": " << Json(s.kind == ScanKind::Stone ? "stone" : "impression") << ",\n";
  out << "  \"purpose\": " << Json(s.guidePurpose ? "guide" : "modeling") << ",\n";
  out << "  \"method_used\": " << request.Method() << ",\n";
  out << "  \"segmentation\": {" << Members(s.segmentation) << "},\n";
  out << "  \"surface_preparation\": {" << Members(s.surface) << "},\n";
  out << "  \"remeshing\": {" << Members(s.remesh) << "},\n";
  out << "  \"denoising\": {" << Members(s.denoising) << "},\n";
  out << "  \"status\": " << Json(outcome.succeeded ? "succeeded" : "failed") << ",\n";
  out << "  \"failure\": " << (outcome.failure.empty() ? std::string("null") : Json(outcome.failure)) << ",\n";
  out << "  \"notes\": [";
  for (size_t i = 0; i < outcome.notes.size(); ++i)
    out << (i ? ", " : "") << Json(outcome.notes[i]);
  out << "],\n";
  out << "  \"steps\": [";
  for (size_t i = 0; i < outcome.steps.size(); ++i)
    out << (i ? ", " : "") << "{\"step\": " << Json(outcome.steps[i].name)
        << ", \"seconds\": " << Number(outcome.steps[i].seconds)
        << ", \"peak_memory_mib\": " << Number(outcome.steps[i].peakMemoryMiB) << "}";
  out << "],\n";
  out << "  \"peak_memory_mib\": " << Number(peakMemory) << ",\n";
  // How far the denoise step moved the surface: its vertices against the remeshed surface, outward positive.
  const SurfaceDisplacement &d = outcome.denoiseDisplacement;
  // null tells a reader that nothing was measured, which zeros would not.
  if (d.measured)
    out << "  \"denoise_displacement_mm\": {\"mean_absolute\": " << Number(d.meanAbsolute)
        << ", \"signed_mean\": " << Number(d.signedMean) << ", \"largest\": " << Number(d.largest)
        << ", \"vertices\": " << d.vertices << "},\n";
  else
    out << "  \"denoise_displacement_mm\": null,\n";
  out << "  \"pictures\": [";
  for (size_t i = 0; i < outcome.pictures.size(); ++i)
    out << (i ? ", " : "") << Json(outcome.pictures[i]);
  out << "],\n";
  if (!outcome.picturesNote.empty())
    out << "  \"pictures_note\": " << Json(outcome.picturesNote) << ",\n";
  out << "  \"outputs\": [";
  for (size_t i = 0; i < files.size(); ++i)
  {
    const MeshFigures &m = files[i];
    out << (i ? "," : "") << "\n    {\"path\": " << Json(m.path) << ", \"exists\": " << Bool(m.exists)
        << ", \"triangles\": " << m.triangles << ", \"vertices\": " << m.vertices << ", \"closed\": " << Bool(m.closed)
        << ", \"consistently_oriented\": " << Bool(m.consistentlyOriented) << ", \"volume_mm3\": " << Number(m.volume)
        << ", \"bounds\": [" << Number(m.bounds[0]) << ", " << Number(m.bounds[1]) << ", " << Number(m.bounds[2])
        << ", " << Number(m.bounds[3]) << ", " << Number(m.bounds[4]) << ", " << Number(m.bounds[5]) << "]}";
  }
  out << "\n  ],\n";
  // Files an earlier run left that this run did not write (kept as they were; not this run's outputs).
  out << "  \"earlier_outputs\": [";
  for (size_t i = 0; i < outcome.earlierFiles.size(); ++i)
    out << (i ? ", " : "") << "{\"path\": " << Json(outcome.earlierFiles[i].path)
        << ", \"modified\": " << Json(outcome.earlierFiles[i].modified) << "}";
  out << "]\n}\n";
  return out.str();
}

std::vector<std::string> RunReportText(const RunOutcome &outcome, const std::vector<MeshFigures> &files,
                                       double peakMemory)
{
  std::vector<std::string> lines;
  // The buffer is reused for the formatted lines; push_back copies it into a string before the
  // next one overwrites it.
  char line[512];
  lines.push_back(outcome.succeeded ? "Run succeeded." : "Run failed: " + outcome.failure);
  for (const std::string &note : outcome.notes)
    lines.push_back("  Note: " + note);
  for (const RunOutcome::Step &step : outcome.steps)
  {
    std::snprintf(line, sizeof line, "  %-16s %8.2f s   peak so far %8.1f MiB", step.name.c_str(), step.seconds,
                  step.peakMemoryMiB);
    lines.push_back(line);
  }
  std::snprintf(line, sizeof line, "  peak memory      %8.1f MiB", peakMemory);
  lines.push_back(line);
  if (outcome.denoiseDisplacement.measured)
  {
    std::snprintf(line, sizeof line, "  denoise moved the surface by %.3f mm on average (signed %+.3f mm, largest "
                  "%.3f mm)", outcome.denoiseDisplacement.meanAbsolute, outcome.denoiseDisplacement.signedMean,
                  outcome.denoiseDisplacement.largest);
    lines.push_back(line);
  }
  for (const MeshFigures &m : files)
  {
    // The default figures of such a file would read as an empty, open mesh, so only its absence is
    // said.
    if (!m.exists)
    {
      lines.push_back("  " + m.path + ": not written");
      continue;
    }
    std::snprintf(line, sizeof line,
                  "  %s: %lld triangles, %lld vertices, %s, %s, volume %.1f mm3, box [%.2f %.2f] [%.2f %.2f] "
                  "[%.2f %.2f]",
                  m.path.c_str(), m.triangles, m.vertices, m.closed ? "closed" : "open",
                  m.consistentlyOriented ? "consistently oriented" : "NOT consistently oriented", m.volume,
                  m.bounds[0], m.bounds[1], m.bounds[2], m.bounds[3], m.bounds[4], m.bounds[5]);
    lines.push_back(line);
  }
  for (const RunOutcome::EarlierFile &file : outcome.earlierFiles)
    lines.push_back("  " + file.path + ": left from an earlier run (written " + file.modified + "), not this run's");
  return lines;
}
