// The decimation filter on voxel surfaces of the generated stone model and on small fixtures that provoke the
// collapses it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkContourFilter.h>
#include <vtkImageData.h>
#include <vtkMassProperties.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSMPTools.h>
#include <vtkSphereSource.h>
#include <vtkSmartPointer.h>
#include <vtkTriangleFilter.h>
#include <vtkUnsignedCharArray.h>

#include "MeshChecks.h"
#include "PhantomModel.h"
#include "vtkQuadricEdgeCollapse.h"

namespace
{
// The model voxelised two-valued (255 inside) at `voxel` mm and contoured at 128, as the volume stage does.
vtkSmartPointer<vtkPolyData> VoxelSurface(const PhantomModel &model, double voxel)
{
  double centre[3], half[3];
  model.Bounds(centre, half);
  int dims[3];
  double origin[3];
  for (int a = 0; a < 3; ++a)
  {
    // The six extra samples leave at least 2.5 voxels of margin on each side of the bounds, so the
    // contour closes instead of being cut open at the image border. With a half extent of 10 and
    // voxels of 0.6, ceil(33.3) + 6 = 40 samples span 23.4 mm around the 20 mm, 1.7 mm to spare on
    // either side.
    dims[a] = static_cast<int>(std::ceil(2 * half[a] / voxel)) + 6;
    origin[a] = centre[a] - 0.5 * (dims[a] - 1) * voxel;
  }
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(dims);
  image->SetSpacing(voxel, voxel, voxel);
  image->SetOrigin(origin);
  auto values = vtkSmartPointer<vtkUnsignedCharArray>::New();
  // The cast comes first so that the whole product is computed in vtkIdType rather than in int.
  values->SetNumberOfTuples(static_cast<vtkIdType>(dims[0]) * dims[1] * dims[2]);
  vtkIdType n = 0;
  // x runs fastest and z slowest, the order in which vtkImageData numbers its points; the running
  // index n is right only with this nesting.
  for (int k = 0; k < dims[2]; ++k)
    for (int j = 0; j < dims[1]; ++j)
      for (int i = 0; i < dims[0]; ++i)
        values->SetValue(n++, model.SignedDistance(origin[0] + i * voxel, origin[1] + j * voxel,
                                origin[2] + k * voxel) < 0 ? 255 : 0);
  image->GetPointData()->SetScalars(values);
  auto contour = vtkSmartPointer<vtkContourFilter>::New();
  contour->SetInputData(image);
  // Samples are either 0 or 255, so a vertex falls 128/255 of the way along its grid edge,
  // practically the middle, wherever the model's surface crosses it. The result is a stepped
  // surface, up to about half a voxel off.
  contour->SetValue(0, 128);
  contour->Update();
  return contour->GetOutput();
}

struct Topology
{
  long open = 0, overused = 0, sameWay = 0;  // edges with one triangle, with three or more, used twice one way
};
// Calls f(n, ids) for each polygon of the surface, in order.
template <typename F>
void ForEachPolygon(vtkPolyData *surface, F f)
{
  auto iter = vtk::TakeSmartPointer(surface->GetPolys()->NewIterator());
  for (iter->GoToFirstCell(); !iter->IsDoneWithTraversal(); iter->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType *ids;
    iter->GetCurrentCell(n, ids);
    f(n, ids);
  }
}

Topology Check(vtkPolyData *surface)
{
  std::map<std::pair<vtkIdType, vtkIdType>, int> directed;
  ForEachPolygon(surface, [&](vtkIdType n, const vtkIdType *ids) {
    for (vtkIdType k = 0; k < n; ++k)
      ++directed[{ids[k], ids[(k + 1) % n]}];
  });
  Topology t;
  for (const auto &e : directed)
  {
    const auto back = directed.find({e.first.second, e.first.first});
    const int uses = e.second + (back == directed.end() ? 0 : back->second);
    t.open += uses == 1;
    t.overused += uses > 2;
    t.sameWay += e.second > 1;
  }
  return t;
}

double Volume(vtkPolyData *surface)
{
  auto mass = vtkSmartPointer<vtkMassProperties>::New();
  mass->SetInputData(surface);
  mass->Update();
  return mass->GetVolume();
}

vtkSmartPointer<vtkPolyData> Decimate(vtkPolyData *input, double reduction, bool volume = true)
{
  auto filter = vtkSmartPointer<vtkQuadricEdgeCollapse>::New();
  filter->SetInputData(input);
  filter->SetTargetReduction(reduction);
  filter->SetVolumePreservation(volume);
  filter->Update();
  // The returned smart pointer holds its own reference, so the surface outlives the filter that
  // made it.
  return filter->GetOutput();
}

// The surface of the box [0, nx h] x [0, ny h] x [0, nz h], each face a grid of h-squares split into two triangles,
// outward, on shared points: flat faces across the axes, as most of a voxel surface is, meeting at edges and corners.
vtkSmartPointer<vtkPolyData> GridBox(int nx, int ny, int nz, double h)
{
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  std::map<std::vector<int>, vtkIdType> ids;
  auto id = [&](std::vector<int> ijk) {
    auto found = ids.find(ijk);
    if (found != ids.end())
      return found->second;
    const vtkIdType i = points->InsertNextPoint(ijk[0] * h, ijk[1] * h, ijk[2] * h);
    ids[ijk] = i;
    return i;
  };
  const int n[3] = {nx, ny, nz};
  for (int axis = 0; axis < 3; ++axis)
  {
    // (u, v) run over the other two axes in the order whose cross product is +axis.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n[u]; ++i)
        for (int j = 0; j < n[v]; ++j)
        {
          vtkIdType quad[4];
          const int corner[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
          for (int k = 0; k < 4; ++k)
          {
            std::vector<int> ijk(3);
            ijk[static_cast<size_t>(axis)] = side * n[axis];
            ijk[static_cast<size_t>(u)] = corner[side ? k : 3 - k][0];
            ijk[static_cast<size_t>(v)] = corner[side ? k : 3 - k][1];
            quad[k] = id(ijk);
          }
          const vtkIdType first[3] = {quad[0], quad[1], quad[2]}, second[3] = {quad[0], quad[2], quad[3]};
          cells->InsertNextCell(3, first);
          cells->InsertNextCell(3, second);
        }
  }
  auto box = vtkSmartPointer<vtkPolyData>::New();
  box->SetPoints(points);
  box->SetPolys(cells);
  return box;
}

// Cells go in exactly as listed, whatever their number of corners and with repeated ids kept; the
// refusal cases depend on this to hand the filter a quad and a degenerate triangle.
vtkSmartPointer<vtkPolyData> FromTriangles(const std::vector<std::vector<double>> &points,
                                           const std::vector<std::vector<vtkIdType>> &triangles)
{
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto &p : points)
    pts->InsertNextPoint(p[0], p[1], p[2]);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (const auto &t : triangles)
    cells->InsertNextCell(static_cast<vtkIdType>(t.size()), t.data());
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->SetPoints(pts);
  surface->SetPolys(cells);
  return surface;
}
} // namespace

TEST(QuadricEdgeCollapse, VoxelSurfaceStaysClosedOrientedAndOnTheModel)
{
  const double voxel = 0.6;
  for (bool marker : {false, true})
  {
    const PhantomModel model(PhantomKind::Stone, marker);
    auto input = VoxelSurface(model, voxel);
    ASSERT_GT(input->GetNumberOfCells(), 20000);
    // The input has to be closed for the zero counts and the volume comparison below to say
    // anything about the filter.
    ASSERT_EQ(Check(input).open, 0);
    auto output = Decimate(input, 0.9);
    const double kept = static_cast<double>(output->GetNumberOfCells()) / input->GetNumberOfCells();
    // A reduction of 0.9 asks for a tenth of the triangles; between 9.5 % and 10.5 % is accepted.
    EXPECT_NEAR(kept, 0.1, 0.005);
    const Topology t = Check(output);
    EXPECT_EQ(t.open, 0);
    EXPECT_EQ(t.overused, 0);
    EXPECT_EQ(t.sameWay, 0) << "a triangle turned over or a fold";
    EXPECT_NEAR(Volume(output), Volume(input), 0.005 * Volume(input));
    // The voxel surface lies within about half a voxel of the model; the decimated one stays within a voxel.
    double worst = 0;
    // Distances are taken at the vertices only, not across the facets between them.
    for (vtkIdType i = 0; i < output->GetNumberOfPoints(); ++i)
    {
      double p[3];
      output->GetPoint(i, p);
      worst = std::max(worst, std::abs(model.SignedDistance(p[0], p[1], p[2])));
    }
    EXPECT_LT(worst, voxel) << "marker " << marker;
  }
}

// Every collapse places its vertex on the plane that keeps the enclosed volume, so the volume after any number of
// collapses is the input's up to rounding, far closer than the surface's own accuracy.
TEST(QuadricEdgeCollapse, VolumeIsKeptThroughEveryCollapse)
{
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetRadius(7.0);
  sphere->SetCenter(3, -2, 5);
  sphere->SetThetaResolution(90);
  sphere->SetPhiResolution(60);
  sphere->Update();
  const PhantomModel stone(PhantomKind::Stone, true), impression(PhantomKind::Impression, true);
  const struct
  {
    const char *what;
    vtkSmartPointer<vtkPolyData> input;
    double reduction;
  } cases[] = {
    {"stone voxel surface", VoxelSurface(stone, 1.0), 0.9},
    {"impression voxel surface, halved", VoxelSurface(impression, 1.0), 0.5},
    {"impression voxel surface, to a twentieth", VoxelSurface(impression, 1.0), 0.95},
    {"UV sphere (poles of high valence)", sphere->GetOutput(), 0.9},
  };
  for (const auto &c : cases)
  {
    auto output = Decimate(c.input, c.reduction);
    // Shows that collapses really took place, since an untouched surface would keep its volume
    // trivially. The 0.02 is slack over the target: at a reduction of 0.9 fewer than 12 % of the
    // cells may remain.
    EXPECT_LT(output->GetNumberOfCells(), (1.0 - c.reduction + 0.02) * c.input->GetNumberOfCells()) << c.what;
    EXPECT_EQ(Check(output).open, 0) << c.what;
    const double before = Volume(c.input);
    // The tolerance is relative: for the sphere of radius 7, with a volume near 1430, it allows
    // about 0.00014.
    EXPECT_NEAR(Volume(output), before, 1e-7 * before) << c.what;
  }
}

// Collapses between faces that lie flat across an axis go to the edge's midpoint, in the face's plane: a box made
// of such faces keeps every point on its faces (the ones along its edges and at its corners placed by the damped
// solve, to within 1e-7 of the grid), its volume and its outline.
TEST(QuadricEdgeCollapse, AxisAlignedFacesStayInTheirPlanes)
{
  const int nx = 16, ny = 12, nz = 8;
  const double h = 0.25;
  auto box = GridBox(nx, ny, nz, h);
  ASSERT_EQ(Check(box).open, 0);
  ASSERT_EQ(Check(box).sameWay, 0);
  const double size[3] = {nx * h, ny * h, nz * h};
  const double tolerance = 1e-6 * h;
  ASSERT_NEAR(Volume(box), size[0] * size[1] * size[2], 1e-9);
  auto output = Decimate(box, 0.9);
  EXPECT_LT(output->GetNumberOfCells(), 0.12 * box->GetNumberOfCells());
  const Topology t = Check(output);
  EXPECT_EQ(t.open, 0);
  EXPECT_EQ(t.overused, 0);
  EXPECT_EQ(t.sameWay, 0);
  EXPECT_NEAR(Volume(output), size[0] * size[1] * size[2], 1e-9 * size[0] * size[1] * size[2]);
  for (vtkIdType i = 0; i < output->GetNumberOfPoints(); ++i)
  {
    double p[3];
    output->GetPoint(i, p);
    // Inside the box, and on one of its faces.
    double nearest = 1e300;
    for (int a = 0; a < 3; ++a)
    {
      EXPECT_GE(p[a], -tolerance) << i;
      EXPECT_LE(p[a], size[a] + tolerance) << i;
      nearest = std::min({nearest, std::abs(p[a]), std::abs(p[a] - size[a])});
    }
    EXPECT_LT(nearest, tolerance) << "point " << i << " left the faces";
  }
  double bounds[6];
  output->GetBounds(bounds);
  for (int a = 0; a < 3; ++a)
  {
    EXPECT_NEAR(bounds[2 * a], 0, tolerance);
    EXPECT_NEAR(bounds[2 * a + 1], size[a], tolerance);
  }
}

TEST(QuadricEdgeCollapse, SameInputSameOutput)
{
  const PhantomModel model(PhantomKind::Impression, true);
  auto input = VoxelSurface(model, 1.0);
  auto first = Decimate(input, 0.8), second = Decimate(input, 0.8);
  ASSERT_EQ(first->GetNumberOfPoints(), second->GetNumberOfPoints());
  ASSERT_EQ(first->GetNumberOfCells(), second->GetNumberOfCells());
  for (vtkIdType i = 0; i < first->GetNumberOfPoints(); ++i)
  {
    double p[3], q[3];
    first->GetPoint(i, p);
    second->GetPoint(i, q);
    // Compared without tolerance: a difference in the last bit of one coordinate fails.
    ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << i;
  }
}

// The set-up, the edge lists, the evaluations, the limits and the ordering of the candidates run in parallel, each
// element into its own slot or each block of elements into its own place: one thread and several give the same
// surface, point for point and triangle for triangle. The finer surface has edges and candidates enough for the
// scans over the edges and the sort of the candidates to be split into many blocks (tens of thousands each).
TEST(QuadricEdgeCollapse, ThreadCountDoesNotChangeTheOutput)
{
  const PhantomModel model(PhantomKind::Stone, true);
  const struct
  {
    double voxel;            // mm
    vtkIdType minTriangles;  // of the voxel surface
    std::vector<int> threads;
  } cases[] = {{1.0, 1000, {2, 3, 4}}, {0.35, 150000, {3}}};
  for (const auto &c : cases)
  {
    auto input = VoxelSurface(model, c.voxel);
    ASSERT_GT(input->GetNumberOfCells(), c.minTriangles) << c.voxel << " mm";
    vtkSmartPointer<vtkPolyData> one;
    vtkSMPTools::LocalScope(vtkSMPTools::Config{1}, [&] { one = Decimate(input, 0.9); });
    ASSERT_GT(one->GetNumberOfCells(), 0);
    for (int threads : c.threads)
    {
      vtkSmartPointer<vtkPolyData> many;
      vtkSMPTools::LocalScope(vtkSMPTools::Config{threads}, [&] { many = Decimate(input, 0.9); });
      EXPECT_EQ(FirstDifference(one, many), "") << c.voxel << " mm, " << threads << " threads";
    }
  }
}

// A checksum of a surface: its triangles' point ids and then its points' coordinates, in order, bit for bit.
std::uint64_t Checksum(vtkPolyData *surface)
{
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const void *data, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
      hash = (hash ^ static_cast<const unsigned char *>(data)[i]) * 1099511628211ull;
  };
  ForEachPolygon(surface, [&](vtkIdType n, const vtkIdType *ids) {
    for (vtkIdType k = 0; k < n; ++k)
    {
      const std::int64_t id = ids[k];
      mix(&id, sizeof id);
    }
  });
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
  {
    double p[3];
    surface->GetPoint(i, p);
    mix(p, sizeof p);
  }
  return hash;
}

// A sphere whose radius undulates (no two neighbourhoods alike, none flat): every edge takes the full placement,
// with its damped solve and volume plane, and every collapse the full shape test.
vtkSmartPointer<vtkPolyData> UndulatingSphere()
{
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetRadius(10.0);
  sphere->SetThetaResolution(150);
  sphere->SetPhiResolution(150);
  sphere->Update();
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->DeepCopy(sphere->GetOutput());
  vtkPoints *points = surface->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
  {
    double p[3];
    points->GetPoint(i, p);
    const double scale = 1.0 + 0.05 * std::sin(0.9 * p[0]) * std::cos(0.7 * p[1]) + 0.02 * std::sin(1.3 * p[2]);
    points->SetPoint(i, scale * p[0], scale * p[1], scale * p[2]);
  }
  return surface;
}

// The costs, placements and shape tests are computed in several ways that must agree bit for bit: one edge or
// triangle at a time, or two at a time in the halves of SIMD registers (which pairs go together depends on the
// blocks the threads take). The outputs are pinned to the checksums the one-at-a-time computation gives, on a
// curved surface (full placements) and on a voxel surface (mostly flat ones), with one thread and with three.
TEST(QuadricEdgeCollapse, OutputsMatchTheOneAtATimeComputation)
{
  const PhantomModel model(PhantomKind::Stone, true);
  const struct
  {
    const char *what;
    vtkSmartPointer<vtkPolyData> input;
    std::uint64_t checksum;
  } cases[] = {{"undulating sphere", UndulatingSphere(), 0x50195586f3383641ull},
    {"stone voxel surface", VoxelSurface(model, 0.7), 0xc26268de2f8e592eull}};
  for (const auto &c : cases)
    for (int threads : {1, 3})
    {
      vtkSmartPointer<vtkPolyData> output;
      vtkSMPTools::LocalScope(vtkSMPTools::Config{threads}, [&] { output = Decimate(c.input, 0.9); });
      ASSERT_GT(output->GetNumberOfCells(), 0) << c.what;
      EXPECT_EQ(Checksum(output), c.checksum) << c.what << ", " << threads << " threads: " << std::hex << Checksum(output);
    }
}

// The points and triangles are read straight from their arrays, whichever way they are stored: the same surface
// with double instead of float coordinates, or 32-bit instead of 64-bit cell storage, decimates to the same output.
TEST(QuadricEdgeCollapse, StorageOfTheInputDoesNotChangeTheOutput)
{
  const PhantomModel model(PhantomKind::Impression, true);
  auto input = VoxelSurface(model, 1.0);
  ASSERT_EQ(input->GetPoints()->GetDataType(), VTK_FLOAT);
  auto reference = Decimate(input, 0.9);
  ASSERT_GT(reference->GetNumberOfCells(), 0);
  ASSERT_TRUE(input->GetPolys()->IsStorage64Bit());
  auto doubles = vtkSmartPointer<vtkPoints>::New();
  doubles->SetDataTypeToDouble();
  doubles->SetNumberOfPoints(input->GetNumberOfPoints());
  for (vtkIdType i = 0; i < input->GetNumberOfPoints(); ++i)
    doubles->SetPoint(i, input->GetPoint(i));
  auto cells32 = vtkSmartPointer<vtkCellArray>::New();
  cells32->DeepCopy(input->GetPolys());
  cells32->ConvertTo32BitStorage();
  ASSERT_FALSE(cells32->IsStorage64Bit());
  const struct
  {
    const char *what;
    vtkPoints *points;
    vtkCellArray *cells;
  } cases[] = {
    {"double coordinates", doubles, input->GetPolys()},
    {"32-bit cell storage", input->GetPoints(), cells32},
  };
  for (const auto &c : cases)
  {
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    surface->SetPoints(c.points);
    surface->SetPolys(c.cells);
    EXPECT_EQ(FirstDifference(reference, Decimate(surface, 0.9)), "") << c.what;
  }
}

TEST(QuadricEdgeCollapse, OpenPatchKeepsItsOutline)
{
  for (bool volume : {false, true})
  {
    auto plane = vtkSmartPointer<vtkPlaneSource>::New();
    plane->SetOrigin(0, 0, 0);
    plane->SetPoint1(20, 0, 0);
    plane->SetPoint2(0, 10, 0);
    plane->SetResolution(40, 20);
    auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
    triangles->SetInputConnection(plane->GetOutputPort());
    triangles->Update();
    auto output = Decimate(triangles->GetOutput(), 0.9, volume);
    // 40 x 20 quads make 1600 triangles; the target is 160 and fewer than 192 are accepted.
    EXPECT_LT(output->GetNumberOfCells(), 0.12 * 1600);
    double bounds[6];
    output->GetBounds(bounds);
    EXPECT_NEAR(bounds[0], 0, 1e-9);
    EXPECT_NEAR(bounds[1], 20, 1e-9);
    EXPECT_NEAR(bounds[2], 0, 1e-9);
    EXPECT_NEAR(bounds[3], 10, 1e-9);
    EXPECT_NEAR(bounds[4], 0, 1e-9);
    EXPECT_NEAR(bounds[5], 0, 1e-9);
    // Still one sheet of area 200, nothing folded over.
    double area = 0;
    for (vtkIdType c = 0; c < output->GetNumberOfCells(); ++c)
    {
      double p[3][3];
      vtkIdType n;
      const vtkIdType *ids;
      output->GetCellPoints(c, n, ids);
      for (int k = 0; k < 3; ++k)
        output->GetPoint(ids[k], p[k]);
      // Twice the triangle's signed area in the xy plane, positive when its corners run
      // counter-clockwise seen from +z. Corners (0,0), (1,0), (0,1) give 1 * 1 - 0 * 0 = 1, an
      // area of 0.5; with two corners swapped the result is -1, which exposes a flipped triangle.
      const double z = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
      EXPECT_GT(z, 0) << "cell " << c;
      area += 0.5 * z;
    }
    // The bounds alone would miss a notch in the outline or a hole, either of which makes the sum
    // smaller than 20 x 10; overlapping triangles would make it larger.
    EXPECT_NEAR(area, 200, 1e-6);
    EXPECT_EQ(Check(output).overused, 0);
  }
}

TEST(QuadricEdgeCollapse, RefusesWhatWouldBreakTheSurface)
{
  const struct
  {
    const char *what;
    std::vector<std::vector<double>> points;
    std::vector<std::vector<vtkIdType>> triangles;
    // Cells left after a requested reduction of 0.9. For the tetrahedron and the three-triangle
    // fan that request amounts to less than one triangle (0.4 and 0.3), so their full counts of 4
    // and 3 remain only if the filter stops short of its target.
    vtkIdType expected;
  } cases[] = {
    {"a tetrahedron cannot become two triangles on the same three points",
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}, 4},
    {"three triangles on one edge stay as they are",
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, 3},
    {"repeated corners and a quad are dropped, nothing else", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
      {{0, 1, 1}, {0, 1, 3, 2}}, 0},
    {"nothing in, nothing out", {}, {}, 0},
  };
  for (const auto &c : cases)
  {
    auto output = Decimate(FromTriangles(c.points, c.triangles), 0.9);
    EXPECT_EQ(output->GetNumberOfCells(), c.expected) << c.what;
  }
}
