#include "SmallScan.h"

#include "DicomSeriesWriter.h"

std::unique_ptr<TempFolder> WriteSmallStoneScan(const std::string &hint, std::uint64_t seed)
{
  auto folder = std::make_unique<TempFolder>(hint);
  PhantomSettings s;
  s.columns = 96;
  s.rows = 88;
  s.slices = 30;
  s.voxelSize = 0.8;
  s.seed = seed;
  if (!WritePhantomScan(folder->Path(), s))
    return nullptr;
  return folder;
}
