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
