// The working-frame transform and the cropping, largest-region and decimation steps on small fixtures.
#include <cmath>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include <vtkAppendPolyData.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkExtractPolyDataGeometry.h>
#include <vtkMatrix4x4.h>
#include <vtkPerspectiveTransform.h>
#include <vtkPlaneSource.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>
#include <vtkTriangleFilter.h>

#include "MeshChecks.h"
#include "StepResult.h"
#include "SurfaceContext.h"
#include "TempFolder.h"
#include "SurfaceSteps.h"
#include "WorkingFrame.h"
#include "vtkQuadricEdgeCollapse.h"

namespace
{
vtkSmartPointer<vtkPoints> Square(double x0, double y0, double x1, double y1)
{
  auto loop = vtkSmartPointer<vtkPoints>::New();
  loop->InsertNextPoint(x0, y0, 0);
  loop->InsertNextPoint(x1, y0, 0);
  loop->InsertNextPoint(x1, y1, 0);
  loop->InsertNextPoint(x0, y1, 0);
  return loop;
}

// A triangulated square patch in the plane z = 0 with n x n quads.
vtkSmartPointer<vtkPolyData> Patch(double x0, double y0, double size, int n)
{
  auto plane = vtkSmartPointer<vtkPlaneSource>::New();
  plane->SetOrigin(x0, y0, 0);
  plane->SetPoint1(x0 + size, y0, 0);
  plane->SetPoint2(x0, y0 + size, 0);
  plane->SetResolution(n, n);
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputConnection(plane->GetOutputPort());
  triangles->Update();
  return triangles->GetOutput();
}

vtkSmartPointer<vtkPolyData> TwoPieces()
{
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  append->AddInputData(Patch(-10, -5, 8, 10));  // 200 triangles
  append->AddInputData(Patch(3, -5, 4, 4));     // 32 triangles
  append->Update();
  return append->GetOutput();
}
} // namespace

TEST(WorkingFrame, IsTheScannersFrameMovedByTheObjectPositionAndTakesThePreviousFramesRegions)
{
  const double scannerPoint[3] = {1, 2, 3};
  const double positions[][3] = {{0, 0, 0}, {-50, -50, 12.5}, {-20, -20, 0}};
  for (const auto &t : positions)
  {
    SCOPED_TRACE(t[0]);
    // The scanner's axes, translated: no turn, no mirror.
    auto transform = vtkSmartPointer<vtkTransform>::New();
    SetWorkingFrameTransform(transform, t);
    double working[3], back[3], direct[3];
    transform->TransformPoint(scannerPoint, working);
    ScannerToWorkingFrame(t, scannerPoint, direct);
    WorkingFrameToScanner(t, working, back);
    for (int a = 0; a < 3; ++a)
    {
      EXPECT_NEAR(working[a], scannerPoint[a] + t[a], 1e-12) << a;
      EXPECT_NEAR(direct[a], working[a], 1e-12) << a;
      EXPECT_NEAR(back[a], scannerPoint[a], 1e-12) << a;
    }

    // A point of the previous frame (the translation, then a half turn about y) lands where the same scanner
    // point lands now.
    const double previous[3] = {-(scannerPoint[0] + t[0]), scannerPoint[1] + t[1], -(scannerPoint[2] + t[2])};
    double converted[3];
    PreviousFrameToWorkingFrame(previous, converted);
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(converted[a], working[a], 1e-12) << a;

    // A camera's projection recorded in the previous frame shows the converted point where it showed the
    // previous one.
    auto camera = vtkSmartPointer<vtkCamera>::New();
    camera->SetPosition(3, -4, 60);
    camera->SetFocalPoint(1, 2, -5);
    camera->SetViewUp(0.1, 1, 0);
    auto view = vtkSmartPointer<vtkMatrix4x4>::New();
    view->DeepCopy(camera->GetCompositeProjectionTransformMatrix(1.0, -1, 1));
    double before[4] = {previous[0], previous[1], previous[2], 1}, seenBefore[4];
    view->MultiplyPoint(before, seenBefore);
    PreviousFrameViewToWorkingFrame(view);
    double after[4] = {converted[0], converted[1], converted[2], 1}, seenAfter[4];
    view->MultiplyPoint(after, seenAfter);
    for (int a = 0; a < 4; ++a)
      EXPECT_NEAR(seenAfter[a], seenBefore[a], 1e-9) << a;
  }
}

TEST(CropToLoop, CellsWithOnePointInsideStayWhole)
{
  // One triangle: a vertex inside the square loop, two outside.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(0, 0, 0);
  points->InsertNextPoint(10, 0, 5);
  points->InsertNextPoint(0, 10, -5);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType triangle[3] = {0, 1, 2};
  cells->InsertNextCell(3, triangle);
  SurfaceContext context;
  context.workingSurface->SetPoints(points);
  context.workingSurface->SetPolys(cells);

  ::testing::internal::CaptureStdout();
  CropToLoop(context, Square(-1, -1, 1, 1));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nROI Cropping...END\n");
  ASSERT_EQ(context.workingSurface->GetNumberOfCells(), 1);
  double bounds[6];
  context.workingSurface->GetBounds(bounds);
  EXPECT_DOUBLE_EQ(bounds[1], 10.0);  // not clipped
  EXPECT_DOUBLE_EQ(bounds[3], 10.0);
}

TEST(CropToLoop, LoopAroundEverythingKeepsEveryCellAndNothingOutsideKeepsNone)
{
  const struct
  {
    vtkSmartPointer<vtkPoints> loop;
    vtkIdType cells;
  } cases[] = {{Square(-100, -100, 100, 100), 232}, {Square(200, 200, 210, 210), 0}};
  for (const auto &c : cases)
  {
    SurfaceContext context;
    context.workingSurface = TwoPieces();
    ::testing::internal::CaptureStdout();
    CropToLoop(context, c.loop);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(context.workingSurface->GetNumberOfCells(), c.cells);
  }
}

TEST(SurfacePreparation, GuideKeepsBothPiecesModelingOnlyTheLarger)
{
  const struct
  {
    int purposeFlag;
    vtkIdType triangles;
  } cases[] = {{1, 232}, {0, 200}};
  for (const auto &c : cases)
  {
    SurfaceContext context;
    context.purposeFlag = c.purposeFlag;
    context.workingSurface = TwoPieces();
    ::testing::internal::CaptureStdout();
    CropToLoop(context, Square(-100, -100, 100, 100));
    ::testing::internal::GetCapturedStdout();
    if (c.purposeFlag == 0)
      KeepLargestRegion(context);
    DecimateSurface(context, 0.0f);
    EXPECT_EQ(context.triangulatedSurface->GetNumberOfCells(), c.triangles) << c.purposeFlag;
    EXPECT_EQ(context.decimator->GetOutput()->GetNumberOfCells(), c.triangles) << c.purposeFlag;
  }
}

TEST(SurfacePreparation, DecimationLeavesAboutTheRequestedShare)
{
  SurfaceContext context;
  context.workingSurface = Patch(-10, -10, 20, 40);  // 3200 triangles
  ::testing::internal::CaptureStdout();
  CropToLoop(context, Square(-100, -100, 100, 100));
  ::testing::internal::GetCapturedStdout();
  KeepLargestRegion(context);
  DecimateSurface(context, 0.9f);
  EXPECT_DOUBLE_EQ(context.decimator->GetTargetReduction(), static_cast<double>(0.9f));
  const vtkIdType left = context.decimator->GetOutput()->GetNumberOfCells();
  EXPECT_GT(left, 3200 * 0.07);
  EXPECT_LT(left, 3200 * 0.13);
}

namespace
{
// The top and bottom faces of a block centred on the z axis, 800 triangles each.
vtkSmartPointer<vtkPolyData> Block(double half, double zLow, double zHigh)
{
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  const double corners[2] = {-half, half};
  for (double z : {zLow, zHigh})
  {
    auto face = vtkSmartPointer<vtkPlaneSource>::New();
    face->SetOrigin(corners[0], corners[0], z);
    face->SetPoint1(corners[1], corners[0], z);
    face->SetPoint2(corners[0], corners[1], z);
    face->SetResolution(20, 20);
    append->AddInputConnection(face->GetOutputPort());
  }
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputConnection(append->GetOutputPort());
  triangles->Update();
  return triangles->GetOutput();
}
} // namespace

TEST(CropToLoop, ALoopAtAConstantDepthKeepsWhatItEnclosesWhateverTheRounding)
{
  // A dragged contour's nodes lie at a depth that is zero only up to rounding; the model lies far below it.
  const double depths[] = {0.0, -1.1027e-14, 3.7e-15, 12.5};
  for (double depth : depths)
  {
    SCOPED_TRACE(depth);
    SurfaceContext context;
    context.workingSurface = Block(10.0, -76.0, -60.0);
    auto loop = vtkSmartPointer<vtkPoints>::New();
    for (int i = 0; i < 40; ++i)
    {
      const double angle = 2.0 * M_PI * i / 40;
      loop->InsertNextPoint(30.0 * std::cos(angle), 30.0 * std::sin(angle), depth);
    }
    CropToLoop(context, loop);
    EXPECT_EQ(context.workingSurface->GetNumberOfCells(), 1600);
  }
}

TEST(CropToLoop, WithTheCameraTheLoopKeepsWhatItEnclosesOnTheScreen)
{
  // A perspective camera looking down the z axis at a model 60 mm below the loop's plane: the model looks
  // smaller than it is, so a loop drawn just around its picture is narrower than the model itself.
  auto camera = vtkSmartPointer<vtkCamera>::New();
  camera->SetPosition(0, 0, 100);
  camera->SetFocalPoint(0, 0, 0);
  camera->SetViewAngle(30);
  auto view = vtkSmartPointer<vtkPerspectiveTransform>::New();
  view->SetMatrix(camera->GetCompositeProjectionTransformMatrix(1.0, -1.0, 1.0));

  // The model's half width of 10 mm at 160 mm from the camera looks like 6.25 mm at the loop's 100 mm.
  const struct
  {
    double loopRadius;
    vtkIdType kept;
  } cases[] = {{8.0, 1600}, {4.0, 0}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.loopRadius);
    SurfaceContext context;
    context.workingSurface = Block(10.0, -60.0, -59.0);
    auto loop = vtkSmartPointer<vtkPoints>::New();
    for (int i = 0; i < 40; ++i)
    {
      const double angle = 2.0 * M_PI * (i + 0.5) / 40;
      loop->InsertNextPoint(c.loopRadius * std::sqrt(2.0) * std::cos(angle),
                            c.loopRadius * std::sqrt(2.0) * std::sin(angle), 0.0);
    }
    CropToLoop(context, loop, view);
    if (c.kept == 0)
      EXPECT_LT(context.workingSurface->GetNumberOfCells(), 1600);  // the corners fall outside
    else
      EXPECT_EQ(context.workingSurface->GetNumberOfCells(), c.kept);
  }
}

// The prepared file faces outward and is consistently wound, whether the decimated surface comes consistently wound
// (the normals filter is then left out), wound inward throughout, or with triangles turned here and there (the
// filter makes the order consistent first).
TEST(ComputeNormalsAndWrite, TheFileFacesOutwardWhateverTheWindingItGets)
{
  struct Case
  {
    const char *name;
    bool inward;    // every triangle reversed
    int turnEvery;  // every n-th triangle reversed (0: none)
  };
  const Case cases[] = {{"outward", false, 0}, {"inward", true, 0}, {"some turned", false, 7}};
  const double radius = 5.0, exactVolume = 4.0 / 3.0 * std::acos(-1.0) * radius * radius * radius;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetRadius(radius);
    sphere->SetThetaResolution(48);
    sphere->SetPhiResolution(48);
    sphere->Update();
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    surface->SetPoints(sphere->GetOutput()->GetPoints());
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType t = 0; t < sphere->GetOutput()->GetNumberOfCells(); ++t)
    {
      vtkIdType n;
      const vtkIdType *ids;
      sphere->GetOutput()->GetCellPoints(t, n, ids);
      const bool turn = c.inward || (c.turnEvery > 0 && t % c.turnEvery == 3);
      const vtkIdType triangle[3] = {ids[0], turn ? ids[2] : ids[1], turn ? ids[1] : ids[2]};
      cells->InsertNextCell(3, triangle);
    }
    surface->SetPolys(cells);

    SurfaceContext context;
    context.decimator = vtkSmartPointer<vtkQuadricEdgeCollapse>::New();
    context.decimator->SetInputData(surface);
    context.decimator->SetTargetReduction(0.0);
    context.decimator->Update();
    TempFolder folder("normals");
    ::testing::internal::CaptureStdout();
    const StepResult written = ComputeNormalsAndWrite(context, folder / "prepared.stl");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(written) << written.failure;

    auto file = ReadStlMesh(folder / "prepared.stl");
    EXPECT_EQ(file->GetNumberOfCells(), surface->GetNumberOfCells());
    EXPECT_NEAR(EnclosedVolume(file), exactVolume, 0.02 * exactVolume);
    // Consistent: every edge of the closed surface is walked once in each direction.
    std::set<std::pair<vtkIdType, vtkIdType>> edges;
    bool eachOnce = true;
    for (vtkIdType t = 0; t < file->GetNumberOfCells(); ++t)
    {
      vtkIdType n;
      const vtkIdType *ids;
      file->GetCellPoints(t, n, ids);
      for (vtkIdType k = 0; k < n; ++k)
        eachOnce = edges.insert({ids[k], ids[(k + 1) % n]}).second && eachOnce;
    }
    EXPECT_TRUE(eachOnce);
    for (const auto &edge : edges)
      EXPECT_TRUE(edges.count({edge.second, edge.first})) << edge.first << " " << edge.second;
  }
}
