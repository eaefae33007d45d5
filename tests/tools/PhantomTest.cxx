// The scan generator writes a series that ITK's GDCM reader reads back as the scanner's would be.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <itkGDCMImageIO.h>
#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkMetaDataObject.h>
#include <itkImageSeriesReader.h>
#include <itkMinimumMaximumImageCalculator.h>

#include "DicomSeriesWriter.h"
#include "PhantomModel.h"
#include "TempFolder.h"

namespace
{
using Volume = itk::Image<int, 3>;

std::vector<std::string> SliceFiles(const std::string &folder)
{
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
  {
    if (entry.path().extension() == ".dcm")
      files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

Volume::Pointer ReadAscending(const std::string &folder)
{
  auto reader = itk::ImageSeriesReader<Volume>::New();
  reader->SetImageIO(itk::GDCMImageIO::New());
  reader->SetFileNames(SliceFiles(folder));
  reader->Update();
  return reader->GetOutput();
}

PhantomSettings SmallScan(PhantomKind kind)
{
  PhantomSettings s;
  s.kind = kind;
  s.columns = 72;
  s.rows = 64;
  s.slices = 30;
  s.voxelSize = 1.1;
  s.noise = 20.0;
  s.seed = 7;
  s.firstSlice = 3;
  return s;
}

std::string ReadAll(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

class PhantomScanTest : public ::testing::TestWithParam<PhantomKind>
{
};

TEST_P(PhantomScanTest, ReadsBackWithTheGeometryOfTheGeometryFile)
{
  TempFolder folder("phantom");
  const PhantomSettings s = SmallScan(GetParam());
  std::string error;
  ASSERT_TRUE(WritePhantomScan(folder.Path(), s, &error)) << error;

  // Files are named by four-digit slice numbers from the first slice on.
  const auto files = SliceFiles(folder.Path());
  ASSERT_EQ(files.size(), static_cast<size_t>(s.slices));
  EXPECT_EQ(std::filesystem::path(files.front()).filename(), "0003.dcm");
  EXPECT_EQ(std::filesystem::path(files.back()).filename(), "0032.dcm");

  PhantomKind kind;
  PhantomGrid grid;
  ASSERT_TRUE(ReadPhantomGeometry(folder / "phantom_geometry.txt", kind, grid));
  EXPECT_EQ(kind, s.kind);

  Volume::Pointer volume = ReadAscending(folder.Path());
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 72u);
  EXPECT_EQ(size[1], 64u);
  EXPECT_EQ(size[2], 30u);
  for (int a = 0; a < 3; ++a)
  {
    EXPECT_NEAR(volume->GetSpacing()[a], 1.1, 1e-6) << "axis " << a;
    EXPECT_NEAR(volume->GetOrigin()[a], grid.origin[a], 1e-3) << "axis " << a;
  }

  // Values come back in HU through the rescale: air near -1000, material well above.
  auto range = itk::MinimumMaximumImageCalculator<Volume>::New();
  range->SetImage(volume);
  range->Compute();
  EXPECT_LT(range->GetMinimum(), -1000 + 5 * 20);
  EXPECT_GT(range->GetMinimum(), -1000 - 10 * 20);
  EXPECT_GT(range->GetMaximum(), s.kind == PhantomKind::Stone ? 1300 : 350);
  EXPECT_LT(range->GetMaximum(), 2100);

  // Every voxel more than a voxel away from the surface lies on the side the geometry says.
  const PhantomModel model(kind);
  const double threshold = s.kind == PhantomKind::Stone ? 300.0 : -200.0;
  int checked = 0, wrong = 0;
  for (int k = 0; k < s.slices; ++k)
    for (int j = 0; j < s.rows; ++j)
      for (int i = 0; i < s.columns; ++i)
      {
        Volume::PointType p;
        Volume::IndexType index = {{i, j, k}};
        volume->TransformIndexToPhysicalPoint(index, p);
        const double d = model.SignedDistance(p[0], p[1], p[2]);
        if (std::abs(d) < 1.5 * s.voxelSize)
          continue;
        ++checked;
        const bool inside = volume->GetPixel(index) > threshold;
        wrong += inside != (d < 0);
      }
  EXPECT_GT(checked, 10000);
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Objects, PhantomScanTest,
                         ::testing::Values(PhantomKind::Stone, PhantomKind::Impression),
                         [](const auto &info) { return info.param == PhantomKind::Stone ? "Stone" : "Impression"; });

TEST(PhantomScan, SameSeedWritesIdenticalFilesAndAnotherSeedDoesNot)
{
  TempFolder a("phantom-a"), b("phantom-b"), c("phantom-c");
  PhantomSettings s = SmallScan(PhantomKind::Stone);
  ASSERT_TRUE(WritePhantomScan(a.Path(), s));
  ASSERT_TRUE(WritePhantomScan(b.Path(), s));
  s.seed = 8;
  ASSERT_TRUE(WritePhantomScan(c.Path(), s));
  for (const char *name : {"0003.dcm", "0017.dcm", "0032.dcm"})
  {
    EXPECT_EQ(ReadAll(a / name), ReadAll(b / name)) << name;
    EXPECT_NE(ReadAll(a / name), ReadAll(c / name)) << name;
  }
}

TEST(PhantomScan, UnwritableFolderIsReported)
{
  TempFolder folder("phantom");
  std::ofstream(folder / "file") << "x";
  std::string error;
  EXPECT_FALSE(WritePhantomScan(folder / "file/below", SmallScan(PhantomKind::Stone), &error));
  EXPECT_FALSE(error.empty());
}

TEST(PhantomScan, SlicesNumberedFromTheTopHoldTheSameVoxelsUnderReversedNames)
{
  PhantomSettings s = SmallScan(PhantomKind::Stone);
  s.slices = 6;
  s.marker = true;
  TempFolder up("phantom-up"), down("phantom-down");
  ASSERT_TRUE(WritePhantomScan(up.Path(), s));
  s.topDown = true;
  ASSERT_TRUE(WritePhantomScan(down.Path(), s));
  // File n from the top holds the slice of file (last - n) from the bottom, at the same recorded position.
  for (int k = 0; k < s.slices; ++k)
  {
    char lower[16], upper[16];
    std::snprintf(lower, sizeof lower, "%04d.dcm", s.firstSlice + k);
    std::snprintf(upper, sizeof upper, "%04d.dcm", s.firstSlice + s.slices - 1 - k);
    auto read = [](const std::string &path) {
      auto reader = itk::ImageFileReader<itk::Image<short, 2>>::New();
      auto io = itk::GDCMImageIO::New();
      reader->SetImageIO(io);
      reader->SetFileName(path);
      reader->Update();
      std::string position;
      itk::ExposeMetaData<std::string>(io->GetMetaDataDictionary(), "0020|0032", position);
      const auto *pixels = reader->GetOutput()->GetBufferPointer();
      return std::make_pair(position,
                            std::vector<short>(pixels, pixels + reader->GetOutput()->GetBufferedRegion().GetNumberOfPixels()));
    };
    EXPECT_EQ(read(up / lower), read(down / upper)) << lower << " and " << upper;
  }
  PhantomKind kind;
  PhantomGrid grid;
  bool marker = false;
  ASSERT_TRUE(ReadPhantomGeometry(down / "phantom_geometry.txt", kind, grid, &marker));
  EXPECT_TRUE(marker);
  EXPECT_NE(ReadAll(down / "phantom_geometry.txt").find("numbering down"), std::string::npos);
  // The marker makes the object chiral: the model and its mirror image differ at the dimple.
  const PhantomModel model(PhantomKind::Stone, true);
  EXPECT_GT(model.SignedDistance(26, 18, 7), 0.0);
  EXPECT_LT(model.SignedDistance(-26, 18, 7), 0.0);
}
