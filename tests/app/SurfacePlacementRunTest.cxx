// Whole runs without a window on generated stone models, with the surface placed both ways: each written surface
// (prepared, remeshed, denoised) is measured against the exact model.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>

#include "CropSources.h"
#include "DicomSeriesWriter.h"
#include "PhantomModel.h"
#include "RunObserver.h"
#include "RunPipeline.h"
#include "RunReport.h"
#include "RunRequest.h"
#include "RunStarter.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace
{
// Each scan is written once to a temporary folder and run through the pipeline twice, Binary first
// and then Subvoxel, with all other settings equal. After each run MeanDistance reduces the three
// STL files to one number each, filling a table that is compared only when both runs are done. The
// observer merely collects pane text, and the crop source is fixed to keep everything, so no run
// waits for input.
class Quiet : public RunObserver
{
public:
  void PaneLine(const std::string &line) override { this->pane += line + "\n"; }
  void StepEnded(const std::string &, double) override {}
  std::string pane;
};

// Mean distance (mm) of the file's points to the exact model; with the object position at 0 the working frame is
// the scanner's frame.
double MeanDistance(const std::string &path, const PhantomModel &model)
{
  vtkNew<vtkSTLReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  vtkPolyData *mesh = reader->GetOutput();
  double sum = 0;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
  {
    double p[3];
    mesh->GetPoint(i, p);
    // The absolute value keeps points inside and outside the model from cancelling: +0.1 and -0.1
    // average to 0.1, not 0.
    sum += std::fabs(model.SignedDistance(p[0], p[1], p[2]));
  }
  // A mesh without points gives INFINITY, so an empty subvoxel surface fails the less-than check;
  // 0 would pass as a perfect fit.
  return mesh->GetNumberOfPoints() ? sum / mesh->GetNumberOfPoints() : INFINITY;
}
} // namespace

TEST(SurfacePlacementRun, SubvoxelSurfacesAreCloserToTheStoneModelAtEveryStep)
{
  const struct
  {
    double voxel;
    // Columns and rows grow as the voxel shrinks, so both scans span nearly the same area: 144 *
    // 0.5 and 240 * 0.3 are both 72 mm, 128 * 0.5 is 64 mm and 212 * 0.3 is 63.6 mm.
    int columns, rows, slices;
  } scans[] = {{0.5, 144, 128, 40}, {0.3, 240, 212, 64}};
  for (const auto &scan : scans)
  {
    SCOPED_TRACE(scan.voxel);
    TempFolder folder;
    PhantomSettings p;
    p.kind = PhantomKind::Stone;
    p.voxelSize = scan.voxel;
    p.columns = scan.columns;
    p.rows = scan.rows;
    p.slices = scan.slices;
    p.noise = 30.0;
    p.seed = 7;
    ASSERT_TRUE(WritePhantomScan(folder.Path(), p));
    const PhantomModel model(PhantomKind::Stone);

    // First index 0 is binary and 1 is subvoxel; the second follows the order of files and names
    // below.
    double distance[2][3];
    for (int subvoxel = 0; subvoxel < 2; ++subvoxel)
    {
      RunSettings s = RunSettings::ForKind(ScanKind::Stone);
      s.dicomFolder = folder.Path();
      s.surface.objectPosition[0] = s.surface.objectPosition[1] = s.surface.objectPosition[2] = 0.0;
      s.segmentation.method = 8;
      s.segmentation.placement = subvoxel ? SurfacePlacement::Subvoxel : SurfacePlacement::Binary;
      RunRequest request;
      std::string error;
      ASSERT_TRUE(RunRequest::Build(s, request, &error)) << error;
      ASSERT_TRUE(StageRun(request, &error)) << error;
      CropRegion everything;
      everything.kind = CropRegion::Kind::Everything;
      FixedCropSource source(everything);
      Quiet observer;
      const RunOutcome outcome = RunPipeline(request, source, observer);
      ASSERT_TRUE(outcome.succeeded) << outcome.failure;
      const std::string files[3] = {request.NormalStl(), request.RemeshStl(), request.DenoiseStl()};
      for (int f = 0; f < 3; ++f)
        distance[subvoxel][f] = MeanDistance(files[f], model);
      const std::string json = RunReportJson(request, outcome, {}, 0.0);
      EXPECT_NE(json.find(subvoxel ? "\"surface\": \"subvoxel\"" : "\"surface\": \"binary\""), std::string::npos)
        << json;
      // Both placements share the scan folder, so this subfolder is cleared before the next run,
      // after the surfaces are measured; remove_all accepts a missing path.
      fs::remove_all(folder.Path() + "/Sequence");
    }
    const char *names[3] = {"prepared", "remeshed", "denoised"};
    for (int f = 0; f < 3; ++f)
    {
      std::printf("stone model, %.1f mm voxels, %s: mean distance binary %.3f mm (%.3f voxel), subvoxel %.3f mm "
                  "(%.3f voxel)\n",
                  scan.voxel, names[f], distance[0][f], distance[0][f] / scan.voxel, distance[1][f],
                  distance[1][f] / scan.voxel);
      // Strictly less, so equal distances fail too, as they would if the placement had no effect.
      EXPECT_LT(distance[1][f], distance[0][f]) << names[f];
    }
  }
}
