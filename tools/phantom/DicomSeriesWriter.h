#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PhantomModel.h"

// Writes a CT slice series the way the lab's micro-CT scanner does: one file per slice named by its four-digit,
// zero-padded slice number and ".dcm", CT Image Storage, 16-bit signed stored pixels with a rescale slope and
// intercept, MONOCHROME2, pixel spacing, slice thickness, and per slice the image position and orientation, with
// study, series and frame-of-reference UIDs derived from the seed (same seed, same files).
//
// voxels: CT values in HU, x fastest, then y, then slice (grid.slices slices); slice k lies at
// z = grid.origin[2] + k * grid.voxelSize and is written as file firstSlice + k, or, when topDown is set (a scanner
// that numbers from the top), as file firstSlice + (grid.slices - 1 - k). The instance numbers follow the files.
// With rowsAlongMinusX the slices are stored with their rows running along -x (Image Orientation -1\0\0\0\1\0,
// so their normal is -z), as a scanner mounted the other way round would: the voxels stay where they are, only
// their order in the files and the recorded position of each slice's first pixel change.
// Returns false and fills error when the folder cannot be created or a file cannot be written.
bool WriteCtSeries(const std::string &folder, const std::vector<std::int16_t> &voxels, const PhantomGrid &grid,
                   int firstSlice, std::uint64_t seed, std::string *error = nullptr, bool topDown = false,
                   bool rowsAlongMinusX = false);

// Generates the object of the settings into folder (painted or scanned by the simulated CT, as settings.mode
// says): the slice series and "phantom_geometry.txt".
bool WritePhantomScan(const std::string &folder, const PhantomSettings &settings, std::string *error = nullptr);
