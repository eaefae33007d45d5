#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TempFolder.h"

// A small generated stone-model scan (96 x 88 x 30 voxels of 0.8 mm, the generator's noise) in a fresh
// temporary folder: a whole run on it takes a few seconds. Null when the generator could not write it.
std::unique_ptr<TempFolder> WriteSmallStoneScan(const std::string &hint, std::uint64_t seed);
