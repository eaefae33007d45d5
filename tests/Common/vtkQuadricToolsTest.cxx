#include "TestMeshes.h"
#include "vtkQuadricTools.h"

#include <gtest/gtest.h>

#include <vtkMath.h>
#include <vtkSmartPointer.h>

#include <cmath>

namespace
{
// Quadric (nine elements, or ten with the constant) of a set of planes given by point+normal.
void AddPlane(double *q, double px, double py, double pz, double nx, double ny, double nz,
  bool withConstant = false)
{
  double p[3] = { px, py, pz };
  double n[3] = { nx, ny, nz };
  vtkMath::Normalize(n);
  vtkQuadricTools::AddPointWithNormalQuadric(q, p, n, 1.0, withConstant);
}
}

TEST(vtkQuadricTools, RankOneMovesAlongTheNormalOntoAFlatPatch)
{
  // The faces of a flat patch in the plane z = 1 (tilted so that no axis is special).
  auto patch = TestMeshes::ToSurface(TestMeshes::PlanePatch(4, 2.0));
  double q[9] = { 0 };
  for (vtkIdType f = 0; f < patch->GetNumberOfCells(); f++)
  {
    vtkQuadricTools::AddTriangleQuadric(q, patch, static_cast<int>(f), false);
  }
  double point[3] = { 0.3, 0.7, 5.0 }, d[3];
  EXPECT_EQ(vtkQuadricTools::ComputeDisplacement(q, point, d, 1, 0.001), 2);
  EXPECT_NEAR(d[0], 0, 1e-12);
  EXPECT_NEAR(d[1], 0, 1e-12);
  EXPECT_NEAR(d[2], -5.0, 1e-12);
  // With rank 3 the singular directions inside the plane are dropped by the threshold.
  EXPECT_EQ(vtkQuadricTools::ComputeDisplacement(q, point, d, 3, 0.001), 2);
  EXPECT_NEAR(d[2], -5.0, 1e-12);
}

TEST(vtkQuadricTools, RankThreeMovesOntoACorner)
{
  double q[9] = { 0 };
  AddPlane(q, 1, 2, 3, 1, 0, 0);
  AddPlane(q, 1, 2, 3, 0, 1, 1);
  AddPlane(q, 1, 2, 3, 0, -1, 1);
  double point[3] = { 0.3, -0.2, 0.4 };
  EXPECT_EQ(vtkQuadricTools::ComputeRepresentativePoint(q, point, 3, 0.001), 0);
  EXPECT_NEAR(point[0], 1, 1e-12);
  EXPECT_NEAR(point[1], 2, 1e-12);
  EXPECT_NEAR(point[2], 3, 1e-12);
  // Limited to rank 1, only the dominant direction is used.
  double other[3] = { 0.3, -0.2, 0.4 };
  EXPECT_EQ(vtkQuadricTools::ComputeRepresentativePoint(q, other, 1, 0.001), 2);
}

TEST(vtkQuadricTools, ZeroQuadricGivesRankDeficiencyThreeAndNoMove)
{
  double q[9] = { 0 };
  double point[3] = { 1.5, -2, 3 }, d[3] = { 7, 7, 7 };
  EXPECT_EQ(vtkQuadricTools::ComputeDisplacement(q, point, d, 3, 0.001), 3);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(vtkQuadricTools::ComputeRepresentativePoint(q, point, 3, 0.001), 3);
  EXPECT_EQ(point[0], 1.5);
  EXPECT_EQ(point[1], -2);
  EXPECT_EQ(point[2], 3);
}

TEST(vtkQuadricTools, TriangleQuadricIsTheSquaredDistanceToItsPlane)
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->AddVertex(1, 0, 0);
  surface->AddVertex(0, 1, 0);
  surface->AddVertex(0, 0, 1);
  surface->AddFace(0, 1, 2);
  double q[10] = { 0 };
  vtkQuadricTools::AddTriangleQuadric(q, surface, 0, true);
  const double inPlane[][3] = { { 1, 0, 0 }, { 0.2, 0.3, 0.5 }, { 5, -2, -2 } };
  for (const auto &p : inPlane)
  {
    double point[3] = { p[0], p[1], p[2] };
    EXPECT_NEAR(vtkQuadricTools::Evaluate(q, point, true), 0, 1e-12);
  }
  double off[3] = { 1, 1, 1 }; // distance 2 / sqrt(3)
  EXPECT_NEAR(vtkQuadricTools::Evaluate(q, off, true), 4.0 / 3.0, 1e-12);
  EXPECT_NEAR(vtkQuadricTools::Evaluate(q, off, false), 4.0 / 3.0 - 1.0 / 3.0, 1e-12);

  // The point quadric of the cube corner vertex moves a point onto the corner.
  auto cube = TestMeshes::Cube();
  auto tools = vtkSmartPointer<vtkQuadricTools>::New();
  double corner[9];
  tools->GetPointQuadric(cube, 6, corner, false);
  double point[3] = { 0.8, 0.9, 0.7 };
  EXPECT_EQ(vtkQuadricTools::ComputeRepresentativePoint(corner, point, 3, 0.001), 0);
  EXPECT_NEAR(point[0], 1, 1e-12);
  EXPECT_NEAR(point[1], 1, 1e-12);
  EXPECT_NEAR(point[2], 1, 1e-12);
}
