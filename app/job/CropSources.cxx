/*
 * Supplies the region a run keeps, from the interactive crop window or from a fixed value, and
 * reads and writes the text files that hold such regions. ReadRegionFile parses a polygon and an
 * optional projection into a Loop region; WriteRegionFile emits the same format with a frame line,
 * so its files read back without conversion. The reader touches the caller's region after the last
 * check has passed, so a failed read leaves it as it was.
 */
#include "CropSources.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>

#include <vtkMatrix4x4.h>
#include <vtkPerspectiveTransform.h>
#include <vtkPoints.h>

#include "AtomicFile.h"
#include "CropWindow.h"
#include "ProcessingState.h"
#include "RunObserver.h"
#include "WorkingFrame.h"

CropWindowSource::CropWindowSource(std::function<void(SurfaceContext &)> hook) : beforeLoop(std::move(hook)) {}

CropRegion CropWindowSource::ChooseRegion(SurfaceContext &context, RunObserver &observer)
{
  // Cropping is reported before the hook runs, so scripted input in the hook comes after the state
  // change.
  const CropWindowResult window = OpenCropWindow(context, [&] {
    observer.StateChanged(Cropping);
    if (this->beforeLoop)
      this->beforeLoop(context);
  });
  CropRegion region;
  // Tested first, so that a window that never opened counts as a failure and not as the user
  // closing it.
  if (!window.opened)
  {
    region.kind = CropRegion::Kind::Failed;
    region.failure = "The crop window could not be opened: " + window.cause + ".";
  }
  else if (window.regionChosen)
  {
    region.kind = CropRegion::Kind::Loop;
    region.loop = window.loop;
    region.view = window.view;
  }
  else
  {
    region.kind = CropRegion::Kind::Closed;
  }
  return region;
}

CropRegion FixedCropSource::ChooseRegion(SurfaceContext &, RunObserver &)
{
  // The returned copy shares its points and view with the stored region through their smart
  // pointers, so a caller that edits them changes what the next call returns.
  return this->region;
}

namespace
{
// The farthest a region's point may lie from the working frame's origin, in millimetres (a kilometre).
constexpr double kRegionReach = 1e6;
} // namespace

bool ReadRegionFile(const std::string &path, CropRegion &region, std::string *error)
{
  // Callers may pass a null error; the reason is then dropped and the result is still false.
  auto fail = [&](const std::string &why) {
    if (error)
      *error = why;
    return false;
  };
  // With an error_code a file system error does not throw but counts as no such file. A directory
  // is refused here too.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec))
    return fail("the region file " + path + " cannot be read (no such file)");
  // The braces matter: with parentheses this line would declare a function instead of opening a
  // stream.
  std::ifstream in{std::filesystem::path(path)};
  if (!in)
    return fail("the region file " + path + " cannot be read");
  auto points = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkPerspectiveTransform> view;
  bool namedFrame = false;
  std::string line;
  int number = 0;
  while (std::getline(in, line))
  {
    // Counted before blank and comment lines are skipped, so the number in a message matches the
    // line in an editor.
    ++number;
    if (number > 1000000)
      return fail("the region file " + path + " has more than a million lines");
    std::istringstream words(line);
    // A new stream takes the program's global locale, which may expect a decimal comma; the
    // classic one keeps the point.
    words.imbue(std::locale::classic());
    std::string first;
    if (!(words >> first) || first[0] == '#')
      continue;
    const std::string where = path + ", line " + std::to_string(number);
    if (first == "frame")
    {
      std::string name, rest;
      if (!(words >> name) || (words >> rest))
        return fail(where + ": a frame line names one frame (\"frame " + std::string(kWorkingFrameName) + "\")");
      if (name != kWorkingFrameName)
        return fail(where + ": the frame \"" + name + "\" is not known; the working frame is \"" +
                    kWorkingFrameName + "\"");
      namedFrame = true;
      continue;
    }
    if (first == "view")
    {
      // Row by row, the order in which WriteRegionFile prints them. A later view line replaces an
      // earlier one.
      double m[16];
      for (double &v : m)
        if (!(words >> v) || !std::isfinite(v))
          return fail(where + ": a view line needs 16 finite numbers");
      view = vtkSmartPointer<vtkPerspectiveTransform>::New();
      view->SetMatrix(m);
      continue;
    }
    // The first word has already been taken from the other stream, so a point line is parsed again
    // from its start.
    std::istringstream all(line);
    all.imbue(std::locale::classic());
    double p[3] = {0, 0, 0};
    if (!(all >> p[0] >> p[1]))
      return fail(where + ": \"" + line + "\" is not a point \"x y\"");
    double z;
    if (all >> z)
      p[2] = z;
    std::string rest;
    if (all >> rest)
      return fail(where + ": \"" + line + "\" is not a point \"x y\"");
    // Tested apart from the reach below, because a NaN compares false with any limit and would
    // pass it.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
      return fail(where + ": the point is not finite");
    // A region is drawn about a model a few centimetres across; points kilometres away are no region of a scan
    // (and their products overflow the geometry of the selection).
    if (std::fabs(p[0]) > kRegionReach || std::fabs(p[1]) > kRegionReach || std::fabs(p[2]) > kRegionReach)
      return fail(where + ": the point lies farther than " + std::to_string(static_cast<long long>(kRegionReach)) +
                  " mm from the origin of the working frame; a region is drawn about the model, in millimetres");
    points->InsertNextPoint(p);
  }
  if (points->GetNumberOfPoints() < 3)
    return fail("the region file " + path + " has " + std::to_string(points->GetNumberOfPoints()) +
                " point(s); a region needs at least three");
  region.note.clear();
  // A frame line may stand anywhere in the file, so the conversion waits for the end. Points and
  // view change frame together; converting one alone would make the contour enclose another part
  // of the surface.
  if (!namedFrame)
  {
    // Written before region files named their frame: the points and the view are in the previous working frame.
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
    {
      double p[3], q[3];
      points->GetPoint(i, p);
      PreviousFrameToWorkingFrame(p, q);
      points->SetPoint(i, q);
    }
    if (view)
    {
      auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
      // The conversion works on a copy and goes back through SetMatrix, since the transform
      // recomputes its internal matrix itself.
      matrix->DeepCopy(view->GetMatrix());
      PreviousFrameViewToWorkingFrame(matrix);
      view->SetMatrix(matrix);
    }
    region.note = "The region file " + path + " names no frame: taken as written in the previous working frame "
                  "(turned half about y) and converted.";
    // The fixed words take 116 bytes, so a path of 140 bytes or more pushes the note past 255, the
    // longest message FormatLogMessage makes. The shorter text then leaves the path out.
    if (region.note.size() > 255)
      region.note = "A region file that names no frame was taken as written in the previous working frame "
                    "(turned half about y) and converted.";
  }
  region.kind = CropRegion::Kind::Loop;
  region.loop = points;
  region.view = view;
  return true;
}

StepResult WriteRegionFile(const std::string &path, const CropRegion &region)
{
  // The other kinds carry no contour, and the loop is dereferenced below.
  if (region.kind != CropRegion::Kind::Loop || !region.loop)
    return StepResult::Failure("there is no contour to write to " + path);
  std::ostringstream out;
  out.imbue(std::locale::classic());
  // Seventeen significant digits bring a double back from text unchanged.
  out.precision(17);
  out << "# The region this run kept: the contour in the working frame, one point a line";
  if (region.view)
    out << ", and the camera's projection it was drawn in";
  // Without this line the reader would take the points for the previous frame and turn them.
  out << ".\nframe " << kWorkingFrameName << '\n';
  if (region.view)
  {
    out << "view";
    vtkMatrix4x4 *m = region.view->GetMatrix();
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        out << ' ' << m->GetElement(r, c);
    out << '\n';
  }
  for (vtkIdType i = 0; i < region.loop->GetNumberOfPoints(); ++i)
  {
    double p[3];
    region.loop->GetPoint(i, p);
    out << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  }
  return WriteBytesAtomically(path, out.str());
}
