// Segmentations whose two classes are not the scan's air and material stop before the surface is built, and say
// which methods do separate the scan; those that are go on unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include <vtkContourFilter.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkImageImport.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>

#include "DicomSeriesWriter.h"
#include "PhantomModel.h"
#include "SmallScan.h"
#include "TempFolder.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"

TEST(CheckSegmentedClasses, OnAnImpressionScanWithRingsEveryMethodIsRefusedOrItsSurfaceLiesOnTheTray)
{
  // The impression with the rings and streaks of a real scanner: a method either stops with the reason and the
  // methods that separate the scan, or its surface lies on the exact impression. The default method for an
  // impression (8) is one that stops, and every method it names gives a surface on the tray.
  auto folder = WriteImpressionScanWithArtefacts("classes-impression", 5);
  ASSERT_TRUE(folder);
  PhantomSettings s;
  s.kind = PhantomKind::Impression;
  s.columns = 176, s.rows = 160, s.slices = 48, s.voxelSize = 0.5;
  const PhantomModel model(PhantomKind::Impression);
  const PhantomGrid grid = MakePhantomGrid(model, s);

  std::set<int> refused, named, separated;
  for (int method = 1; method <= 12; ++method)
  {
    SCOPED_TRACE(method);
    VolumeContext context;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const IntensityRange range = ReadDicomSeries(context, folder->Path());
    ASSERT_TRUE(SegmentVolume(context, method, range));
    const int threshold = context.itk->rule.upper;
    std::string error;
    const bool classes = CheckSegmentedClasses(context, method, &error);
    const bool size = classes && CheckSurfaceSize(context, method, &error);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(context.itk->rule.upper, threshold);  // the method's own threshold stays
    if (!classes || !size)
    {
      refused.insert(method);
      EXPECT_NE(error.find("threshold method " + std::to_string(method)), std::string::npos) << error;
      // "Methods 1, 2 and 6 separate this scan's air from its material; ..."
      const std::size_t list = error.find("Methods ");
      const std::size_t end = error.find(" separate", list);
      ASSERT_TRUE(list != std::string::npos && end != std::string::npos) << error;
      std::string numbers = error.substr(list + 8, end - list - 8);
      for (std::size_t at; (at = numbers.find(" and ")) != std::string::npos;)
        numbers.replace(at, 5, ", ");
      std::set<int> these;
      for (std::size_t start = 0; start < numbers.size();)
      {
        const std::size_t comma = std::min(numbers.find(", ", start), numbers.size());
        these.insert(std::stoi(numbers.substr(start, comma - start)));
        start = comma + 2;
      }
      if (named.empty())
        named = these;
      EXPECT_EQ(these, named);
      continue;
    }
    separated.insert(method);
    context.imageImporter = vtkSmartPointer<vtkImageImport>::New();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(ConnectToVtk(context));
    ::testing::internal::GetCapturedStderr();
    ExtractIsoSurface(context);
    vtkPolyData *surface = context.isoSurfaceFilter->GetOutput();
    ASSERT_GT(surface->GetNumberOfPoints(), 1000);
    // The model, the largest piece of the surface, lies on the exact tray (but where the streaks through the air
    // meet the tray: their surfaces join it).
    auto largest = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
    largest->SetInputData(surface);
    largest->SetExtractionModeToLargestRegion();
    largest->Update();
    vtkPolyData *piece = largest->GetOutput();
    long long near = 0, used = 0;
    for (vtkIdType c = 0; c < piece->GetNumberOfCells(); ++c)
    {
      vtkIdType n = 0;
      const vtkIdType *ids = nullptr;
      piece->GetCellPoints(c, n, ids);
      const double *p = piece->GetPoint(ids[0]);
      const double d = std::abs(model.SignedDistance(p[0], p[1], p[2]));
      near += d < 1.5 * grid.voxelSize;
      ++used;
    }
    ASSERT_GT(used, 1000);
    EXPECT_GT(static_cast<double>(near) / used, 0.75);
  }
  EXPECT_TRUE(refused.count(8)) << "the impression's default method";
  EXPECT_EQ(named, separated);
  EXPECT_GE(separated.size(), 3u);
}

TEST(CheckSurfaceSize, MaterialScatteredVoxelByVoxelStopsBeforeItsSurfaceIsBuilt)
{
  // Air and a material in voxel-sized grains (four in ten material): any threshold between them makes two clean
  // classes, but their surface would cross about every third grid edge, far more than a model in the scan's box
  // can: both placements stop, and name no method, since none separates such a scan into a model.
  TempFolder folder("scattered");
  PhantomGrid grid;
  grid.columns = grid.rows = 48;
  grid.slices = 24;
  grid.voxelSize = 0.5;
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 35.0);
  std::bernoulli_distribution material(0.4);
  std::vector<std::int16_t> voxels(48 * 48 * 24);
  for (std::int16_t &v : voxels)
    v = static_cast<std::int16_t>(std::lround((material(random) ? 540.0 : -1000.0) + noise(random)));
  ASSERT_TRUE(WriteCtSeries(folder.Path(), voxels, grid, 0, 1));
  for (const bool subvoxel : {false, true})
  {
    SCOPED_TRACE(subvoxel ? "sub-voxel" : "binary");
    VolumeContext context;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const IntensityRange range = ReadDicomSeries(context, folder.Path());
    std::string error;
    const bool segmented = SegmentVolume(context, 6, range, &error) && CheckSegmentedClasses(context, 6, &error) &&
                           (!subvoxel || PlaceSurfaceOnGreyValues(context, &error));
    const bool small = segmented && CheckSurfaceSize(context, 6, &error);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(segmented) << error;
    EXPECT_FALSE(small);
    EXPECT_NE(error.find("far more than a model in this 48 x 48 x 24 scan can have"), std::string::npos) << error;
  }
}
