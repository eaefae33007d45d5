// How far one surface lies from another at its vertices: signed (outside positive), against exact offsets.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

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
