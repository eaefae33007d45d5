// The two-valued extractor draws the contour filter's surface: the same triangles, wound the same way, on the
// same points bit for bit, whatever the voxel type, spacing, origin and extent; the same arrays with one thread
// or several; and the contour filter's own output on a volume that is not two-valued. With grey values on, the
// same on a blurred, noisy volume of any values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <vtkCellArray.h>
#include <vtkContourFilter.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>

#include "MeshChecks.h"
#include "PhantomModel.h"
#include "vtkTwoValuedSurface.h"

namespace
{
// The stone model sampled on a grid of `voxel` mm (inside = `inside`, outside = `outside`), of the given scalar
// type, with its extent starting at `first`.
vtkSmartPointer<vtkImageData> Sampled(int type, double voxel[3], int first, double inside, double outside)
{
  const PhantomModel model(PhantomKind::Stone, true);
  double centre[3], half[3];
  model.Bounds(centre, half);
  int size[3];
  for (int a = 0; a < 3; ++a)
    size[a] = static_cast<int>(std::ceil(2.3 * half[a] / voxel[a]));
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetExtent(first, first + size[0] - 1, 0, size[1] - 1, -first, -first + size[2] - 1);
  image->SetSpacing(voxel);
  image->SetOrigin(centre[0] - (first + 0.5 * size[0]) * voxel[0], centre[1] - 0.5 * size[1] * voxel[1],
                   centre[2] - (-first + 0.5 * size[2]) * voxel[2]);
  image->AllocateScalars(type, 1);
  vtkDataArray *scalars = image->GetPointData()->GetScalars();
  vtkIdType id = 0;
  for (int k = 0; k < size[2]; ++k)
    for (int j = 0; j < size[1]; ++j)
      for (int i = 0; i < size[0]; ++i)
      {
        double p[3];
        image->GetPoint(id, p);
        scalars->SetTuple1(id++, model.SignedDistance(p[0], p[1], p[2]) < 0 ? inside : outside);
      }
  return image;
}

// The stone model as a scanner sees it: the edge blurred over `blur` mm, with noise of `noise` (a fixed pattern),
// inside about `inside` and outside about `outside`.
vtkSmartPointer<vtkImageData> Grey(int type, double voxel, double inside, double outside, double blur, double noise)
{
  const PhantomModel model(PhantomKind::Stone, true);
  double centre[3], half[3];
  model.Bounds(centre, half);
  int size[3];
  for (int a = 0; a < 3; ++a)
    size[a] = static_cast<int>(std::ceil(2.3 * half[a] / voxel));
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetExtent(0, size[0] - 1, 2, size[1] + 1, 0, size[2] - 1);
  image->SetSpacing(voxel, voxel, voxel);
  image->SetOrigin(centre[0] - 0.5 * size[0] * voxel, centre[1] - (2 + 0.5 * size[1]) * voxel,
                   centre[2] - 0.5 * size[2] * voxel);
  image->AllocateScalars(type, 1);
  vtkDataArray *scalars = image->GetPointData()->GetScalars();
  unsigned state = 12345;
  for (vtkIdType id = 0; id < image->GetNumberOfPoints(); ++id)
  {
    double p[3];
    image->GetPoint(id, p);
    state = state * 1664525u + 1013904223u;
    const double scatter = noise * ((state >> 8) / double(1 << 24) - 0.5);
    const double share = 0.5 * std::erfc(model.SignedDistance(p[0], p[1], p[2]) / blur);
    scalars->SetTuple1(id, std::round(outside + (inside - outside) * share + scatter));
  }
  return image;
}

vtkSmartPointer<vtkPolyData> Contoured(vtkImageData *image, double level)
{
  auto contour = vtkSmartPointer<vtkContourFilter>::New();
  contour->SetInputData(image);
  contour->SetValue(0, level);
  contour->ComputeNormalsOff();
  contour->ComputeScalarsOff();
  contour->Update();
  return contour->GetOutput();
}

vtkSmartPointer<vtkPolyData> TwoValued(vtkImageData *image, double level, double a, double b, bool *twoValued = nullptr,
  bool grey = false)
{
  auto surface = vtkSmartPointer<vtkTwoValuedSurface>::New();
  surface->SetInputData(image);
  surface->SetLevel(level);
  surface->SetValues(a, b);
  surface->SetGreyValues(grey);
  surface->Update();
  if (twoValued)
    *twoValued = surface->GetUsedTwoValuedPath();
  return surface->GetOutput();
}
} // namespace

TEST(TwoValuedSurface, TheContourFiltersPointsAndTrianglesInTheirOrder)
{
  struct Case
  {
    int type;
    double voxel[3];
    int first;
    double inside, outside, level;
  };
  const Case cases[] = {
    {VTK_SHORT, {0.9, 0.9, 0.9}, 0, 3000, -1000, 128},
    {VTK_INT, {0.75, 0.75, 0.6}, 3, -1000, 2500, 128},    // the material darker than the air, as after a flip
    {VTK_UNSIGNED_CHAR, {1.1, 0.7, 0.45}, 0, 255, 0, 128},
    {VTK_INT, {0.15 * 7, 0.075 * 13, 0.33 * 3}, 5, 32767, -32768, 128},
    {VTK_SHORT, {1.0, 1.0, 1.0}, 0, 129, 127, 128},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.type);
    double voxel[3] = {c.voxel[0], c.voxel[1], c.voxel[2]};
    auto image = Sampled(c.type, voxel, c.first, c.inside, c.outside);
    bool twoValued = false;
    auto ours = TwoValued(image, c.level, c.inside, c.outside, &twoValued);
    auto reference = Contoured(image, c.level);
    EXPECT_TRUE(twoValued);
    ASSERT_GT(reference->GetNumberOfCells(), 1000);
    // The same arrays: points in the same order, triangles in the same order on the same point numbers, so
    // every later step (the decimation's collapse order) sees exactly what the contour filter would give it.
    EXPECT_EQ(FirstDifference(ours, reference), "");
  }
}

TEST(TwoValuedSurface, SameArraysWithOneThreadOrSeveral)
{
  double voxel[3] = {0.6, 0.6, 0.6};
  auto image = Sampled(VTK_SHORT, voxel, 0, 3000, -1000);
  vtkSmartPointer<vtkPolyData> one, many;
  vtkSMPTools::LocalScope(vtkSMPTools::Config{1}, [&] { one = TwoValued(image, 128, 3000, -1000); });
  vtkSMPTools::LocalScope(vtkSMPTools::Config{4}, [&] { many = TwoValued(image, 128, 3000, -1000); });
  ASSERT_GT(one->GetNumberOfCells(), 1000);
  EXPECT_EQ(FirstDifference(one, many), "");
}

TEST(TwoValuedSurface, AnyOtherVolumeGoesToTheContourFilter)
{
  double voxel[3] = {1.0, 1.0, 1.0};
  auto image = Sampled(VTK_SHORT, voxel, 0, 3000, -1000);
  image->GetPointData()->GetScalars()->SetTuple1(image->GetNumberOfPoints() / 2, 500);  // a third value
  bool twoValued = true;
  auto ours = TwoValued(image, 128, 3000, -1000, &twoValued);
  EXPECT_FALSE(twoValued);
  EXPECT_TRUE(TriangleSet(ours) == TriangleSet(Contoured(image, 128)));

  // Values that do not straddle the level: no surface, as the contour filter draws none.
  auto flat = Sampled(VTK_SHORT, voxel, 0, 100, 50);
  auto none = TwoValued(flat, 128, 100, 50, &twoValued);
  EXPECT_FALSE(twoValued);
  EXPECT_EQ(none->GetNumberOfCells(), 0);
}


TEST(TwoValuedSurface, GreyValuesGiveTheContourFiltersArraysToo)
{
  struct Case
  {
    int type;
    double voxel, inside, outside, blur, noise, level;
  };
  const Case cases[] = {
    {VTK_INT, 0.8, 1800, -1000, 0.6, 400, 400.37},     // a CT volume's values, the level between the class means
    {VTK_SHORT, 0.9, -1000, 2500, 1.0, 200, 749.5},    // the material darker than the air
    {VTK_UNSIGNED_CHAR, 1.0, 240, 10, 0.8, 30, 125.25},
    {VTK_UNSIGNED_SHORT, 0.7, 60000, 100, 0.5, 5000, 30000.5},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.type);
    auto image = Grey(c.type, c.voxel, c.inside, c.outside, c.blur, c.noise);
    bool own = false;
    vtkSmartPointer<vtkPolyData> one, many;
    vtkSMPTools::LocalScope(vtkSMPTools::Config{1}, [&] { one = TwoValued(image, c.level, 0, 0, &own, true); });
    EXPECT_TRUE(own);
    vtkSMPTools::LocalScope(vtkSMPTools::Config{3}, [&] { many = TwoValued(image, c.level, 0, 0, nullptr, true); });
    auto reference = Contoured(image, c.level);
    ASSERT_GT(reference->GetNumberOfCells(), 1000);
    EXPECT_EQ(FirstDifference(one, reference), "");
    EXPECT_EQ(FirstDifference(many, reference), "");
  }

  // A value at the level itself puts a point on a node, where the contour filter merges points: its own output.
  auto image = Grey(VTK_SHORT, 1.0, 1000, 0, 0.8, 100);
  image->GetPointData()->GetScalars()->SetTuple1(7, 500);
  bool own = true;
  auto ours = TwoValued(image, 500, 0, 0, &own, true);
  EXPECT_FALSE(own);
  EXPECT_EQ(FirstDifference(ours, Contoured(image, 500)), "");
}
