#include "TestMeshes.h"
#include "vtkIsotropicDiscreteRemeshing.h"

#include <gtest/gtest.h>

#include <vtkIntArray.h>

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
