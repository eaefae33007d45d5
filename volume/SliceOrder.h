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
// cannot be used ("no slice records its position" when none does). A single file is always in order.
bool OrderSlicesByPosition(std::vector<std::string> &files, std::string *reason = nullptr);

// The distance between neighbouring slices that a slice's header records: Spacing Between Slices (0018,0088),
// or else Slice Thickness (0018,0050). False when it records neither as a positive number. A series stacked
// without positions takes its slice spacing from here (the image reader, finding no positions, would space its
// slices 1 mm apart).
bool RecordedSliceSpacing(const std::string &file, double &spacing);
