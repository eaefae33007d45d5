#pragma once

#include <cstdint>

// The generator's random numbers: SplitMix64 steps from a seed, so that the same seed writes the same scan on every
// machine and library version.
inline std::uint64_t SplitMix(std::uint64_t &state)
{
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A number uniform in (0, 1).
inline double Uniform(std::uint64_t &state)
{
  return (static_cast<double>(SplitMix(state) >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}
