#pragma once

#include <functional>
#include <string>

#include "CropSource.h"
#include "StepResult.h"

// The crop window: the user shapes the contour and presses "c" (the region is what the contour encloses on the
// screen), or closes the window (no region, no files). A window that cannot be opened fails the run with
// "The crop window could not be opened: <cause>.".
class CropWindowSource : public CropSource
{
public:
  // beforeLoop runs on the processing thread right before the window's loop starts, with the window built
  // (for automation: scripted keys, screenshots).
  explicit CropWindowSource(std::function<void(SurfaceContext &)> beforeLoop = {});
  CropRegion ChooseRegion(SurfaceContext &context, RunObserver &observer) override;

private:
  std::function<void(SurfaceContext &)> beforeLoop;
};

// A fixed region: a polygon read from a region file, or the whole surface.
class FixedCropSource : public CropSource
{
public:
  explicit FixedCropSource(CropRegion region) : region(std::move(region)) {}
  CropRegion ChooseRegion(SurfaceContext &context, RunObserver &observer) override;

private:
  CropRegion region;
};

// Region files. Text, one point a line: "x y" (a point of the working frame's xy plane; the region is the
// polygon's prism along z) or "x y z"; the polygon closes by itself. An optional line
// "view m00 m01 ... m33" (the 16 numbers of a camera's projection, row by row) makes the region what the
// polygon encloses as seen through that projection, as in the crop window. A line "frame scanner" says that
// the points (and the view) are in the working frame (WorkingFrame.h); a file without it was written before
// region files named their frame, in the previous working frame (turned half about y), and is converted into
// the working frame, with a note saying so. Blank lines and lines starting with '#' are ignored. Numbers use a
// decimal point.
// Reads a region file; false with the reason (file, line) in *error when it cannot be read, holds a line that
// is not a point, a non-finite number or one farther than 1,000,000 mm from the origin, fewer than three points,
// or names a frame other than the working frame.
bool ReadRegionFile(const std::string &path, CropRegion &region, std::string *error);
// Writes a loop region (with its frame line and its view, if any) so that a batch run can repeat it, whole or
// not at all.
StepResult WriteRegionFile(const std::string &path, const CropRegion &region);
