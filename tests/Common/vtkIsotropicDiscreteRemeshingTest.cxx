#include "RemeshQuality.h"
#include "RunRemeshStep.h"
#include "TestMeshes.h"
#include "vtkIsotropicDiscreteRemeshing.h"
#include "vtkQIsotropicDiscreteRemeshing.h"

#include <gtest/gtest.h>

#include <vtkIntArray.h>
#include <vtkQuadricDecimation.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

namespace
{
class OpenRemesher : public vtkIsotropicDiscreteRemeshing
{
public:
  static OpenRemesher *New() { return new OpenRemesher; }
  void BuildFrom(int clusters, const std::vector<int> &values)
  {
    this->SetNumberOfClusters(clusters);
    this->Init();
    for (size_t i = 0; i < values.size(); i++)
    {
      this->Clustering->SetValue(static_cast<vtkIdType>(i), values[i]);
    }
    this->ReComputeStatistics();
    this->BuildDelaunayTriangulation();
  }
};

template <class Remesher>
vtkSmartPointer<Remesher> Remesh(
  vtkPolyData *polydata, int clusters, int threshold = 10, double refinement = 0.0)
{
  auto surface = TestMeshes::ToSurface(polydata);
  auto remesher = vtkSmartPointer<Remesher>::New();
  remesher->SetInput(surface);
  remesher->SetNumberOfClusters(clusters);
  remesher->SetSubsamplingThreshold(threshold);
  remesher->SetLocalRefinementRatio(refinement);
  remesher->SetConsoleOutput(0);
  remesher->Remesh();
  return remesher;
}
}

TEST(vtkDiscreteRemeshing, SubdividesOnlyBelowTheSamplingThreshold)
{
  // The level-2 sphere has 162 points.
  auto sphere = TestMeshes::Sphere(2);
  auto exact = Remesh<vtkIsotropicDiscreteRemeshing>(sphere, 81, 2);
  EXPECT_EQ(exact->GetNumberOfSubdivisions(), 0);
  EXPECT_EQ(exact->GetInput()->GetNumberOfPoints(), 162);
  auto oneShort = Remesh<vtkIsotropicDiscreteRemeshing>(sphere, 163, 1);
  EXPECT_EQ(oneShort->GetNumberOfSubdivisions(), 1);
  EXPECT_EQ(oneShort->GetInput()->GetNumberOfPoints(), 642);
  EXPECT_EQ(oneShort->GetOutput()->GetNumberOfPoints(), 163);
  // 1000 input faces and threshold 10: two subdivisions (about 2000, then 8000 vertices).
  auto torus = TestMeshes::Torus(25, 20);
  auto twice = Remesh<vtkIsotropicDiscreteRemeshing>(torus, 400, 10);
  EXPECT_EQ(twice->GetNumberOfSubdivisions(), 2);
  EXPECT_EQ(twice->GetOutput()->GetNumberOfPoints(), 400);
}

TEST(vtkDiscreteRemeshing, OneTriangleWhereThreeClustersMeet)
{
  auto fan = TestMeshes::ToSurface(TestMeshes::Fan(6));
  auto remesher = vtkSmartPointer<OpenRemesher>::Take(OpenRemesher::New());
  remesher->SetInput(fan);
  // Centre in cluster 0; rim 1-2 in cluster 1, rim 3-6 in cluster 2. Faces (0 2 3) and
  // (0 6 1) meet all three clusters; the others only two.
  remesher->BuildFrom(3, { 0, 1, 1, 2, 2, 2, 2 });
  vtkSurface *output = remesher->GetOutput();
  EXPECT_EQ(output->GetNumberOfPoints(), 3);
  EXPECT_EQ(output->GetNumberOfCells(), 1);
  // The triangle keeps the orientation of the input faces (normal +z).
  double normal[3];
  output->GetTriangleNormal(0, normal);
  EXPECT_GT(normal[2], 0.99);
}

struct QualityCase
{
  const char *name;
  std::function<vtkSmartPointer<vtkPolyData>()> make;
  bool closed;
};

class RemeshQualityTest : public testing::TestWithParam<QualityCase>
{
};

TEST_P(RemeshQualityTest, NearEquilateralConsistentAndClose)
{
  const QualityCase &c = GetParam();
  auto input = c.make();
  const int goal = static_cast<int>(0.4 * input->GetNumberOfCells());
  // As the remesh step configures it (local refinement 0.5).
  auto remesher = Remesh<vtkIsotropicDiscreteRemeshing>(input, goal, 10, 0.5);
  vtkSurface *output = remesher->GetOutput();
  RemeshQuality q = RemeshQuality::Measure(output, input);
  std::cout << "[ quality  ] " << c.name << ": goal " << goal << ", " << q.Describe() << std::endl;
  RecordProperty("figures", q.Describe());
  EXPECT_EQ(q.Vertices, goal);
  EXPECT_TRUE(q.ConsistentlyOriented);
  EXPECT_EQ(q.NonManifoldEdges, 0);
  if (c.closed)
  {
    EXPECT_EQ(q.BoundaryEdges, 0);
  }
  EXPECT_GT(q.MinAngle, 15.0);
  EXPECT_GT(q.MeanQuality, 0.8);
  EXPECT_LT(q.Percent30, 5.0);
  EXPECT_LT(q.RelativeHausdorff, 0.05);
  // Orientation follows the input's (outward faces stay outward).
  if (c.closed)
  {
    EXPECT_GT(TestMeshes::SignedVolume(output), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AnalyticSurfaces, RemeshQualityTest,
  testing::Values(QualityCase{ "sphere", [] { return TestMeshes::Sphere(3); }, true },
    QualityCase{ "torus", [] { return TestMeshes::Torus(48, 16); }, true },
    QualityCase{ "plane", [] { return TestMeshes::PlanePatch(30); }, false }),
  [](const testing::TestParamInfo<QualityCase> &info) { return std::string(info.param.name); });

TEST(vtkQIsotropicDiscreteRemeshing, RemeshesACube)
{
  auto cube = TestMeshes::Cube();
  vtkSmartPointer<vtkSurface> fine =
    vtkSmartPointer<vtkSurface>::Take(cube->Subdivide()); // 48 triangles
  auto remesher = vtkSmartPointer<vtkQIsotropicDiscreteRemeshing>::New();
  remesher->SetInput(fine);
  remesher->SetNumberOfClusters(60);
  remesher->SetConsoleOutput(0);
  remesher->Remesh();
  vtkSurface *output = remesher->GetOutput();
  EXPECT_EQ(output->GetNumberOfPoints(), 60);
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(output));
  // The quadric keeps cluster points on the cube's surface.
  for (vtkIdType v = 0; v < output->GetNumberOfPoints(); v++)
  {
    double p[3];
    output->GetPoint(v, p);
    double outside = 0, onFace = 1e9;
    for (int k = 0; k < 3; k++)
    {
      outside = std::max(outside, std::max(-p[k], p[k] - 1));
      onFace = std::min(onFace, std::min(std::fabs(p[k]), std::fabs(p[k] - 1)));
    }
    EXPECT_LT(outside, 1e-9);
    EXPECT_LT(onFace, 1e-9) << v;
  }
}

TEST(vtkDiscreteRemeshing, ClusteringFileIsWrittenThenRead)
{
  namespace fs = std::filesystem;
  const fs::path previous = fs::current_path();
  fs::current_path(TestMeshes::MakeTempFolder("clusteringfile"));
  auto input = TestMeshes::Sphere(2);
  std::streambuf *keep = std::cin.rdbuf();
  auto run = [&](const char *answer) {
    std::istringstream typed(answer);
    std::cin.rdbuf(typed.rdbuf());
    auto surface = TestMeshes::ToSurface(input);
    auto remesher = vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
    remesher->SetInput(surface);
    remesher->SetNumberOfClusters(50);
    remesher->SetFileLoadSaveOption(1);
    testing::internal::CaptureStdout();
    remesher->Remesh();
    std::string output = testing::internal::GetCapturedStdout();
    std::cin.rdbuf(keep);
    EXPECT_NE(output.find("Do you want to compute the clustering? (0:NO\t1:Yes) "), std::string::npos);
    std::vector<int> values;
    for (vtkIdType i = 0; i < remesher->GetClustering()->GetNumberOfValues(); i++)
    {
      values.push_back(remesher->GetClustering()->GetValue(i));
    }
    return std::make_pair(values, remesher->GetNumberOfLoops());
  };
  auto computed = run("1\n");
  EXPECT_TRUE(fs::exists("clustering.dat"));
  EXPECT_GT(computed.second, 0);
  auto read = run("0\n");
  EXPECT_EQ(read.second, 0); // no clustering was computed
  EXPECT_EQ(read.first, computed.first);
  fs::current_path(previous);
}

TEST(vtkDiscreteRemeshing, LocalRefinementSamplesLargeFlatFaces)
{
  // A finely tessellated cube decimated to 5 %: its flat sides become a few large slivers, as
  // the decimation of a scanned surface leaves them. Uniform subdivision keeps those faces
  // coarse; the local refinement splits them to half an output edge.
  vtkSmartPointer<vtkSurface> fine = TestMeshes::Cube();
  for (int level = 0; level < 5; level++)
  {
    fine = vtkSmartPointer<vtkSurface>::Take(fine->Subdivide());
  }
  auto decimation = vtkSmartPointer<vtkQuadricDecimation>::New();
  decimation->SetInputData(fine);
  decimation->SetTargetReduction(0.95);
  decimation->VolumePreservationOn();
  decimation->Update();
  vtkPolyData *decimated = decimation->GetOutput();
  const int goal = static_cast<int>(0.4 * decimated->GetNumberOfCells());
  RemeshQuality figures[2];
  for (int refine = 0; refine < 2; refine++)
  {
    auto input = TestMeshes::ToSurface(decimated);
    const vtkIdType points = input->GetNumberOfPoints();
    auto remesher = vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
    remesher->SetInput(input);
    remesher->SetNumberOfClusters(goal);
    remesher->SetConsoleOutput(0);
    remesher->SetLocalRefinementRatio(refine ? 0.5 : 0.0);
    remesher->Remesh();
    EXPECT_EQ(input->GetNumberOfPoints(), points); // the caller's mesh is not refined
    EXPECT_EQ(remesher->GetNumberOfRefinementVertices() > 0, refine == 1);
    figures[refine] = RemeshQuality::Measure(remesher->GetOutput(), decimated);
    std::cout << "[ quality  ] decimated cube, refinement " << (refine ? "0.5" : "off") << ": "
              << figures[refine].Describe() << std::endl;
  }
  const RemeshQuality &refined = figures[1];
  EXPECT_EQ(refined.Vertices, goal);
  EXPECT_EQ(refined.BoundaryEdges, 0);
  EXPECT_EQ(refined.NonManifoldEdges, 0);
  EXPECT_TRUE(refined.ConsistentlyOriented);
  EXPECT_GT(refined.MinAngle, 20.0);
  EXPECT_GT(refined.MeanQuality, 0.8);
  EXPECT_LT(refined.Percent30, 1.0);
  EXPECT_LT(refined.Percent30, figures[0].Percent30);
  EXPECT_GT(refined.MeanQuality, figures[0].MeanQuality);
}

TEST(vtkDiscreteRemeshing, ForceManifoldStopsWhenSpareClustersRunOut)
{
  // On an open patch every output boundary vertex counts as not manifold, so the repair asks
  // for spare clusters: without any it stops with its message (the process goes on), with a
  // few it uses them up and stops too.
  struct Case
  {
    double spareFactor;
    bool exhausted;
  };
  for (const Case &c : { Case{ 0.0, true }, Case{ 0.25, true } })
  {
    auto patch = TestMeshes::ToSurface(TestMeshes::PlanePatch(8));
    auto remesher = vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
    remesher->SetInput(patch);
    remesher->SetSpareFactor(c.spareFactor);
    remesher->SetForceManifold(true);
    remesher->SetNumberOfClusters(40);
    const int spares = remesher->GetNumberOfSpareClusters();
    testing::internal::CaptureStdout();
    remesher->Remesh();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("Not enough spare clusters! allocate more!") != std::string::npos,
      c.exhausted)
      << c.spareFactor;
    ASSERT_NE(remesher->GetOutput(), nullptr);
    EXPECT_GE(remesher->GetOutput()->GetNumberOfPoints(), 40);
    EXPECT_EQ(remesher->GetNumberOfSpareClusters(), 0);
    EXPECT_EQ(remesher->GetOutput()->GetNumberOfPoints(), 40 + spares);
    EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(remesher->GetOutput()));
  }
}

TEST(vtkDiscreteRemeshing, SettledMovesEndTheMinimisationSoonerWithTheSameTopology)
{
  // A ratio of 0 is the default (only a loop without moves ends it); a small ratio cuts the last loops
  // that move a few items back and forth, and the output is still a closed manifold with every cluster.
  auto sphere = TestMeshes::Sphere(4);
  struct Run
  {
    int loops;
    std::vector<int> values;
  };
  auto run = [&](bool set, double ratio) {
    auto surface = TestMeshes::ToSurface(sphere);
    auto remesher = vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
    remesher->SetInput(surface);
    remesher->SetNumberOfClusters(500);
    remesher->SetConsoleOutput(0);
    if (set)
    {
      remesher->SetSettledMovesRatio(ratio);
    }
    remesher->Remesh();
    vtkSurface *output = remesher->GetOutput();
    EXPECT_EQ(output->GetNumberOfPoints(), 500);
    EXPECT_EQ(TestMeshes::CountBoundaryEdges(output), 0);
    EXPECT_EQ(TestMeshes::CountNonManifoldEdges(output), 0);
    EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(output));
    Run result{ remesher->GetNumberOfLoops(), {} };
    for (vtkIdType i = 0; i < remesher->GetClustering()->GetNumberOfValues(); i++)
    {
      result.values.push_back(remesher->GetClustering()->GetValue(i));
    }
    return result;
  };
  const Run byDefault = run(false, 0), zero = run(true, 0.0), settled = run(true, 0.002);
  EXPECT_EQ(zero.loops, byDefault.loops);
  EXPECT_EQ(zero.values, byDefault.values);
  EXPECT_LE(settled.loops, byDefault.loops);
}

TEST(vtkDiscreteRemeshing, EveryClusterEndsConnected)
{
  // After the second convergence the clusters' connectivity is not walked again when every move since the
  // first kept them connected. At a scale where energies exceed the cost of a forbidden move, such moves are
  // made: the walk must then run and leave every cluster in one piece as at the ordinary scale.
  for (double radius : { 1.0, 1.0e7 })
  {
    SCOPED_TRACE(radius);
    auto surface = TestMeshes::ToSurface(TestMeshes::Sphere(4, radius));
    auto remesher = vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
    ConfigureRemesher(remesher, surface, 400, 10);
    remesher->SetConsoleOutput(0);
    remesher->Remesh();
    vtkSurface *sampled = remesher->GetInput();
    vtkIntArray *clustering = remesher->GetClustering();
    ASSERT_NE(clustering, nullptr);
    const vtkIdType n = sampled->GetNumberOfPoints();
    ASSERT_EQ(clustering->GetNumberOfValues(), n);
    // Pieces of every cluster along the sampled surface's edges.
    std::vector<std::vector<vtkIdType>> neighbours(static_cast<size_t>(n));
    for (vtkIdType e = 0; e < sampled->GetNumberOfEdges(); e++)
    {
      vtkIdType a, b;
      sampled->GetEdgeVertices(e, a, b);
      neighbours[a].push_back(b);
      neighbours[b].push_back(a);
    }
    std::vector<char> seen(static_cast<size_t>(n), 0);
    std::vector<int> pieces(400, 0);
    for (vtkIdType start = 0; start < n; start++)
    {
      const int cluster = clustering->GetValue(start);
      if (seen[start] || cluster < 0 || cluster >= 400)
      {
        continue;
      }
      pieces[cluster]++;
      std::vector<vtkIdType> queue(1, start);
      seen[start] = 1;
      for (size_t head = 0; head < queue.size(); head++)
      {
        for (vtkIdType other : neighbours[queue[head]])
        {
          if (!seen[other] && clustering->GetValue(other) == cluster)
          {
            seen[other] = 1;
            queue.push_back(other);
          }
        }
      }
    }
    for (int c = 0; c < 400; c++)
    {
      EXPECT_LE(pieces[c], 1) << "cluster " << c;
    }
  }
}
