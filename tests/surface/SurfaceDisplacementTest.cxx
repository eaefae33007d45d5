// How far one surface lies from another at its vertices: signed (outside positive), against exact offsets.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkTriangleFilter.h>

#include "SurfaceDisplacement.h"

namespace
{
// A finely tessellated sphere, written as binary STL, its facets facing outward.
std::string WriteSphere(const std::string &name, double radius)
{
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetRadius(radius);
  sphere->SetThetaResolution(180);
  sphere->SetPhiResolution(90);
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputConnection(sphere->GetOutputPort());
  const std::string path = ::testing::TempDir() + "/displacement-" + name + ".stl";
  auto writer = vtkSmartPointer<vtkSTLWriter>::New();
  writer->SetInputConnection(triangles->GetOutputPort());
  writer->SetFileName(path.c_str());
  writer->SetFileTypeToBinary();
  writer->Write();
  return path;
}
} // namespace

TEST(SurfaceDisplacement, ConcentricSpheresLieTheirRadiiApartWithTheSignOfTheSide)
{
  const std::string reference = WriteSphere("reference", 10.0);
  // The facets of the reference lie up to r (1 - cos(pi/180)) ~ 0.0015 inside the exact sphere.
  const double tolerance = 0.01;
  const struct
  {
    double radius, expected;
  } cases[] = {{10.0, 0.0}, {10.5, 0.5}, {9.25, -0.75}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.radius);
    const SurfaceDisplacement d = MeasureDisplacement(reference, WriteSphere("moved", c.radius));
    ASSERT_TRUE(d.measured);
    EXPECT_GT(d.vertices, 10000);
    EXPECT_NEAR(d.signedMean, c.expected, tolerance);
    EXPECT_NEAR(d.meanAbsolute, std::fabs(c.expected), tolerance);
    EXPECT_NEAR(d.largest, std::fabs(c.expected), tolerance);
  }
  EXPECT_FALSE(MeasureDisplacement(reference, ::testing::TempDir() + "/absent.stl").measured);
}

// A surface whose cap moved out while the rest stayed: the vertices that stayed lie on the reference, at exactly
// 0, the moved ones at their offset; all are counted.
TEST(SurfaceDisplacement, VerticesThatStayedAreAtZeroAndMovedOnesAtTheirOffset)
{
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetRadius(10.0);
  sphere->SetThetaResolution(90);
  sphere->SetPhiResolution(45);
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputConnection(sphere->GetOutputPort());
  triangles->Update();
  vtkPolyData *reference = triangles->GetOutput();
  auto moved = vtkSmartPointer<vtkPolyData>::New();
  moved->DeepCopy(reference);
  for (vtkIdType i = 0; i < moved->GetNumberOfPoints(); ++i)
  {
    double p[3];
    moved->GetPoint(i, p);
    if (p[2] > 6.0)
      moved->GetPoints()->SetPoint(i, 1.05 * p[0], 1.05 * p[1], 1.05 * p[2]);
  }
  std::vector<double> distances;
  const SurfaceDisplacement d = MeasureDisplacement(reference, moved, &distances);
  ASSERT_TRUE(d.measured);
  EXPECT_EQ(d.vertices, moved->GetNumberOfPoints());
  int stayed = 0;
  for (vtkIdType i = 0; i < moved->GetNumberOfPoints(); ++i)
  {
    double p[3];
    reference->GetPoint(i, p);
    if (p[2] > 6.0)
    {
      EXPECT_NEAR(distances[static_cast<std::size_t>(i)], 0.5, 0.02) << i;  // 5 % of the radius, outward
      continue;
    }
    EXPECT_EQ(distances[static_cast<std::size_t>(i)], 0.0) << i;
    ++stayed;
  }
  EXPECT_GT(stayed, 1000);
  EXPECT_NEAR(d.largest, 0.5, 0.02);
}
