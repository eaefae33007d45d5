#include "SmallScan.h"

#include <algorithm>
#include <cmath>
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

std::unique_ptr<TempFolder> WriteImpressionScanWithArtefacts(const std::string &hint, std::uint64_t seed)
{
  auto folder = std::make_unique<TempFolder>(hint);
  PhantomSettings s;
  s.kind = PhantomKind::Impression;
  s.columns = 176;
  s.rows = 160;
  s.slices = 48;
  s.voxelSize = 0.5;
  s.noise = 35.0;
  s.seed = seed;
  const PhantomModel model(s.kind);
  const PhantomGrid grid = MakePhantomGrid(model, s);
  std::vector<std::int16_t> voxels = RenderPhantom(model, grid, s.noise, s.seed);

  // Rings about the axis of rotation (the slices' centre): every ringSpacing voxels of radius a band of
  // ringWidth voxels of air darkened by up to 900 HU, clipped at -1585. Streaks: thin lines through the slice at a
  // few angles, brightened in the air up to +916 HU.
  const double cx = 0.5 * (s.columns - 1), cy = 0.5 * (s.rows - 1);
  const double ringSpacing = 6.0, ringWidth = 1.5, ringDepth = 900.0;
  const double streakAngles[] = {0.3, 1.2, 2.1, 2.7};
  const double streakWidth = 0.8, streakHeight = 1916.0;
  for (int k = 0; k < s.slices; ++k)
    for (int j = 0; j < s.rows; ++j)
      for (int i = 0; i < s.columns; ++i)
      {
        std::int16_t &v = voxels[(static_cast<std::size_t>(k) * s.rows + j) * s.columns + i];
        const double dx = i - cx, dy = j - cy;
        const double r = std::sqrt(dx * dx + dy * dy);
        double value = v;
        const double phase = std::fmod(r, ringSpacing);
        if (phase < ringWidth && v < -500)  // the rings show in the air; the rest clips at the scanner's floor
          value -= ringDepth * (1.0 - phase / ringWidth) * (0.6 + 0.4 * std::cos(0.37 * k + 0.05 * r));
        if (v < -500)  // the streaks show in the air
          for (const double angle : streakAngles)
          {
            const double across = std::fabs(-std::sin(angle) * dx + std::cos(angle) * dy);
            if (across < streakWidth)
              value = -1000.0 + streakHeight * (1.0 - across / streakWidth) * std::exp(-r / 400.0) *
                                  (0.75 + 0.25 * std::cos(0.5 * k));
          }
        v = static_cast<std::int16_t>(std::lround(std::clamp(value, -1585.0, 916.0)));
      }
  if (!WriteCtSeries(folder->Path(), voxels, grid, 0, s.seed))
    return nullptr;
  return folder;
}
