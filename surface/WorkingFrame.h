#pragma once

class vtkMatrix4x4;
class vtkTransform;

// The working frame: every surface after the iso-surface is in it, the crop window shows it, region files and
// STL files are written in it.
//
// It is the scanner's own frame moved by the object position t: the scanner's point p lies at p + t. The axes are
// the scanner's (x and y across the slices, z along the stack towards the slices recorded higher), so a model
// that sat base down in the scanner stands base down here, its teeth (a stone model) or its working side (an
// impression) towards +z, and is never a mirror image of the object. The crop window looks down on it along -z.
void ScannerToWorkingFrame(const double objectPosition[3], const double scanner[3], double working[3]);
void WorkingFrameToScanner(const double objectPosition[3], const double working[3], double scanner[3]);

// The working frame's transform (scanner to working frame) for an object position.
void SetWorkingFrameTransform(vtkTransform *transform, const double objectPosition[3]);

// The name region files give this frame on their "frame" line.
extern const char *const kWorkingFrameName;

// Region files written before they named their frame hold points of the previous working frame: the same
// translation followed by a half turn about y, (x, y, z) -> (-(x + tx), y + ty, -(z + tz)). The same object
// position gives the same translation, so a point of that frame lies at (-x, y, -z) here.
void PreviousFrameToWorkingFrame(const double previous[3], double working[3]);
// A camera projection recorded in the previous frame, made to act on points of this frame: the same picture,
// so a loop converted with PreviousFrameToWorkingFrame encloses the same surface through it.
void PreviousFrameViewToWorkingFrame(vtkMatrix4x4 *view);
