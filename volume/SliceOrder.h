#pragma once

#include <string>
#include <vector>

// Stacks the files of a slice series by where each slice lies, as recorded in its header: Image Position
// (Patient) and Image Orientation (Patient). The slices are sorted by their position along the normal of their
// common orientation (row direction x column direction), lowest first, so that the volume read from that list
// runs along the normal from its first slice and is the scanned object in the scanner's frame, whichever way
// the scanner numbered its files.
//
// Returns true and reorders `files` when every file records a position, all of them share one valid orientation
// (a file without orientation counts as the standard axial one, as the image reader assumes) and no two slices
// lie at the same place along the normal. Otherwise `files` stays as given and `reason` says why the positions
// cannot be used ("no slice records its position" when none does, and then *noneRecorded is set). A single file
// is always in order.
bool OrderSlicesByPosition(std::vector<std::string> &files, std::string *reason = nullptr,
                           bool *noneRecorded = nullptr);

// The distance between neighbouring slices that a slice's header records: Spacing Between Slices (0018,0088),
// or else Slice Thickness (0018,0050). False when it records neither as a positive number. A series stacked
// without positions takes its slice spacing from here (the image reader, finding no positions, would space its
// slices 1 mm apart).
bool RecordedSliceSpacing(const std::string &file, double &spacing);

// The voxel spacing of a multi-frame file (one file holding the whole stack), as its header records it, read
// before the image reader opens the file: *frames receives its number of frames (1 for a single slice, and then
// nothing else is read). In-plane the spacing comes from Pixel Spacing (the functional groups' Pixel Measures,
// shared or of the first frame, else the top-level element); between frames from the frames' own positions (the
// per-frame Plane Positions, which must be evenly spaced, run along the slice normal and come with an
// orientation), else from Spacing Between Slices (the functional groups' Pixel Measures, else the top-level
// element). spacing[0] along the rows, [1] along the columns, [2] between frames. False with the reason when the
// header records no such spacing (the image reader would take 1 mm for it, and the model would come out
// stretched) or records it in a form the image reader cannot take.
bool MultiFrameSpacing(const std::string &file, long long *frames, double spacing[3], std::string *reason);
