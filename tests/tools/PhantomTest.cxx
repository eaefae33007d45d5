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

#include "CtScanner.h"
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

struct ScanCase
{
  const char *name;
  PhantomKind kind;
  PhantomMode mode;
};

void PrintTo(const ScanCase &c, std::ostream *out) { *out << c.name; }

class PhantomScanTest : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(PhantomScanTest, ReadsBackWithTheGeometryOfTheGeometryFile)
{
  TempFolder folder("phantom");
  PhantomSettings s = SmallScan(GetParam().kind);
  const bool scanned = GetParam().mode == PhantomMode::Ct;
  if (scanned)
  {
    s.mode = PhantomMode::Ct;
    s.shape = PhantomShape::Dental;
  }
  std::string error;
  ASSERT_TRUE(WritePhantomScan(folder.Path(), s, &error)) << error;

  // Files are named by four-digit slice numbers from the first slice on.
  const auto files = SliceFiles(folder.Path());
  ASSERT_EQ(files.size(), static_cast<size_t>(s.slices));
  EXPECT_EQ(std::filesystem::path(files.front()).filename(), "0003.dcm");
  EXPECT_EQ(std::filesystem::path(files.back()).filename(), "0032.dcm");

  PhantomKind kind;
  PhantomGrid grid;
  PhantomShape shape;
  ASSERT_TRUE(ReadPhantomGeometry(folder / "phantom_geometry.txt", kind, grid, nullptr, &shape));
  EXPECT_EQ(kind, s.kind);
  EXPECT_EQ(shape, s.shape);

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
  if (!scanned)
  {
    EXPECT_LT(range->GetMinimum(), -1000 + 5 * 20);
    EXPECT_GT(range->GetMinimum(), -1000 - 10 * 20);
    EXPECT_GT(range->GetMaximum(), s.kind == PhantomKind::Stone ? 1300 : 350);
    EXPECT_LT(range->GetMaximum(), 2100);
  }

  // Every voxel more than a voxel away from the surface lies on the side the geometry says.
  const PhantomModel model(kind, false, shape);
  const double threshold = s.kind == PhantomKind::Stone ? 300.0 : -200.0;
  int checked = 0, wrong = 0;
  double sums[2] = {0, 0};
  int counts[2] = {0, 0};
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
        sums[d < 0] += volume->GetPixel(index);
        ++counts[d < 0];
      }
  EXPECT_GT(checked, 10000);
  EXPECT_EQ(wrong, 0);
  if (scanned)
  {
    // Air at -1000 HU; the material at most its value in a thin layer, and a long path's hardening makes it at
    // most a fifth darker (the edges' over- and undershoot average out over the object).
    const double material = 1000.0 * (CtMaterialOf(kind).Mean() / CtWaterAttenuation() - 1.0);
    EXPECT_NEAR(sums[0] / counts[0], -1000.0, 20.0);
    EXPECT_LT(sums[1] / counts[1], material);
    EXPECT_GT(sums[1] / counts[1], material - 0.2 * (material + 1000.0));
  }
}

INSTANTIATE_TEST_SUITE_P(Objects, PhantomScanTest,
                         ::testing::Values(ScanCase{"Stone", PhantomKind::Stone, PhantomMode::Paint},
                                           ScanCase{"Impression", PhantomKind::Impression, PhantomMode::Paint},
                                           ScanCase{"StoneScanned", PhantomKind::Stone, PhantomMode::Ct},
                                           ScanCase{"ImpressionScanned", PhantomKind::Impression, PhantomMode::Ct}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PhantomScan, SameSeedWritesIdenticalFilesAndAnotherSeedDoesNot)
{
  for (PhantomMode mode : {PhantomMode::Paint, PhantomMode::Ct})
  {
    TempFolder a("phantom-a"), b("phantom-b"), c("phantom-c");
    PhantomSettings s = SmallScan(PhantomKind::Stone);
    s.mode = mode;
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

// The dental shape's surface where a lab looks: the plinth's edges and corners are sharp (the distance off an
// edge is the distance to the edge line, not to a rounding), the teeth's tops round, the marker a dimple on one
// side only.
TEST(PhantomShapes, DentalStoneHasSharpPlinthEdgesAndRoundToppedTeeth)
{
  const PhantomModel stone(PhantomKind::Stone, false, PhantomShape::Dental);
  struct Point
  {
    const char *where;
    double x, y, z, distance;
  } points[] = {
    {"below the bottom", 0.0, 0.0, -1.0, 1.0},
    {"beside the back wall", 0.0, -27.0, 3.5, 1.0},
    {"off the back top edge", 0.0, -27.0, 8.0, std::sqrt(2.0)},
    {"off the back bottom edge", 0.0, -27.0, -1.0, std::sqrt(2.0)},
    {"off a back corner", 29.0, -27.0, 3.5, std::sqrt(2.0)},
    {"off a back top corner", 29.0, -27.0, 8.0, std::sqrt(3.0)},
    {"inside below the top edge", 0.0, -25.5, 6.0, -0.5},
  };
  for (const Point &p : points)
    EXPECT_NEAR(stone.SignedDistance(p.x, p.y, p.z), p.distance, 1e-9) << p.where;

  const auto teeth = stone.Teeth();
  ASSERT_EQ(teeth.size(), 10u);
  for (const auto &t : teeth)
  {
    EXPECT_GE(t.radius, 2.8);
    EXPECT_LE(t.radius, 3.3);
    EXPECT_NEAR(stone.SignedDistance(t.x, t.y, t.tip + 0.5), 0.5, 1e-9);
    EXPECT_NEAR(stone.SignedDistance(t.x, t.y, t.tip - 0.5), -0.5, 1e-9);
    // On the dome, 40 degrees off the axis: the distance to a sphere about the dome's centre.
    const double a = 40.0 * 3.14159265358979323846 / 180.0, r = t.radius + 0.3;
    EXPECT_NEAR(stone.SignedDistance(t.x + r * std::sin(a), t.y, t.tip - t.radius + r * std::cos(a)), 0.3, 1e-9);
    EXPECT_NEAR(stone.ToothTipDepth(t.x, t.y, t.tip - 2.0), 2.0, 1e-9);
  }
  EXPECT_GT(stone.ToothTipDepth(0.0, 0.0, 10.0), 1e9);  // no tooth at the arch's centre

  // The impression holds the same teeth as cavities whose bottoms are their tips.
  const PhantomModel impression(PhantomKind::Impression, false, PhantomShape::Dental);
  for (const auto &t : impression.Teeth())
  {
    EXPECT_NEAR(impression.SignedDistance(t.x, t.y, t.tip + 0.5), 0.5, 1e-9);
    EXPECT_NEAR(impression.SignedDistance(t.x, t.y, t.tip - 0.5), -0.5, 1e-9);
    EXPECT_NEAR(impression.ToothTipDepth(t.x, t.y, t.tip + 2.0), 2.0, 1e-9);
  }

  // Both objects lie inside their bounds, and the marker's dimple is on one side only.
  for (const PhantomModel *model : {&stone, &impression})
  {
    double centre[3], half[3];
    model->Bounds(centre, half);
    for (int a = 0; a < 3; ++a)
      for (double side : {-1.0, 1.0})
      {
        double p[3] = {centre[0], centre[1], centre[2]};
        p[a] += side * (half[a] + 0.01);
        EXPECT_GT(model->SignedDistance(p[0], p[1], p[2]), 0.0) << "axis " << a << " side " << side;
      }
    const PhantomModel marked(model->Kind(), true, PhantomShape::Dental);
    int differing = 0, mirrored = 0;
    for (double x = -40.0; x <= 40.0; x += 1.0)
      for (double y = -40.0; y <= 40.0; y += 1.0)
        for (double z = centre[2] - half[2]; z <= centre[2] + half[2]; z += 0.5)
      {
        differing += (model->SignedDistance(x, y, z) < 0) != (marked.SignedDistance(x, y, z) < 0);
        mirrored += (marked.SignedDistance(x, y, z) < 0) != (marked.SignedDistance(-x, y, z) < 0);
      }
    EXPECT_GT(differing, 0);
    EXPECT_EQ(mirrored, 2 * differing);
  }
}
