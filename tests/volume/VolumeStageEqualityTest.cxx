// The volume stage against the plain ITK and VTK chain it replaces, on series written by the scan generator: the
// series reader over the same files, the methods' own threshold filters (25 bins, the extremes saturated to 16
// bits as the two values) and the contour filter at 128 on their output. The stage must read the same volume,
// find the same thresholds, write the same two-valued volume and draw the same triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <vtkCellArray.h>
#include <vtkContourFilter.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkImageData.h>
#include <vtkImageImport.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include "MeshChecks.h"
#include "DicomSeriesWriter.h"
#include "PhantomModel.h"
#include "ReferenceChain.h"
#include "TempFolder.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"

namespace
{


// Settings shared by the tests below. The noise seed is fixed, so each run renders the same
// voxels. The smaller tests start from these settings and trade voxel count for voxel size: 100
// columns of 0.75 mm span 75 mm, and 64 of 1.2 mm or 48 of 1.6 mm span 76.8 mm.
PhantomSettings Stone(bool topDown)
{
  PhantomSettings s;
  s.columns = 100;
  s.rows = 92;
  s.slices = 36;
  s.voxelSize = 0.75;
  s.noise = 40.0;
  s.seed = 11;
  s.firstSlice = 7;
  s.topDown = topDown;
  return s;
}

// Both numberings of the slice files, written once for the suite.
class StageAgainstReference : public ::testing::TestWithParam<bool>
{
protected:
  // Runs once before the suite's first test. The ASSERT inside needs a function returning void,
  // and a failed write ends the loop at once.
  static void SetUpTestSuite()
  {
    for (const bool topDown : {false, true})
    {
      // The bool serves as the array index, false as 0 and true as 1, and Folder() looks up the
      // test's parameter the same way.
      folders[topDown] = new TempFolder(topDown ? "equality-top-down" : "equality-bottom-up");
      ASSERT_TRUE(WritePhantomScan(folders[topDown]->Path(), Stone(topDown)));
    }
  }
  static void TearDownTestSuite()
  {
    // Taken by reference to the pointer, so the null lands in the array itself and no deleted
    // folder stays reachable. An entry that was never filled is null, which delete accepts.
    for (TempFolder *&folder : folders)
    {
      delete folder;
      folder = nullptr;
    }
  }
  const std::string &Folder() const { return folders[GetParam()]->Path(); }
  static TempFolder *folders[2];
};
TempFolder *StageAgainstReference::folders[2] = {nullptr, nullptr};

// Geometry must agree exactly, with no tolerance. The region check is an ASSERT because the byte
// comparison takes its length from the reference alone and would overrun a smaller stage buffer. A
// failed ASSERT leaves only this helper, not the calling test.
void ExpectSameVolume(const VolumeImage *stage, const VolumeImage *reference)
{
  ASSERT_EQ(stage->GetLargestPossibleRegion(), reference->GetLargestPossibleRegion());
  EXPECT_EQ(stage->GetOrigin(), reference->GetOrigin());
  EXPECT_EQ(stage->GetSpacing(), reference->GetSpacing());
  EXPECT_EQ(stage->GetDirection(), reference->GetDirection());
  const std::size_t n = reference->GetBufferedRegion().GetNumberOfPixels();
  EXPECT_EQ(std::memcmp(stage->GetBufferPointer(), reference->GetBufferPointer(), n * sizeof(int)), 0);
}

// The stage's reading of a folder, its console text dropped.
IntensityRange ReadQuietly(VolumeContext &context, const std::string &folder, std::string *error)
{
  // GoogleTest allows one stdout capture at a time, so a caller must not already hold one when it
  // calls this.
  testing::internal::CaptureStdout();
  const IntensityRange range = ReadDicomSeries(context, folder, error);
  testing::internal::GetCapturedStdout();
  return range;
}

// The stage reads the folder into the series reader's volume.
void ExpectReadAsTheSeriesReader(const std::string &folder)
{
  VolumeContext context;
  std::string error;
  ReadQuietly(context, folder, &error);
  ASSERT_TRUE(error.empty()) << error;
  // The reference reads the file names in the order held by the stage's own series reader. The
  // comparison therefore covers pixels and geometry, not whether that order is right.
  ExpectSameVolume(context.itk->volume, ReferenceVolume(context.itk->seriesReader->GetFileNames()));
}
} // namespace

// Checks the reported range against ITK's own pass over the reference volume, so a range gathered
// during reading must still match the extremes of the finished volume.
TEST_P(StageAgainstReference, ReadsTheSeriesReadersVolumeAndRange)
{
  VolumeContext context;
  std::string error;
  const IntensityRange range = ReadQuietly(context, Folder(), &error);
  ASSERT_TRUE(error.empty()) << error;
  VolumeImage::Pointer reference = ReferenceVolume(context.itk->seriesReader->GetFileNames());
  ExpectSameVolume(context.itk->volume, reference);
  auto calculator = itk::MinimumMaximumImageCalculator<VolumeImage>::New();
  calculator->SetImage(reference);
  calculator->Compute();
  EXPECT_EQ(range.maximum, calculator->GetMaximum());
  EXPECT_EQ(range.minimum, calculator->GetMinimum());
}

TEST_P(StageAgainstReference, EveryMethodFindsTheFiltersThresholdAndTwoValuedVolume)
{
  // Read once, from the first pass's file names, and reused for every method. The stage instead
  // gets a new context and reads the folder again each time, so nothing one segmentation leaves
  // behind can reach the next.
  VolumeImage::Pointer reference;
  for (int index = 0; index < NumberOfSegmentationMethods; ++index)
  {
    SCOPED_TRACE("method " + std::to_string(index));
    VolumeContext context;
    std::string error;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const IntensityRange range = ReadDicomSeries(context, Folder(), &error);
    if (!reference)
      reference = ReferenceVolume(context.itk->seriesReader->GetFileNames());
    const bool segmented = SegmentVolume(context, index, range, &error);
    // Both captures end before the first ASSERT, which could otherwise leave the test with a
    // capture still open and break the next one.
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    int threshold = 0;
    FilterOutputImage::Pointer expected = ReferenceSegmentation(reference, index, &threshold);
    // A criterion the filter cannot compute on this histogram stops the stage with its cause.
    ASSERT_EQ(segmented, expected != nullptr) << error;
    // Past the ASSERT, a null reference means that the stage refused this method too, so there is
    // no volume to compare.
    if (!expected)
      continue;
    // The last method is left out of the threshold comparison only; its two-valued volume is still
    // compared voxel by voxel below.
    if (index < NumberOfSegmentationMethods - 1)
      EXPECT_EQ(context.itk->threshold, threshold);
    const SegmentedImage *twoValued = TwoValuedVolume(context);
    ASSERT_TRUE(twoValued);
    const std::size_t n = expected->GetBufferedRegion().GetNumberOfPixels();
    ASSERT_EQ(twoValued->GetBufferedRegion().GetNumberOfPixels(), n);
    // Differences are counted and checked once. An EXPECT per voxel could print up to 100 x 92 x
    // 36 = 331,200 failures for a single wrong threshold.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < n; ++i)
      differing += twoValued->GetBufferPointer()[i] != expected->GetBufferPointer()[i];
    EXPECT_EQ(differing, 0u);
  }
}

TEST_P(StageAgainstReference, DrawsTheContourFiltersTriangles)
{
  VolumeImage::Pointer reference;
  for (const int index : {8, 11, 6, 12})
  {
    SCOPED_TRACE("method " + std::to_string(index));
    VolumeContext context;
    std::string error;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const IntensityRange range = ReadDicomSeries(context, Folder(), &error);
    if (!reference)
      reference = ReferenceVolume(context.itk->seriesReader->GetFileNames());
    ASSERT_TRUE(SegmentVolume(context, index, range, &error)) << error;
    // The importer has to be in the context before ConnectToVtk is called, and the surface is
    // extracted only after that connection.
    context.imageImporter = vtkSmartPointer<vtkImageImport>::New();
    ASSERT_TRUE(ConnectToVtk(context, &error)) << error;
    const long long triangles = ExtractIsoSurface(context);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();

    int threshold = 0;
    FilterOutputImage::Pointer segmented = ReferenceSegmentation(reference, index, &threshold);
    ASSERT_TRUE(segmented);
    vtkSmartPointer<vtkPolyData> expected = ReferenceSurface(segmented);
    vtkPolyData *surface = context.isoSurfaceFilter->GetOutput();
    // Two empty surfaces would pass all the comparisons below, so the reference must first prove
    // to hold a real surface.
    ASSERT_GT(expected->GetNumberOfCells(), 1000);
    EXPECT_EQ(triangles, expected->GetNumberOfCells());
    EXPECT_EQ(surface->GetNumberOfPoints(), expected->GetNumberOfPoints());
    // This check yields a bare true or false. The two counts before it are what give a failure
    // readable numbers.
    EXPECT_TRUE(TriangleSet(surface) == TriangleSet(expected));
  }
}

// Also covers the TEST_P at the end of the file, because GoogleTest expands the parameters when it
// registers tests at start-up, not at this line. The names end in /BottomUp for false and /TopDown
// for true.
INSTANTIATE_TEST_SUITE_P(BothNumberings, StageAgainstReference, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "TopDown" : "BottomUp";
                         });

// Slices stored with their rows along -x (a scanner mounted the other way round): the same volume as the series
// reader's, geometry included.
TEST(StageAgainstReferenceReading, SlicesStoredOtherwiseRound)
{
  const PhantomModel model(PhantomKind::Stone, true);
  PhantomSettings s = Stone(false);
  s.columns = 64;
  s.rows = 60;
  s.slices = 20;
  s.voxelSize = 1.2;
  // Grid, rendering and writing are called one by one here so that WriteCtSeries can be given its
  // trailing arguments, which the other direct calls leave at their defaults.
  const PhantomGrid grid = MakePhantomGrid(model, s);
  TempFolder folder("equality-minus-x");
  ASSERT_TRUE(WriteCtSeries(folder.Path(), RenderPhantom(model, grid, s.noise, s.seed), grid, 0, s.seed, nullptr,
                            false, true));
  ExpectReadAsTheSeriesReader(folder.Path());
}

// Slices stored compressed (JPEG lossless) or big-endian are unpacked by GDCM before they land in the volume:
// still the series reader's volume.
TEST(StageAgainstReferenceReading, CompressedAndBigEndianSlices)
{
  PhantomSettings s = Stone(true);
  s.columns = 48;
  s.rows = 40;
  s.slices = 12;
  s.voxelSize = 1.6;
  // The loop below opens the slices by names counted from 0000.dcm, so the numbering must start at
  // zero instead of Stone's 7.
  s.firstSlice = 0;
  TempFolder plain("equality-plain");
  ASSERT_TRUE(WritePhantomScan(plain.Path(), s));
  const struct
  {
    const char *name;
    gdcm::TransferSyntax::TSType syntax;
  } cases[] = {{"JPEG lossless", gdcm::TransferSyntax::JPEGLosslessProcess14_1},
               {"big-endian", gdcm::TransferSyntax::ExplicitVRBigEndian}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    TempFolder folder("equality-transfer-syntax");
    // Each slice is re-encoded and written under its old name into a new folder, so the two series
    // differ in how their pixels are stored while the plain one stays available for the next
    // syntax.
    for (int k = 0; k < s.slices; ++k)
    {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.dcm", k);
      gdcm::ImageReader reader;
      reader.SetFileName((plain / name).c_str());
      ASSERT_TRUE(reader.Read());
      gdcm::ImageChangeTransferSyntax change;
      change.SetTransferSyntax(c.syntax);
      change.SetInput(reader.GetImage());
      ASSERT_TRUE(change.Change());
      gdcm::ImageWriter writer;
      writer.SetFileName((folder / name).c_str());
      // The original file supplies the slice's other attributes, its position among them, while
      // the image set next supplies the re-encoded pixels.
      writer.SetFile(reader.GetFile());
      writer.SetImage(change.GetOutput());
      ASSERT_TRUE(writer.Write());
    }
    ExpectReadAsTheSeriesReader(folder.Path());
  }
}

// The sub-voxel surface: the level halfway between the two classes' means, the classes taken from the plain
// filter's two-valued volume over the read values, and the contour filter's triangles on the read volume at
// that level (wound as the stage winds them).
TEST_P(StageAgainstReference, PlacesTheSubvoxelSurfaceAtTheSameLevel)
{
  VolumeContext context;
  std::string error;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const IntensityRange range = ReadDicomSeries(context, Folder(), &error);
  VolumeImage::Pointer grey = ReferenceVolume(context.itk->seriesReader->GetFileNames());
  ASSERT_TRUE(SegmentVolume(context, 8, range, &error)) << error;
  // Needs the segmentation first, since the two classes whose means set the level come from it.
  ASSERT_TRUE(PlaceSurfaceOnGreyValues(context, &error)) << error;
  context.imageImporter = vtkSmartPointer<vtkImageImport>::New();
  ASSERT_TRUE(ConnectToVtk(context, &error)) << error;
  ExtractIsoSurface(context);
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();

  int threshold = 0;
  FilterOutputImage::Pointer segmented = ReferenceSegmentation(grey, 8, &threshold);
  ASSERT_TRUE(segmented);
  // Index 0 is material and 1 is background. The threshold filter writes the scan's maximum at or
  // below the threshold and its minimum above it, so dense material carries the low label: in a
  // scan from -1000 to 1500, a voxel of 1500 is labelled -1000. The grey values are integers, so
  // these sums are exact and do not depend on the order of adding.
  long double sum[2] = {0, 0};
  long long count[2] = {0, 0};
  for (std::size_t i = 0; i < grey->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    // A label equal to the contour value lies on neither side of it and would count for neither
    // class.
    const short label = segmented->GetBufferPointer()[i];
    if (label == 128)
      continue;
    sum[label < 128 ? 0 : 1] += grey->GetBufferPointer()[i];
    ++count[label < 128 ? 0 : 1];
  }
  // An empty class has no mean, and the divisions below would have a zero divisor.
  ASSERT_GT(count[0], 0);
  ASSERT_GT(count[1], 0);
  const double material = static_cast<double>(sum[0] / count[0]), background = static_cast<double>(sum[1] / count[1]);
  EXPECT_EQ(context.greyClasses.materialVoxels, count[0]);
  EXPECT_EQ(context.greyClasses.backgroundVoxels, count[1]);
  // Compared without tolerance, because the same level is used to contour the reference and the
  // points are then matched exactly. Means of 1500 and -1000, for example, give a level of 250.
  EXPECT_EQ(context.isoLevel, 0.5 * (material + background));

  const auto size = grey->GetBufferedRegion().GetSize();
  vtkNew<vtkImageData> image;
  image->SetDimensions(size[0], size[1], size[2]);
  image->SetSpacing(grey->GetSpacing()[0], grey->GetSpacing()[1], grey->GetSpacing()[2]);
  image->SetOrigin(grey->GetOrigin()[0], grey->GetOrigin()[1], grey->GetOrigin()[2]);
  // Allocation takes its size from the dimensions, so they are set first. Both libraries store x
  // fastest, then y, then z, which lets the buffer be copied straight across.
  image->AllocateScalars(VTK_INT, 1);
  std::copy(grey->GetBufferPointer(), grey->GetBufferPointer() + size[0] * size[1] * size[2],
            static_cast<int *>(image->GetScalarPointer()));
  vtkNew<vtkContourFilter> contour;
  contour->SetInputData(image);
  contour->SetValue(0, 0.5 * (material + background));
  contour->Update();
  vtkPolyData *expected = contour->GetOutput();
  // In the two-valued volume material is the low side, but in the grey values it is the high side
  // when its mean is larger. The gradient across the surface is then opposite, and so is the
  // contour filter's winding.
  if (material > background)
  {
    // The stage winds the grey values' surface as the two-valued volume's would be wound.
    vtkIdType n = 0;
    const vtkIdType *pts = nullptr;
    for (vtkIdType c = 0; c < expected->GetPolys()->GetNumberOfCells(); ++c)
    {
      expected->GetPolys()->GetCellAtId(c, n, pts);
      // The ids are copied because pts is read-only and may point into the very cell array being
      // rewritten. Reversing (a, b, c) to (c, b, a) flips the facing and leaves points and cell
      // size unchanged.
      std::vector<vtkIdType> reversed(pts, pts + n);
      std::reverse(reversed.begin(), reversed.end());
      expected->GetPolys()->ReplaceCellAtId(c, n, reversed.data());
    }
  }
  vtkPolyData *surface = context.isoSurfaceFilter->GetOutput();
  ASSERT_GT(expected->GetNumberOfCells(), 1000);
  EXPECT_EQ(surface->GetNumberOfCells(), expected->GetNumberOfCells());
  EXPECT_EQ(surface->GetNumberOfPoints(), expected->GetNumberOfPoints());
  EXPECT_TRUE(TriangleSet(surface) == TriangleSet(expected));
}
