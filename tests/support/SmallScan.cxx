#include "SmallScan.h"

#include <filesystem>

#include <gdcmReader.h>
#include <gdcmWriter.h>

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

bool RemoveSlicePositions(const std::string &folder)
{
  for (const auto &entry : std::filesystem::directory_iterator(folder))
  {
    if (entry.path().extension() != ".dcm")
      continue;
    const std::string path = entry.path().string();
    gdcm::Reader reader;
    reader.SetFileName(path.c_str());
    if (!reader.Read())
      return false;
    gdcm::DataSet &header = reader.GetFile().GetDataSet();
    for (const gdcm::Tag &tag : {gdcm::Tag(0x0020, 0x0032), gdcm::Tag(0x0020, 0x0037), gdcm::Tag(0x0020, 0x1041)})
      header.Remove(tag);
    gdcm::Writer writer;
    writer.SetFile(reader.GetFile());
    writer.SetFileName(path.c_str());
    if (!writer.Write())
      return false;
  }
  return true;
}
