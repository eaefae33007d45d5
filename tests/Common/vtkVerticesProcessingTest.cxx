#include "TestMeshes.h"
#include "vtkIsotropicDiscreteRemeshing.h"

#include <gtest/gtest.h>

#include <vtkIdList.h>
#include <vtkIntArray.h>

#include <array>
#include <string>
#include <vector>

namespace
{
// Opens the remesher's protected set-up so that a clustering can be written directly.
class OpenRemesher : public vtkIsotropicDiscreteRemeshing
{
public:
  static OpenRemesher *New() { return new OpenRemesher; }
  void Start(int clusters, const std::vector<int> &values)
  {
    this->SetNumberOfClusters(clusters);
    this->Init();
    for (size_t i = 0; i < values.size(); i++)
    {
      this->Clustering->SetValue(static_cast<vtkIdType>(i), values[i]);
    }
  }
};
}

TEST(vtkVerticesProcessing, LocalConnectivityTest)
{
  // Fan of 6 around vertex 0; rim vertices 1..6.
  auto fan = TestMeshes::ToSurface(TestMeshes::Fan(6));
  auto remesher = vtkSmartPointer<OpenRemesher>::Take(OpenRemesher::New());
  remesher->SetInput(fan);
  EXPECT_EQ(remesher->GetNumberOfItems(), 7);
  EXPECT_EQ(remesher->GetNumberOfDualItems(), 6);
  struct Case
  {
    const char *name;
    std::vector<int> values;
    int expected;
  };
  const Case cases[] = {
    { "two groups touching only through the vertex", { 0, 0, 1, 1, 0, 1, 1 }, 1 },
    { "one group", { 0, 0, 0, 1, 1, 1, 1 }, 0 },
    { "no neighbour in the cluster", { 0, 1, 1, 1, 1, 1, 1 }, 0 },
  };
  for (const Case &c : cases)
  {
    remesher->Start(2, c.values);
    remesher->SetConnexityConstraintActive(0);
    EXPECT_EQ(remesher->ConnexityConstraintProblem(0, 0, 0, 1), 0) << c.name;
    remesher->SetConnexityConstraintActive(1);
    EXPECT_EQ(remesher->ConnexityConstraintProblem(0, 0, 0, 1), c.expected) << c.name;
  }
}

TEST(vtkSurfaceClustering, QuadInputIsTriangulatedTrianglesAreUsedDirectly)
{
  auto triangles = TestMeshes::ToSurface(TestMeshes::Octahedron());
  auto remesher = vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
  int before = triangles->GetReferenceCount();
  remesher->SetInput(triangles);
  EXPECT_EQ(remesher->GetInput(), triangles.GetPointer());
  EXPECT_EQ(triangles->GetReferenceCount(), before + 1);

  auto withQuad = TestMeshes::Cube(true);
  remesher->SetInput(withQuad);
  ASSERT_NE(remesher->GetInput(), withQuad.GetPointer());
  EXPECT_EQ(remesher->GetInput()->GetNumberOfCells(), 12);
  EXPECT_EQ(triangles->GetReferenceCount(), before);
}

namespace
{
// The remesher with the engine's own adjacency build, which asks the mesh for every vertex's
// neighbour and edge lists and every edge's vertices.
class ListAdjacencyRemesher : public vtkIsotropicDiscreteRemeshing
{
public:
  static ListAdjacencyRemesher *New() { return new ListAdjacencyRemesher; }

protected:
  void BuildAdjacency() override { this->EngineType::BuildAdjacency(); }
};

// Access to the flat adjacency the vertex remesher reads from the mesh storage.
class AdjacencyRemesher : public OpenRemesher
{
public:
  static AdjacencyRemesher *New() { return new AdjacencyRemesher; }
  std::vector<int> Neighbours(int v)
  {
    const int *offsets, *neighbours;
    this->GetNeighbourArrays(offsets, neighbours);
    return std::vector<int>(neighbours + offsets[v], neighbours + offsets[v + 1]);
  }
  // The ring's edges with their items in the edge's order, as the loop's queue gets them.
  std::vector<std::array<int, 3>> QueuedRing(int v)
  {
    this->EdgeQueue.clear();
    this->QueueItemEdges(v);
    std::vector<std::array<int, 3>> ring;
    while (!this->EdgeQueue.empty())
    {
      const int e = this->EdgeQueue.front();
      ring.push_back({ e, this->EdgeFirst[e], this->EdgeSecond[e] });
      this->EdgeQueue.pop_front();
    }
    return ring;
  }
  void SetMarkStamp(unsigned int stamp) { this->MarkStamp = stamp; }
};

// A flat patch (boundary) with a fin on one interior diagonal (a non-manifold edge) and a
// vertex whose ring is extended by the fin.
vtkSmartPointer<vtkSurface> PatchWithFin()
{
  auto surface = TestMeshes::ToSurface(TestMeshes::PlanePatch(8));
  const vtkIdType a = 3 * 9 + 3, b = 4 * 9 + 4; // the diagonal of quad (3, 3)
  vtkIdType top = surface->AddVertex(0.4, 0.4, 0.3);
  surface->AddFace(a, b, top);
  return surface;
}
}

TEST(vtkVerticesProcessing, FlatAdjacencyIsTheMeshsOwnLists)
{
  // The patch as built face by face (rings made), and the same triangles built in bulk, whose rings are
  // implied by the edge table until asked for: the adjacency is read before that.
  auto patch = PatchWithFin();
  ASSERT_EQ(TestMeshes::CountNonManifoldEdges(patch), 1);
  ASSERT_GT(TestMeshes::CountBoundaryEdges(patch), 0);
  std::vector<double> points;
  std::vector<vtkIdType> triangles;
  for (vtkIdType v = 0; v < patch->GetNumberOfPoints(); v++)
  {
    double p[3];
    patch->GetPoint(v, p);
    points.insert(points.end(), p, p + 3);
  }
  for (vtkIdType f = 0; f < patch->GetNumberOfCells(); f++)
  {
    vtkIdType a, b, c;
    patch->GetFaceVertices(f, a, b, c);
    triangles.insert(triangles.end(), { a, b, c });
  }
  auto bulk = vtkSmartPointer<vtkSurface>::New();
  bulk->CreateFromTriangles(patch->GetNumberOfPoints(), points.data(), patch->GetNumberOfCells(), triangles.data());
  ASSERT_TRUE(bulk->HasImpliedRings());
  for (vtkSurface *surface : { patch.Get(), bulk.Get() })
  {
    SCOPED_TRACE(surface == bulk.Get() ? "built in bulk" : "built face by face");
    auto remesher = vtkSmartPointer<AdjacencyRemesher>::Take(AdjacencyRemesher::New());
    remesher->SetInput(surface);
    remesher->Start(6, {});
    EXPECT_EQ(surface->HasImpliedRings(), surface == bulk.Get());
    auto list = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType v = 0; v < surface->GetNumberOfPoints(); v++)
    {
      surface->GetVertexNeighbours(v, list);
      std::vector<int> expected(list->GetPointer(0), list->GetPointer(0) + list->GetNumberOfIds());
      EXPECT_EQ(remesher->Neighbours(static_cast<int>(v)), expected) << "vertex " << v;
      surface->GetVertexNeighbourEdges(v, list);
      auto ring = remesher->QueuedRing(static_cast<int>(v));
      ASSERT_EQ(ring.size(), static_cast<size_t>(list->GetNumberOfIds())) << "vertex " << v;
      for (size_t i = 0; i < ring.size(); i++)
      {
        vtkIdType first, second;
        surface->GetEdgeVertices(list->GetId(i), first, second);
        EXPECT_EQ(ring[i], (std::array<int, 3>{ static_cast<int>(list->GetId(i)),
                             static_cast<int>(first), static_cast<int>(second) }))
          << "vertex " << v << ", entry " << i;
      }
    }
  }
}

TEST(vtkVerticesProcessing, ClusteringIsTheSameWithTheMeshsOwnLists)
{
  // Ties abound on the regular patch, so the order of an edge's items shows in the result. The
  // small clusterings converge at once; with the connectivity test on from the start, every
  // loop uses it.
  for (int connectivity : { 0, 1 })
  {
    for (int clusters : { 5, 12, 30 })
    {
      auto fast = vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
      auto lists = vtkSmartPointer<ListAdjacencyRemesher>::Take(ListAdjacencyRemesher::New());
      auto surface = PatchWithFin();
      for (vtkIsotropicDiscreteRemeshing *remesher : { static_cast<vtkIsotropicDiscreteRemeshing *>(fast),
             static_cast<vtkIsotropicDiscreteRemeshing *>(lists) })
      {
        remesher->SetInput(surface);
        remesher->SetNumberOfClusters(clusters);
        remesher->SetConsoleOutput(0);
        remesher->SetConnexityConstraintActive(connectivity);
        ASSERT_NE(remesher->ProcessClustering(nullptr), nullptr);
      }
      const std::string name =
        std::to_string(clusters) + " clusters, connectivity test " + std::to_string(connectivity);
      vtkIntArray *a = fast->GetClustering(), *b = lists->GetClustering();
      ASSERT_EQ(a->GetNumberOfValues(), b->GetNumberOfValues());
      for (vtkIdType i = 0; i < a->GetNumberOfValues(); i++)
      {
        EXPECT_EQ(a->GetValue(i), b->GetValue(i)) << name << ", vertex " << i;
      }
      EXPECT_EQ(fast->GetNumberOfLoops(), lists->GetNumberOfLoops()) << name;
      EXPECT_GT(fast->GetNumberOfLoops(), 2) << name;
    }
  }
}

TEST(vtkVerticesProcessing, AClusteringAfterTheLoopMemoryWasReleasedIsTheSame)
{
  // The remesh step frees the loops' arrays and the metric's item records once a clustering is done; a
  // clustering of the same remesher afterwards makes them again and comes out the same.
  auto surface = PatchWithFin();
  auto remesher = vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
  remesher->SetInput(surface);
  remesher->SetNumberOfClusters(12);
  remesher->SetConsoleOutput(0);
  remesher->SetConnexityConstraintActive(1);
  ASSERT_NE(remesher->ProcessClustering(nullptr), nullptr);
  std::vector<int> first;
  for (vtkIdType i = 0; i < remesher->GetClustering()->GetNumberOfValues(); i++)
  {
    first.push_back(remesher->GetClustering()->GetValue(i));
  }
  const int loops = remesher->GetNumberOfLoops();
  remesher->ReleaseLoopMemory();
  remesher->GetMetric()->ReleaseItems();
  EXPECT_EQ(remesher->GetMetric()->GetNumberOfItems(), 0);
  ASSERT_NE(remesher->ProcessClustering(nullptr), nullptr);
  std::vector<int> second;
  for (vtkIdType i = 0; i < remesher->GetClustering()->GetNumberOfValues(); i++)
  {
    second.push_back(remesher->GetClustering()->GetValue(i));
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(remesher->GetNumberOfLoops(), loops);
}

TEST(vtkVerticesProcessing, LocalConnectivityTestAcrossCallsAndMarkWrap)
{
  // Fan of 6 around vertex 0: cluster 0 holds rim vertices 1, 2 and 4 (two groups), cluster 1
  // holds 3, 5 and 6 (two groups too), cluster 2 holds none.
  auto fan = TestMeshes::ToSurface(TestMeshes::Fan(6));
  auto remesher = vtkSmartPointer<AdjacencyRemesher>::Take(AdjacencyRemesher::New());
  remesher->SetInput(fan);
  remesher->Start(3, { 0, 0, 0, 1, 0, 1, 1 });
  remesher->SetConnexityConstraintActive(1);
  for (unsigned int start : { 0u, 0xFFFFFFEDu })
  {
    remesher->SetMarkStamp(start);
    // Many tests in a row (through the wrap for the second start), alternating clusters.
    for (int round = 0; round < 8; round++)
    {
      EXPECT_EQ(remesher->ConnexityConstraintProblem(0, 0, 0, 1), 1) << start << " " << round;
      EXPECT_EQ(remesher->ConnexityConstraintProblem(0, 0, 1, 0), 1) << start << " " << round;
      EXPECT_EQ(remesher->ConnexityConstraintProblem(0, 0, 2, 0), 0) << start << " " << round;
      // Rim vertex 1: its neighbours in cluster 0 are 0 and 2, joined by an edge.
      EXPECT_EQ(remesher->ConnexityConstraintProblem(1, 0, 0, 1), 0) << start << " " << round;
    }
  }
}
