#include "OrientPartsOutward.h"
#include "TestMeshes.h"

#include <gtest/gtest.h>

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <cmath>
#include <vector>

namespace
{
// Volume (times 6) of each polygon's cone about point r.
double ConeVolume(vtkPolyData *mesh, vtkIdType cell, const double r[3])
{
  auto ids = vtkSmartPointer<vtkIdList>::New();
  mesh->GetPolys()->GetCellAtId(cell, ids);
  double sum = 0, a[3], b[3], c[3];
  mesh->GetPoint(ids->GetId(0), a);
  for (vtkIdType i = 1; i + 1 < ids->GetNumberOfIds(); ++i)
  {
    mesh->GetPoint(ids->GetId(i), b);
    mesh->GetPoint(ids->GetId(i + 1), c);
    double u[3], v[3], w[3];
    for (int k = 0; k < 3; ++k)
    {
      u[k] = a[k] - r[k];
      v[k] = b[k] - r[k];
      w[k] = c[k] - r[k];
    }
    sum += u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
  }
  return sum;
}

// Every polygon faces away from the centre: a positive cone volume about it.
int FacingInwards(vtkPolyData *mesh, const double centre[3])
{
  int inwards = 0;
  for (vtkIdType c = 0; c < mesh->GetNumberOfPolys(); ++c)
    inwards += ConeVolume(mesh, c, centre) < 0;
  return inwards;
}

void Reverse(vtkPolyData *mesh, vtkIdType from, vtkIdType to)
{
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = from; c < to; ++c)
  {
    mesh->GetPolys()->GetCellAtId(c, ids);
    std::vector<vtkIdType> v(ids->begin(), ids->end());
    std::reverse(v.begin(), v.end());
    mesh->GetPolys()->ReplaceCellAtId(c, static_cast<vtkIdType>(v.size()), v.data());
  }
}

vtkSmartPointer<vtkPolyData> Moved(vtkPolyData *mesh, double dx)
{
  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->Translate(dx, 0, 0);
  auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  filter->SetTransform(transform);
  filter->SetInputData(mesh);
  filter->Update();
  return filter->GetOutput();
}
} // namespace

TEST(OrientPartsOutward, EachClosedPartEndsFacingOutward)
{
  // Two spheres, one inside out, one half inside out (an inconsistent part); and the same with the first
  // sphere's points split along its cells, as a normals filter splits them at sharp edges.
  vtkSmartPointer<vtkPolyData> sphere = TestMeshes::Sphere(2, 1.0);
  const vtkIdType n = sphere->GetNumberOfPolys();
  ASSERT_EQ(FacingInwards(sphere, std::array<double, 3>{0, 0, 0}.data()), 0);
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  append->AddInputData(sphere);
  append->AddInputData(Moved(sphere, 5.0));
  append->Update();
  vtkSmartPointer<vtkPolyData> two = append->GetOutput();
  Reverse(two, 0, n);
  Reverse(two, n, n + n / 2);
  EXPECT_EQ(OrientPartsOutward(two), n + n / 2);
  const double first[3] = {0, 0, 0}, second[3] = {5, 0, 0};
  auto part = [&](vtkIdType from, const double *centre) {
    int inwards = 0;
    for (vtkIdType c = from; c < from + n; ++c)
      inwards += ConeVolume(two, c, centre) < 0;
    return inwards;
  };
  EXPECT_EQ(part(0, first), 0);
  EXPECT_EQ(part(n, second), 0);
  // Already outward: nothing changes.
  EXPECT_EQ(OrientPartsOutward(two), 0);

  // Split points: every cell gets points of its own.
  auto split = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < n; ++c)
  {
    sphere->GetPolys()->GetCellAtId(c, ids);
    std::vector<vtkIdType> own;
    for (vtkIdType i = ids->GetNumberOfIds() - 1; i >= 0; --i)  // reversed: inside out
      own.push_back(points->InsertNextPoint(sphere->GetPoint(ids->GetId(i))));
    cells->InsertNextCell(static_cast<vtkIdType>(own.size()), own.data());
  }
  split->SetPoints(points);
  split->SetPolys(cells);
  EXPECT_EQ(OrientPartsOutward(split), n);
  EXPECT_EQ(FacingInwards(split, first), 0);
}

TEST(OrientPartsOutward, AnOpenPartFacesAsIfItsHoleWereCapped)
{
  // A sphere cut below its equator and moved far from the origin, inside out: it ends facing away from its
  // centre, as the closed surface would.
  vtkSmartPointer<vtkPolyData> sphere = TestMeshes::Sphere(3, 2.0);
  auto cut = vtkSmartPointer<vtkPolyData>::New();
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < sphere->GetNumberOfPolys(); ++c)
  {
    sphere->GetPolys()->GetCellAtId(c, ids);
    bool keep = true;
    for (vtkIdType i = 0; i < ids->GetNumberOfIds(); ++i)
      keep = keep && sphere->GetPoint(ids->GetId(i))[2] > -0.5;
    if (keep)
    {
      std::vector<vtkIdType> v(ids->begin(), ids->end());
      std::reverse(v.begin(), v.end());
      cells->InsertNextCell(static_cast<vtkIdType>(v.size()), v.data());
    }
  }
  cut->SetPoints(sphere->GetPoints());
  cut->SetPolys(cells);
  vtkSmartPointer<vtkPolyData> far = Moved(cut, 40.0);
  EXPECT_EQ(OrientPartsOutward(far), far->GetNumberOfPolys());
  const double centre[3] = {40, 0, 0};
  EXPECT_EQ(FacingInwards(far, centre), 0);
}

TEST(OrientPartsOutward, PointsMergeAcrossSignedZerosAndBadPointsOrPolygonsStayApart)
{
  // An inside-out unit cube whose triangles have points of their own, written with -0 in every other triangle;
  // beside it a polygon of two points and a triangle with a point that is not a number. The cube is one part
  // (0 and -0 are the same coordinate) and ends facing outward; the others neither stop the walk nor join it.
  const double corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Outward triangles of the cube, written reversed below.
  const int outward[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
    {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (int t = 0; t < 12; ++t)
  {
    vtkIdType own[3];
    for (int i = 0; i < 3; ++i)
    {
      const double *c = corners[outward[t][2 - i]];
      const double sign = t % 2 ? -1.0 : 1.0;
      own[i] = points->InsertNextPoint(c[0] == 0 ? sign * 0.0 : c[0], c[1] == 0 ? sign * 0.0 : c[1],
        c[2] == 0 ? sign * 0.0 : c[2]);
    }
    cells->InsertNextCell(3, own);
  }
  const double nan = std::nan("");
  const vtkIdType pair[2] = {points->InsertNextPoint(5, 0, 0), points->InsertNextPoint(6, 0, 0)};
  cells->InsertNextCell(2, pair);
  const vtkIdType bad[3] = {points->InsertNextPoint(nan, 0, 0), points->InsertNextPoint(5, 1, 0),
    points->InsertNextPoint(5, 0, nan)};
  cells->InsertNextCell(3, bad);
  mesh->SetPoints(points);
  mesh->SetPolys(cells);
  EXPECT_EQ(OrientPartsOutward(mesh), 12);
  const double centre[3] = {0.5, 0.5, 0.5};
  for (vtkIdType c = 0; c < 12; ++c)
    EXPECT_GT(ConeVolume(mesh, c, centre), 0) << "triangle " << c;
}
