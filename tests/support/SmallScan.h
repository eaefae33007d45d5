#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TempFolder.h"

// A small generated stone-model scan (96 x 88 x 30 voxels of 0.8 mm, the generator's noise) in a fresh
// temporary folder: a whole run on it takes a few seconds. Null when the generator could not write it.
std::unique_ptr<TempFolder> WriteSmallStoneScan(const std::string &hint, std::uint64_t seed);

// Removes from every slice file of the folder all that says where the slice lies: Image Position (Patient),
// Image Orientation (Patient) and Slice Location, as a scanner that records none would write them. False when a
// file cannot be read or written.
bool RemoveSlicePositions(const std::string &folder);

// An impression scan as a lab's scanner makes it, with the artefacts of a real one: the generator's impression
// (tray material about +550 HU, about 40 % of the voxels; 176 x 160 x 48 voxels of 0.5 mm) in air of
// -1000 +- 35 HU, with dark rings about the axis of rotation reaching -1585 and bright streaks through the air
// reaching +916, as reconstruction leaves them. On it the entropy methods (4, 7, 8, 10) and the fixed window put
// their threshold into the air's rings; methods 1, 2, 3, 5, 6, 9 and 11 separate air from the tray. Null when it
// could not be written.
std::unique_ptr<TempFolder> WriteImpressionScanWithArtefacts(const std::string &hint, std::uint64_t seed);
