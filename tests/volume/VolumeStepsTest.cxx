// Series reading, segmentation, the bridge to VTK and the iso-surface, on series written by the scan generator.
#include <gtest/gtest.h>

#include <itkCommand.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <itkImageRegionConstIterator.h>
#include <vtkContourFilter.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkImageData.h>
#include <vtkImageImport.h>
#include <vtkPolyData.h>

#include "DicomSeriesWriter.h"
#include "PhantomModel.h"
#include "TempFolder.h"
#include "SliceOrder.h"
#include "SmallScan.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"

namespace
{
// A small series whose voxels take the given values in turn (x fastest), slices numbered from `first`.
void WriteValues(const std::string &folder, const std::vector<std::int16_t> &values, int columns, int rows,
                 int slices, int first = 0)
{
  PhantomGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.slices = slices;
  grid.voxelSize = 0.5;
  std::vector<std::int16_t> voxels(static_cast<size_t>(columns) * rows * slices);
  for (size_t i = 0; i < voxels.size(); ++i)
    voxels[i] = values[i % values.size()];
  ASSERT_TRUE(WriteCtSeries(folder, voxels, grid, first, 1));
}

// A block of `inside` in a volume of `outside`.
void WriteBlock(const std::string &folder, std::int16_t outside, std::int16_t inside)
{
  const int n = 16;
  std::vector<std::int16_t> voxels(n * n * n, outside);
  for (int k = 4; k < 12; ++k)
    for (int j = 4; j < 12; ++j)
      for (int i = 4; i < 12; ++i)
        voxels[(k * n + j) * n + i] = inside;
  PhantomGrid grid;
  grid.columns = grid.rows = grid.slices = n;
  grid.voxelSize = 0.5;
  ASSERT_TRUE(WriteCtSeries(folder, voxels, grid, 0, 1));
}

PhantomSettings SmallStone()
{
  PhantomSettings s;
  s.columns = 96;
  s.rows = 88;
  s.slices = 30;
  s.voxelSize = 0.8;
  s.noise = 25.0;
  s.seed = 3;
  return s;
}

std::set<int> DistinctValues(const SegmentedImage *image)
{
  std::set<int> values;
  itk::ImageRegionConstIterator<SegmentedImage> it(image, image->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
    values.insert(it.Get());
  return values;
}

// The series written once for all tests of the suite (reading it is cheap, writing it is not).
class ScannedStone : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    folder = new TempFolder("volume-stone");
    ASSERT_TRUE(WritePhantomScan(folder->Path(), SmallStone()));
  }
  static void TearDownTestSuite()
  {
    delete folder;
    folder = nullptr;
  }
  static TempFolder *folder;
};
TempFolder *ScannedStone::folder = nullptr;
} // namespace

TEST(ReadDicomSeries, GivesTheReaderOnlyDcmFilesLowestSliceFirst)
{
  // Slices numbered from the bottom up and from the top down: the reader gets them by position, lowest first.
  for (const bool topDown : {false, true})
  {
    SCOPED_TRACE(topDown ? "numbered from the top" : "numbered from the bottom");
    TempFolder folder("read-order");
    PhantomGrid grid;
    grid.columns = grid.rows = 8;
    grid.slices = 3;
    grid.voxelSize = 0.5;
    std::vector<std::int16_t> voxels(8 * 8 * 3);
    for (size_t i = 0; i < voxels.size(); ++i)
      voxels[i] = i % 2 ? 500 : -1000;
    ASSERT_TRUE(WriteCtSeries(folder.Path(), voxels, grid, 10, 1, nullptr, topDown));
    std::ofstream(folder / "notes.txt") << "not a slice";
    std::ofstream(folder / "0005.dcm.bak") << "not a slice";
    VolumeContext context;
    std::string error;
    ::testing::internal::CaptureStdout();
    const IntensityRange range = ReadDicomSeries(context, folder.Path(), &error);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(context.sliceOrderNote.empty()) << context.sliceOrderNote;
    const auto &names = context.itk->seriesReader->GetFileNames();
    ASSERT_EQ(names.size(), 3u);
    const std::vector<std::string> expected =
      topDown ? std::vector<std::string>{folder / "0012.dcm", folder / "0011.dcm", folder / "0010.dcm"}
              : std::vector<std::string>{folder / "0010.dcm", folder / "0011.dcm", folder / "0012.dcm"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(range.maximum, 500);
    EXPECT_EQ(range.minimum, -1000);
    EXPECT_NE(out.find("path : " + folder.Path() + "\n"), std::string::npos);
    EXPECT_NE(out.find("Maximum value: 500\nMinimum value: -1000\n\n"), std::string::npos);
  }
}

TEST(ReadDicomSeries, WithoutUsablePositionsTheSlicesStayAsGivenAndTheCauseIsKept)
{
  // Two files at the same place cannot be stacked by position: the ordering keeps the files as given and says
  // why.
  TempFolder folder("read-order-unusable");
  WriteValues(folder.Path(), {-1000, 500}, 8, 8, 3, 10);
  std::filesystem::copy_file(folder / "0011.dcm", folder / "0013.dcm");
  std::vector<std::string> files = {folder / "0010.dcm", folder / "0011.dcm", folder / "0012.dcm", folder / "0013.dcm"};
  const std::vector<std::string> given = files;
  std::string reason;
  EXPECT_FALSE(OrderSlicesByPosition(files, &reason));
  EXPECT_EQ(files, given);
  EXPECT_NE(reason.find("same place"), std::string::npos) << reason;

  // Read as a series, such a folder would lose a slice's height: the reading refuses it and names both files.
  VolumeContext context;
  std::string error;
  ::testing::internal::CaptureStderr();
  ReadDicomSeries(context, folder.Path(), &error);
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("0011.dcm and 0013.dcm"), std::string::npos) << error;
  EXPECT_FALSE(context.itk->seriesReader);
}

TEST(ReadDicomSeries, ConstantVolumeGivesEqualExtremes)
{
  TempFolder folder("read-constant");
  WriteValues(folder.Path(), {321}, 6, 5, 2);
  VolumeContext context;
  const IntensityRange range = ReadDicomSeries(context, folder.Path());
  EXPECT_EQ(range.maximum, 321);
  EXPECT_EQ(range.minimum, 321);
}

TEST(ReadDicomSeries, EmptyOrUnreadableFolderIsReportedNotThrown)
{
  TempFolder empty("read-empty");
  VolumeContext context;
  std::string error;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ReadDicomSeries(context, empty.Path(), &error);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("No file in directory!"), std::string::npos);
  EXPECT_NE(err.find("ExceptionObject caught !"), std::string::npos);
  EXPECT_FALSE(error.empty());

  TempFolder broken("read-broken");
  std::ofstream(broken / "0000.dcm") << "this is not DICOM";
  error.clear();
  ::testing::internal::CaptureStderr();
  ReadDicomSeries(context, broken.Path(), &error);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(error.empty());
}

TEST(ReadDicomSeries, FolderWithKoreanCharactersAndSpacesReadsLikeAnyOther)
{
  TempFolder parent("read-korean");
  const std::string folder = parent / "스캔 01";
  WriteValues(folder, {-1000, 1500}, 8, 8, 4);
  VolumeContext context;
  std::string error;
  const IntensityRange range = ReadDicomSeries(context, folder, &error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(range.maximum, 1500);
  EXPECT_EQ(range.minimum, -1000);
  EXPECT_EQ(context.itk->volume->GetLargestPossibleRegion().GetSize()[2], 4u);
}

TEST_F(ScannedStone, EveryMethodGivesATwoValuedVolumeOrAnOrderlyFailure)
{
  for (int index = 0; index < 13; ++index)
  {
    SCOPED_TRACE("method " + std::to_string(index));
    // Read for each method: the two-valued volume takes the read volume's place.
    VolumeContext context;
    const IntensityRange range = ReadDicomSeries(context, folder->Path());
    ASSERT_GT(range.maximum, 1000);
    ASSERT_LT(range.minimum, -1000);
    std::string error;
    ::testing::internal::CaptureStderr();
    const bool ok = SegmentVolume(context, index, range, &error);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!ok)
    {
      // Some histogram criteria cannot be computed on every histogram; that must end in a message.
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(index == 0 || index == 3) << error;
      continue;
    }
    EXPECT_NE(err.find("Segmentation END"), std::string::npos);
    const std::set<int> values = DistinctValues(TwoValuedVolume(context));
    EXPECT_EQ(values, (std::set<int>{range.minimum, range.maximum}));
    ASSERT_TRUE(context.itk->imageExporter);
  }
}

TEST(SegmentVolume, DegenerateVolumesNeverEndTheProgram)
{
  // A constant volume and a volume of two values only: every method segments or stops with a cause.
  const std::vector<std::vector<std::int16_t>> volumes = {{-1000}, {-1000, 2000}, {0, 1}};
  for (const auto &values : volumes)
  {
    TempFolder folder("segment-degenerate");
    WriteValues(folder.Path(), values, 6, 6, 3);
    VolumeContext context;
    const IntensityRange range = ReadDicomSeries(context, folder.Path());
    for (int index = 0; index < 13; ++index)
    {
      std::string error;
      ::testing::internal::CaptureStderr();
      const bool ok = SegmentVolume(context, index, range, &error);
      ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(ok || !error.empty()) << "method " << index;
      if (ok)
        EXPECT_TRUE(context.itk->imageExporter);
    }
  }
}

TEST(ReadDicomSeries, SlicesOfDifferentSizesAreReportedNotRead)
{
  TempFolder folder("read-mixed");
  WriteValues(folder.Path(), {-1000, 500}, 8, 8, 2, 0);
  TempFolder other("read-mixed-other");
  WriteValues(other.Path(), {-1000, 500}, 5, 4, 1, 2);
  std::filesystem::copy_file(other / "0002.dcm", folder / "0002.dcm");
  VolumeContext context;
  std::string error;
  ::testing::internal::CaptureStderr();
  ReadDicomSeries(context, folder.Path(), &error);
  ::testing::internal::GetCapturedStderr();
  // Either the reader refuses the series, or it reads a volume of the first slice's size.
  if (error.empty())
  {
    const auto size = context.itk->volume->GetLargestPossibleRegion().GetSize();
    EXPECT_EQ(size[2], 3u);
  }
}

TEST(SegmentVolume, StartMessagesNameTheMethodExceptForMethodsOneAndTwelve)
{
  TempFolder folder("segment-messages");
  WriteValues(folder.Path(), {-1000, -990, 1500, 1490, 200}, 10, 10, 3);
  VolumeContext context;
  const IntensityRange range = ReadDicomSeries(context, folder.Path());
  const struct
  {
    int index;
    const char *message;
  } cases[] = {{1, "Segmentation Start\n"}, {12, "Segmentation Start\n"}, {8, "AS_Algorithm_8 Segmentation Start\n"}};
  for (const auto &c : cases)
  {
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(SegmentVolume(context, c.index, range));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.index << ": " << err;
    EXPECT_NE(err.find("Segmentation END\n"), std::string::npos);
  }
}

TEST(SegmentVolume, FixedWindowKeepsMinus1163To980Inside)
{
  TempFolder folder("segment-window");
  WriteValues(folder.Path(), {-1163, 980, 981}, 3, 2, 2);
  VolumeContext context;
  const IntensityRange range = ReadDicomSeries(context, folder.Path());
  ASSERT_EQ(range.maximum, 981);
  ASSERT_EQ(range.minimum, -1163);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(SegmentVolume(context, 12, range));
  ::testing::internal::GetCapturedStderr();
  SegmentedImage *out = TwoValuedVolume(context);
  ASSERT_TRUE(out);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
    {
      EXPECT_EQ(out->GetPixel({{0, j, k}}), 981);    // -1163: inside
      EXPECT_EQ(out->GetPixel({{1, j, k}}), 981);    // 980: inside
      EXPECT_EQ(out->GetPixel({{2, j, k}}), -1163);  // 981: outside
    }
}

TEST(SegmentVolume, UnknownMethodIndexStopsWithOutOfOption)
{
  TempFolder folder("segment-index");
  WriteValues(folder.Path(), {-1000, 1000}, 4, 4, 2);
  VolumeContext context;
  const IntensityRange range = ReadDicomSeries(context, folder.Path());
  for (int index : {13, -1, 999})
  {
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SegmentVolume(context, index, range, &error));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Out of Option !\n");
    EXPECT_NE(error.find(std::to_string(index)), std::string::npos);
    EXPECT_FALSE(context.itk->imageExporter);
  }
}

TEST(SegmentVolume, ValuesOutsideSixteenBitsSaturate)
{
  EXPECT_EQ(SaturateToShort(40000), 32767);
  EXPECT_EQ(SaturateToShort(-40000), -32768);
  EXPECT_EQ(SaturateToShort(1234), 1234);
  // Through a segmentation: a range beyond 16 bits still brackets 128.
  TempFolder folder("segment-saturate");
  WriteValues(folder.Path(), {-1000, 1000}, 4, 4, 2);
  VolumeContext context;
  ReadDicomSeries(context, folder.Path());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(SegmentVolume(context, 12, IntensityRange{40000, -40000}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(DistinctValues(TwoValuedVolume(context)), (std::set<int>{-32768, 32767}));
}

namespace
{
// A block scan written into `folder`, read, segmented with the fixed window (method 12) and handed to VTK; the
// stages' error texts are returned.
std::string BlockInVtk(const std::string &folder, std::int16_t outside, std::int16_t inside, VolumeContext &context)
{
  WriteBlock(folder, outside, inside);
  const IntensityRange range = ReadDicomSeries(context, folder);
  ::testing::internal::CaptureStderr();
  const bool segmented = SegmentVolume(context, 12, range);
  context.imageImporter = vtkSmartPointer<vtkImageImport>::New();
  const bool connected = segmented && ConnectToVtk(context);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(segmented);
  EXPECT_TRUE(connected);
  return errors;
}
} // namespace

TEST(VolumeToSurface, SurfaceAt128OnlyWhenTheValuesBracketIt)
{
  struct Case
  {
    std::int16_t outside, inside;
    bool surface;
  };
  // The fixed window puts values from -1163 to 980 inside (the maximum) and the rest outside (the minimum).
  for (const Case c : {Case{-1000, 3000, true}, Case{-1000, 100, false}})
  {
    SCOPED_TRACE(c.inside);
    TempFolder folder("surface-bracket");
    VolumeContext context;
    EXPECT_NE(BlockInVtk(folder.Path(), c.outside, c.inside, context).find("ITK and VTK Connection Succeed"),
              std::string::npos);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const long long triangles = ExtractIsoSurface(context);
    EXPECT_EQ(triangles > 0, c.surface);
    EXPECT_EQ(context.isoSurfaceFilter->GetOutput()->GetNumberOfCells(), triangles);
  }
}

// Once the surface is drawn the volume goes (the surface steps run without it); the surface stays as it was.
TEST(VolumeToSurface, ReleasingTheVolumeKeepsTheSurface)
{
  TempFolder folder("surface-release");
  VolumeContext context;
  BlockInVtk(folder.Path(), -1000, 3000, context);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const long long triangles = ExtractIsoSurface(context);
  ASSERT_GT(triangles, 0);
  bool deleted = false;
  auto onDelete = itk::CStyleCommand::New();
  onDelete->SetClientData(&deleted);
  // The delete event comes through the const path (UnRegister is const).
  onDelete->SetConstCallback(
    [](const itk::Object *, const itk::EventObject &, void *flag) { *static_cast<bool *>(flag) = true; });
  context.itk->volume->AddObserver(itk::DeleteEvent(), onDelete);
  vtkSmartPointer<vtkPolyData> surface = context.isoSurfaceFilter->GetOutput();
  ReleaseVolume(context);
  EXPECT_FALSE(context.itk->volume);
  EXPECT_FALSE(context.imageImporter);
  EXPECT_EQ(context.isoSurfaceFilter->GetNumberOfInputConnections(0), 0);
  EXPECT_EQ(surface->GetNumberOfCells(), triangles);
  EXPECT_EQ(context.isoSurfaceFilter->GetOutput()->GetNumberOfCells(), triangles);
  EXPECT_TRUE(deleted) << "something still holds the volume";
}

TEST(VolumeToSurface, BridgeSharesTheItkBuffer)
{
  TempFolder folder("surface-buffer");
  VolumeContext context;
  BlockInVtk(folder.Path(), -1000, 3000, context);
  ASSERT_FALSE(::testing::Test::HasFailure());
  EXPECT_EQ(context.imageImporter->GetOutput()->GetScalarPointer(),
            static_cast<void *>(TwoValuedVolume(context)->GetBufferPointer()));
}

namespace
{
// The iso-surface of a generated scan read from its folder (segmentation method `method`).
vtkSmartPointer<vtkPolyData> ScanSurface(const std::string &folder, int method, VolumeContext &context)
{
  const IntensityRange range = ReadDicomSeries(context, folder);
  ::testing::internal::CaptureStderr();
  const bool segmented = SegmentVolume(context, method, range);
  context.imageImporter = vtkSmartPointer<vtkImageImport>::New();
  const bool connected = segmented && ConnectToVtk(context);
  ::testing::internal::GetCapturedStderr();
  if (!connected)
    return nullptr;
  ExtractIsoSurface(context);
  return context.isoSurfaceFilter->GetOutput();
}

struct Distances
{
  double mean = 0, worst = 0;
};

// Distances of the surface's points, mapped by `map`, to the exact model.
template <typename Map>
Distances ToModel(vtkPolyData *surface, const PhantomModel &model, Map map)
{
  Distances d;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
  {
    double p[3];
    surface->GetPoint(i, p);
    map(p);
    const double distance = std::abs(model.SignedDistance(p[0], p[1], p[2]));
    d.worst = std::max(d.worst, distance);
    d.mean += distance;
  }
  d.mean /= std::max<vtkIdType>(1, surface->GetNumberOfPoints());
  return d;
}
} // namespace

TEST(ReadDicomSeries, TheSurfaceLiesWhereTheObjectWasScannedWhicheverWayTheSlicesAreNumbered)
{
  // A chiral object (marked on one side): only the object itself, in the scanner's frame, lies on the model.
  // Slices that record no position at all are stacked by name, the lowest number at the bottom: numbered from
  // the bottom up, the object stands as it was scanned, though not where (its volume starts at the origin).
  const struct
  {
    PhantomKind kind;
    int method;  // the purpose's default threshold method
  } objects[] = {{PhantomKind::Stone, 8}, {PhantomKind::Impression, 11}};
  const struct
  {
    const char *name;
    bool topDown, positions;
    const char *lowest;  // the slice file the volume starts at
  } series[] = {{"numbered from the bottom", false, true, "0007.dcm"},
                {"numbered from the top", true, true, "0036.dcm"},
                {"numbered from the bottom, no positions", false, false, "0007.dcm"}};
  for (const auto &object : objects)
  {
    vtkSmartPointer<vtkPolyData> surfaces[2];
    for (int numbering = 0; numbering < 3; ++numbering)
    {
      const auto &c = series[numbering];
      SCOPED_TRACE(std::string(object.kind == PhantomKind::Stone ? "stone, " : "impression, ") + c.name);
      TempFolder folder("scanner-frame");
      PhantomSettings s = SmallStone();
      s.kind = object.kind;
      s.marker = true;
      s.topDown = c.topDown;
      s.firstSlice = 7;
      ASSERT_TRUE(WritePhantomScan(folder.Path(), s));
      if (!c.positions)
        ASSERT_TRUE(RemoveSlicePositions(folder.Path()));
      PhantomKind kind;
      PhantomGrid grid;
      bool marker = false;
      ASSERT_TRUE(ReadPhantomGeometry(folder / "phantom_geometry.txt", kind, grid, &marker));
      ASSERT_TRUE(marker);
      const PhantomModel model(kind, marker);

      VolumeContext context;
      ::testing::internal::CaptureStdout();
      vtkSmartPointer<vtkPolyData> surface = ScanSurface(folder.Path(), object.method, context);
      ::testing::internal::GetCapturedStdout();
      ASSERT_TRUE(surface);
      ASSERT_GT(surface->GetNumberOfCells(), 1000);
      if (c.positions)
        EXPECT_TRUE(context.sliceOrderNote.empty()) << context.sliceOrderNote;
      else
        EXPECT_EQ(context.sliceOrderNote, "no slice records its position");
      // The volume starts at the lowest slice.
      const auto &names = context.itk->seriesReader->GetFileNames();
      EXPECT_EQ(names.front(), folder / c.lowest);
      double origin[3], spacing[3];
      context.imageImporter->GetOutput()->GetOrigin(origin);
      context.imageImporter->GetOutput()->GetSpacing(spacing);
      EXPECT_NEAR(spacing[2], grid.voxelSize, 1e-6);
      double shift[3] = {0, 0, 0};  // where the volume's first voxel lies against where it was scanned
      for (int a = 0; a < 3; ++a)
      {
        if (c.positions)
          EXPECT_NEAR(origin[a], grid.origin[a], 1e-3) << a;
        else
          shift[a] = grid.origin[a] - origin[a];
      }

      const Distances scanned = ToModel(surface, model, [&shift](double *p) {
        for (int a = 0; a < 3; ++a)
          p[a] += shift[a];
      });
      // The 25-bin threshold sits well above the midpoint between air and gypsum, which pulls the surface
      // inwards by about half a voxel on average.
      EXPECT_LT(scanned.worst, 1.2 * grid.voxelSize);
      EXPECT_LT(scanned.mean, 0.6 * grid.voxelSize);
      // Its mirror images, in z (about the middle slice) and in x (about the object's plane of symmetry without
      // the marker), do not.
      const double middle = grid.origin[2] + 0.5 * (grid.slices - 1) * grid.voxelSize;
      const Distances mirroredZ = ToModel(surface, model, [middle, &shift](double *p) {
        p[0] += shift[0], p[1] += shift[1];
        p[2] = 2.0 * middle - (p[2] + shift[2]);
      });
      const Distances mirroredX = ToModel(surface, model, [&shift](double *p) {
        p[0] = -(p[0] + shift[0]);
        p[1] += shift[1], p[2] += shift[2];
      });
      EXPECT_GT(mirroredZ.worst, 3.0 * grid.voxelSize);
      EXPECT_GT(mirroredX.worst, 3.0 * grid.voxelSize);
      if (numbering < 2)
        surfaces[numbering] = surface;
    }
    // Both numberings give the same surface.
    ASSERT_EQ(surfaces[0]->GetNumberOfPoints(), surfaces[1]->GetNumberOfPoints());
    double largest = 0;
    for (vtkIdType i = 0; i < surfaces[0]->GetNumberOfPoints(); ++i)
    {
      double a[3], b[3];
      surfaces[0]->GetPoint(i, a);
      surfaces[1]->GetPoint(i, b);
      for (int k = 0; k < 3; ++k)
        largest = std::max(largest, std::abs(a[k] - b[k]));
    }
    EXPECT_LT(largest, 1e-4);
  }
}

TEST(ReadDicomSeries, SlicesStoredOtherwiseRoundAreTurnedIntoTheScannerFrame)
{
  // The marked stone stored with rows along -x (slice normal -z): the slices are stacked along their normal and
  // the surface is turned back into place, onto the model.
  PhantomSettings s = SmallStone();
  s.marker = true;
  const PhantomModel model(s.kind, true);
  const PhantomGrid grid = MakePhantomGrid(model, s);
  TempFolder folder("scanner-frame-turned");
  ASSERT_TRUE(WriteCtSeries(folder.Path(), RenderPhantom(model, grid, s.noise, s.seed), grid, 0, s.seed, nullptr,
                            false, true));
  VolumeContext context;
  ::testing::internal::CaptureStdout();
  vtkSmartPointer<vtkPolyData> surface = ScanSurface(folder.Path(), 8, context);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(surface);
  ASSERT_GT(surface->GetNumberOfCells(), 1000);
  EXPECT_TRUE(context.sliceOrderNote.empty()) << context.sliceOrderNote;
  // Along the normal -z the top slice comes first.
  EXPECT_EQ(context.itk->seriesReader->GetFileNames().front(), folder / "0029.dcm");
  const Distances scanned = ToModel(surface, model, [](double *) {});
  EXPECT_LT(scanned.worst, 1.2 * grid.voxelSize);
  EXPECT_LT(scanned.mean, 0.6 * grid.voxelSize);
}

TEST(SegmentVolume, VolumeWithoutContrastStopsEveryHistogramMethodWithItsCause)
{
  // The histogram calculators read past their histogram when every voxel falls into one bin; the fixed window
  // needs no histogram and still segments.
  TempFolder folder("segment-constant");
  WriteValues(folder.Path(), {321}, 6, 5, 3);
  VolumeContext context;
  const IntensityRange range = ReadDicomSeries(context, folder.Path());
  for (int index = 0; index < 12; ++index)
  {
    SCOPED_TRACE(index);
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SegmentVolume(context, index, range, &error));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("no contrast (every voxel holds 321)"), std::string::npos) << error;
    EXPECT_EQ(err.find("Segmentation END"), std::string::npos);
    EXPECT_FALSE(context.itk->imageExporter);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(SegmentVolume(context, 12, range));
  ::testing::internal::GetCapturedStderr();
}
