#include "RemeshQuality.h"
#include "RunRemeshStep.h"
#include "TestMeshes.h"
#include "vtkSurface.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkQuadricDecimation.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>
#include <vector>

namespace
{
const std::string Final = "/AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
const std::string Smooth = "/smooth_AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";

// The step on an input, writing its two files into folder under the names above.
StepResult Remesh(const std::string &folder, const std::string &input, int threshold)
{
  RemeshParameters parameters;
  parameters.subsamplingThreshold = threshold;
  return RunRemeshStep({input, folder + Smooth, folder + Final}, parameters);
}

struct StepRun
{
  bool ok;
  std::string out;
  std::string err;
  std::string folder;
};

StepRun RunOn(vtkPolyData *input, int threshold = 10, const std::string &tag = "step")
{
  StepRun run;
  run.folder = TestMeshes::MakeTempFolder(tag);
  std::string path = run.folder + "/prepared.stl";
  if (input)
  {
    TestMeshes::WriteBinarySTL(input, path);
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.ok = Remesh(run.folder, path, threshold).Ok();
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  return run;
}

vtkSmartPointer<vtkSurface> Load(const std::string &path)
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->CreateFromFile(path.c_str());
  return surface;
}

// The torus of 1000 faces plus `extra` separate triangles.
vtkSmartPointer<vtkPolyData> TorusWithExtraTriangles(int extra)
{
  auto torus = TestMeshes::Torus(25, 20);
  for (int i = 0; i < extra; i++)
  {
    vtkIdType a = torus->GetPoints()->InsertNextPoint(5 + i, 0, 0);
    vtkIdType b = torus->GetPoints()->InsertNextPoint(5 + i, 1, 0);
    vtkIdType c = torus->GetPoints()->InsertNextPoint(5 + i, 0, 1);
    const vtkIdType ids[3] = { a, b, c };
    torus->GetPolys()->InsertNextCell(3, ids);
  }
  return torus;
}
}

TEST(RunRemeshStep, GoalIsFourTenthsOfTheFaces)
{
  struct Case
  {
    int extra;
    const char *goalLine;
  };
  const Case cases[] = { { 0, "Goal Number Of Remesh : 400\n" }, { 1, "Goal Number Of Remesh : 400\n" } };
  for (const Case &c : cases)
  {
    auto input = TorusWithExtraTriangles(c.extra);
    StepRun run = RunOn(input);
    ASSERT_TRUE(run.ok) << run.err;
    EXPECT_NE(run.out.find("load : " + run.folder + "/prepared.stl\n"), std::string::npos);
    EXPECT_NE(run.out.find(std::string("Number Of Samples : ") + std::to_string(1000 + c.extra) + "\n\n"),
      std::string::npos);
    EXPECT_NE(run.out.find(c.goalLine), std::string::npos);
    // The torus's long edges (around its axis) are cut before clustering, by the sampling by area.
    EXPECT_NE(run.out.find("Sampling the surface by area\n"), std::string::npos);
    // One rewritten line per loop, marked with "*" once the connectivity test is on (this sampling
    // converges without moves before the first convergence, so no marked loop need follow).
    size_t convergence = run.out.find("Convergence: ");
    ASSERT_NE(convergence, std::string::npos);
    EXPECT_NE(run.out.find("\rLoop 0, duration : "), std::string::npos);
    EXPECT_EQ(run.out.find("\rLoop ", convergence), std::string::npos);
    EXPECT_EQ(run.out.find("\r*Loop "), run.out.find("\r*Loop ", convergence));
    EXPECT_NE(run.out.find("After Quadrics Post-processing : \n"), std::string::npos);
    auto smooth = Load(run.folder + Smooth);
    auto final = Load(run.folder + Final);
    EXPECT_GT(final->GetNumberOfCells(), 0);
    EXPECT_EQ(smooth->GetNumberOfCells(), final->GetNumberOfCells());
    EXPECT_EQ(smooth->GetNumberOfPoints(), final->GetNumberOfPoints());
    EXPECT_LE(final->GetNumberOfPoints(), 400);
    if (c.extra == 0)
    {
      EXPECT_EQ(final->GetNumberOfPoints(), 400); // closed torus: every cluster in a triangle
      EXPECT_EQ(TestMeshes::CountBoundaryEdges(final), 0);
    }
  }
}

TEST(RunRemeshStep, FolderNamesThatLookLikeOtherFormatsReadAndWriteStl)
{
  // A lab's folder may be named after a person or a town; the step reads and writes STL whatever the path holds.
  for (const char *name : { "Dr.Offermann", "case.vtk-export", "Plymouth.PLY", "a.obj.wrl", "x.stl.off" })
  {
    SCOPED_TRACE(name);
    const std::string folder = TestMeshes::MakeTempFolder("names") + "/" + name;
    std::filesystem::create_directories(folder);
    const std::string input = folder + "/prepared.stl";
    ASSERT_TRUE(TestMeshes::WriteBinarySTL(TestMeshes::Torus(25, 20), input));
    testing::internal::CaptureStdout();
    const StepResult result = Remesh(folder, input, 10);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.Ok()) << result.failure;
    for (const std::string &file : { Smooth, Final })
    {
      // Binary STL: the 80-byte header, the count, 50 bytes per triangle; nothing else beside it.
      std::ifstream in(folder + file, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ASSERT_GE(bytes.size(), 84u);
      std::uint32_t triangles = 0;
      std::memcpy(&triangles, bytes.data() + 80, 4);
      EXPECT_GT(triangles, 0u);
      EXPECT_EQ(bytes.size(), 84u + 50u * triangles) << file;
    }
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
      entries += entry.is_regular_file();
    EXPECT_EQ(entries, 3);  // the input and the two files
  }
}

TEST(RunRemeshStep, ReMeshValueZeroClustersWithoutSubdividing)
{
  // The dialog accepts 0: the input is then clustered as it is.
  StepRun run = RunOn(TorusWithExtraTriangles(0), 0, "zero");
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_EQ(run.out.find("Subdividing mesh"), std::string::npos);
  EXPECT_EQ(Load(run.folder + Final)->GetNumberOfPoints(), 400);
}

TEST(RunRemeshStep, ThreeFacesGiveOneVertex)
{
  auto open = TestMeshes::Tetrahedron();
  open->GetPolys()->Initialize();
  const vtkIdType faces[3][3] = { { 0, 2, 1 }, { 0, 1, 3 }, { 1, 2, 3 } };
  for (const auto &f : faces)
  {
    open->GetPolys()->InsertNextCell(3, f);
  }
  StepRun run = RunOn(open);
  EXPECT_NE(run.out.find("Goal Number Of Remesh : 1\n"), std::string::npos);
  EXPECT_NE(run.out.find("Mesh with 0 polygons, 1 points, 0 edges"), std::string::npos);
  // One vertex makes no surface: the step stops with its own cause instead of handing on an empty file.
  EXPECT_FALSE(run.ok);
  EXPECT_NE(run.err.find("has no triangle (1 vertices); no remeshed file is written"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(run.folder + Final));
  EXPECT_FALSE(std::filesystem::exists(run.folder + Smooth));
}

TEST(RunRemeshStep, NothingUsableWritesNoFile)
{
  namespace fs = std::filesystem;
  auto twoFaces = TestMeshes::PlanePatch(1);
  StepRun tooSmall = RunOn(twoFaces);
  EXPECT_FALSE(tooSmall.ok);
  EXPECT_NE(tooSmall.out.find("Goal Number Of Remesh : 0\n"), std::string::npos);
  EXPECT_NE(tooSmall.err.find("no remeshed file is written"), std::string::npos);
  EXPECT_FALSE(fs::exists(tooSmall.folder + Final));
  EXPECT_FALSE(fs::exists(tooSmall.folder + Smooth));

  StepRun missing = RunOn(nullptr);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.out.find("Number Of Samples : 0\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(missing.folder + Final));

  // An output folder that does not exist: the write fails and is reported.
  std::string folder = TestMeshes::MakeTempFolder("nofolder");
  TestMeshes::WriteBinarySTL(TestMeshes::Sphere(1), folder + "/in.stl");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bool ok = Remesh(folder + "/absent", folder + "/in.stl", 10).Ok();
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("cannot write"), std::string::npos);
}

TEST(RunRemeshStep, FlatRegionStaysOnItsPlane)
{
  // A square patch tilted into the plane x + y + z = 1.
  auto patch = TestMeshes::PlanePatch(12);
  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->Translate(0.2, 0.3, 0.5);
  transform->RotateWXYZ(54.7356, 1, -1, 0);
  auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  filter->SetInputData(patch);
  filter->SetTransform(transform);
  filter->Update();
  StepRun run = RunOn(filter->GetOutput());
  ASSERT_TRUE(run.ok) << run.err;
  auto smooth = Load(run.folder + Smooth);
  auto final = Load(run.folder + Final);
  ASSERT_EQ(smooth->GetNumberOfPoints(), final->GetNumberOfPoints());
  // The plane of the input, from its first triangle.
  double origin[3], a[3], b[3], u[3], w[3], n[3];
  vtkIdType count;
  const vtkIdType *ids;
  filter->GetOutput()->GetPolys()->GetCellAtId(0, count, ids);
  filter->GetOutput()->GetPoint(ids[0], origin);
  filter->GetOutput()->GetPoint(ids[1], a);
  filter->GetOutput()->GetPoint(ids[2], b);
  vtkMath::Subtract(a, origin, u);
  vtkMath::Subtract(b, origin, w);
  vtkMath::Cross(u, w, n);
  vtkMath::Normalize(n);
  ASSERT_GT(std::fabs(n[0]) + std::fabs(n[1]), 0.5); // tilted
  for (vtkIdType v = 0; v < final->GetNumberOfPoints(); v++)
  {
    double p[3], q[3], d[3];
    final->GetPoint(v, p);
    smooth->GetPoint(v, q);
    vtkMath::Subtract(p, origin, d);
    EXPECT_NEAR(vtkMath::Dot(d, n), 0, 1e-5) << v;                // on the plane (float STL)
    EXPECT_LT(std::sqrt(vtkMath::Distance2BetweenPoints(p, q)), 1e-5) << v; // did not move
  }
}

TEST(RunRemeshStep, CurvedRegionsMoveOntoTheirPlanesAndRunsAreIdentical)
{
  auto sphere = TestMeshes::Sphere(3);
  StepRun first = RunOn(sphere, 10, "same");
  StepRun second = RunOn(sphere, 10, "same");
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_EQ(TestMeshes::ReadText(first.folder + Final), TestMeshes::ReadText(second.folder + Final));
  EXPECT_EQ(TestMeshes::ReadText(first.folder + Smooth), TestMeshes::ReadText(second.folder + Smooth));
  EXPECT_NE(TestMeshes::ReadText(first.folder + Final), TestMeshes::ReadText(first.folder + Smooth));
  // Cluster centroids lie inside the sphere; the post-processing pushes them back out.
  auto smooth = Load(first.folder + Smooth);
  auto final = Load(first.folder + Final);
  double before = 0, after = 0;
  for (vtkIdType v = 0; v < final->GetNumberOfPoints(); v++)
  {
    double p[3], q[3];
    final->GetPoint(v, p);
    smooth->GetPoint(v, q);
    before += std::fabs(1 - vtkMath::Norm(q));
    after += std::fabs(1 - vtkMath::Norm(p));
  }
  EXPECT_LT(after, before);
}

TEST(RunRemeshStep, BothFilesFaceOutwardWhicheverWayTheInputFaces)
{
  // A torus given outward and inside out: both written files enclose its (positive) volume.
  for (const bool insideOut : { false, true })
  {
    SCOPED_TRACE(insideOut ? "inside out" : "outward");
    vtkSmartPointer<vtkPolyData> torus = TestMeshes::Torus(25, 20);
    if (insideOut)
    {
      auto ids = vtkSmartPointer<vtkIdList>::New();
      for (vtkIdType c = 0; c < torus->GetNumberOfPolys(); c++)
      {
        torus->GetPolys()->GetCellAtId(c, ids);
        const vtkIdType reversed[3] = { ids->GetId(2), ids->GetId(1), ids->GetId(0) };
        torus->GetPolys()->ReplaceCellAtId(c, 3, reversed);
      }
    }
    StepRun run = RunOn(torus, 10, "outward");
    ASSERT_TRUE(run.ok) << run.err;
    for (const std::string &name : { Smooth, Final })
    {
      vtkSmartPointer<vtkSurface> written = Load(run.folder + name);
      // The exact volume is 2 pi^2 R r^2 = 1.78; the polygonal one a little less.
      EXPECT_GT(TestMeshes::SignedVolume(written), 1.5) << name;
    }
  }
}

namespace
{
// A binary STL of the given triangles (nine coordinates each) whose header states `count` triangles.
void WriteRawStl(const std::string &path, const std::vector<std::array<float, 9>> &triangles, std::uint32_t count,
  const std::string &title = "binary")
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string header = title;
  header.resize(80, ' ');
  out.write(header.data(), 80);
  out.write(reinterpret_cast<const char *>(&count), 4);
  for (const auto &t : triangles)
  {
    const float normal[3] = { 0, 0, 1 };
    const std::uint16_t attributes = 0;
    out.write(reinterpret_cast<const char *>(normal), sizeof normal);
    out.write(reinterpret_cast<const char *>(t.data()), 36);
    out.write(reinterpret_cast<const char *>(&attributes), 2);
  }
}

// Runs the step in a child process that a hang cannot outlive (an alarm stops it after 60 s); the step's
// console goes to standard error, where the caller's pattern looks for it. The child exits with 0 when the step
// refused the input and wrote no file, with 2 when it succeeded and wrote both, with 1 otherwise.
void RefuseInChild(const std::string &folder, const std::string &input, int threshold)
{
  alarm(60);
  dup2(2, 1);
  const bool ok = Remesh(folder, input, threshold).Ok();
  std::fflush(stdout);
  const bool none = !std::filesystem::exists(folder + Final) && !std::filesystem::exists(folder + Smooth);
  const bool both = std::filesystem::exists(folder + Final) && std::filesystem::exists(folder + Smooth);
  std::_Exit(!ok && none ? 0 : (ok && both ? 2 : 1));
}
}

TEST(RunRemeshStep, HostileInputsEndInOrderWithTheirCause)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = TestMeshes::MakeTempFolder("hostile");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // A strip of ten triangles in the plane z = 0, to be spoiled one way at a time.
  std::vector<std::array<float, 9>> strip;
  for (int i = 0; i < 10; i++)
  {
    const float x = static_cast<float>(i);
    strip.push_back({ x, 0, 0, x + 1, 0, 0, x, 1, 0 });
  }
  auto spoiled = [&](float value) {
    auto triangles = strip;
    triangles[4][4] = value;
    return triangles;
  };
  std::vector<std::array<float, 9>> collinear;
  for (int i = 0; i < 10; i++)
  {
    const float x = static_cast<float>(i);
    collinear.push_back({ x, 0, 0, x + 1, 0, 0, x + 2, 0, 0 });
  }
  WriteRawStl(folder + "/nan.stl", spoiled(nan), 10);
  WriteRawStl(folder + "/inf.stl", spoiled(inf), 10);
  WriteRawStl(folder + "/count.stl", strip, 0x7fffffffu);
  // Found by fuzzing: a binary file whose title begins with "solid" and whose count reads as four spaces
  // (538976288 triangles); VTK's reader takes it for binary and asked for 19 GB.
  WriteRawStl(folder + "/solid.stl", strip, 0x20202020u, "solid castrel");
  WriteRawStl(folder + "/collinear.stl", collinear, 10);
  std::vector<std::array<float, 9>> wide;
  for (int i = 0; i < 200; i++)
  {
    const float x = static_cast<float>(i);
    wide.push_back({ x, 0, 0, x + 1, 0, 0, x, 1, 0 });
  }
  WriteRawStl(folder + "/wide.stl", wide, 200);
  std::filesystem::create_directory(folder + "/folder.stl");
  struct Case
  {
    const char *input;
    int threshold;
    const char *pattern;
  };
  const Case cases[] = {
    { "/nan.stl", 10, "coordinate that is not a finite number" },
    { "/inf.stl", 10, "coordinate that is not a finite number" },
    { "/count.stl", 10, "states 2147483647 triangles, but its 584 bytes hold only 10" },
    { "/solid.stl", 10, "states 538976288 triangles, but its 584 bytes hold only 10" },
    { "/collinear.stl", 10, "has no area to divide" },
    { "/folder.stl", 10, "folder.stl is not a readable file" },
    { "/wide.stl", 100000, "the Re-Mesh value 100000 asks for 8000000 samples .80 output vertices x 100000., more "
                           "than the limit of 5000000" },
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.input);
    EXPECT_EXIT(RefuseInChild(folder, folder + c.input, c.threshold), ::testing::ExitedWithCode(0), c.pattern);
  }
}

TEST(RunRemeshStep, APointThrownFarOffDoesNotMakeTheSplittingRunAway)
{
  // One vertex of a closed surface moved to 2^32: its few edges are some 10^9 output edges long, and halving
  // them all took minutes and gigabytes. The surface is remeshed without the long-edge splitting.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = TestMeshes::MakeTempFolder("spike");
  auto sphere = TestMeshes::Sphere(3);
  sphere->GetPoints()->SetPoint(5, 4294967296.0, 0, 0);
  TestMeshes::WriteBinarySTL(sphere, folder + "/spike.stl");
  EXPECT_EXIT(RefuseInChild(folder, folder + "/spike.stl", 10), ::testing::ExitedWithCode(2),
    "Long edges not split: splitting would add at least");
}

namespace
{
// A closed surface finely tessellated, then decimated by quadrics as the prepared surface of a scan is:
// flat parts become few large, thin triangles.
vtkSmartPointer<vtkPolyData> Decimated(vtkSurface *fine, double reduction)
{
  auto decimation = vtkSmartPointer<vtkQuadricDecimation>::New();
  decimation->SetInputData(fine);
  decimation->SetTargetReduction(reduction);
  decimation->VolumePreservationOn();
  decimation->Update();
  vtkSmartPointer<vtkPolyData> result = decimation->GetOutput();
  return result;
}

vtkSmartPointer<vtkSurface> Refined(vtkSmartPointer<vtkSurface> surface, int levels)
{
  for (int level = 0; level < levels; level++)
  {
    surface = vtkSmartPointer<vtkSurface>::Take(surface->Subdivide());
  }
  return surface;
}
}

TEST(RunRemeshStep, DecimatedSurfacesGiveCloseToEquilateralClosedOutputEveryTime)
{
  // Decimated cube: its sides are a few large slivers (what the sampling of large flat faces is for);
  // decimated sphere: curved everywhere. Both give a closed, manifold, outward output whose triangles are
  // close to equilateral, the same files on every run.
  struct Case
  {
    const char *name;
    vtkSmartPointer<vtkPolyData> input;
  };
  const Case cases[] = {
    { "decimated cube", Decimated(Refined(TestMeshes::Cube(), 5), 0.95) },
    { "decimated sphere", Decimated(TestMeshes::ToSurface(TestMeshes::Sphere(5)), 0.9) },
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    StepRun first = RunOn(c.input, 10, "quality");
    StepRun second = RunOn(c.input, 10, "quality");
    ASSERT_TRUE(first.ok && second.ok) << first.err;
    EXPECT_NE(first.out.find("Sampling the surface by area\n"), std::string::npos);
    EXPECT_EQ(TestMeshes::ReadText(first.folder + Final), TestMeshes::ReadText(second.folder + Final));
    EXPECT_EQ(TestMeshes::ReadText(first.folder + Smooth), TestMeshes::ReadText(second.folder + Smooth));
    auto final = Load(first.folder + Final);
    RemeshQuality q = RemeshQuality::Measure(final, c.input);
    std::cout << "[ quality  ] " << c.name << ": " << q.Describe() << std::endl;
    EXPECT_EQ(q.Vertices, static_cast<int>(0.4 * c.input->GetNumberOfCells()));
    EXPECT_EQ(q.BoundaryEdges, 0);
    EXPECT_EQ(q.NonManifoldEdges, 0);
    EXPECT_TRUE(q.ConsistentlyOriented);
    EXPECT_GT(TestMeshes::SignedVolume(final), 0);
    EXPECT_GE(q.MinAngle, 20.0);
    EXPECT_GT(q.MeanQuality, 0.86);
    EXPECT_LT(q.Percent30, 0.3);
    EXPECT_LT(q.RelativeHausdorff, 0.05);
  }
}
