#include "DenoiseTestMeshes.h"
#include "DenoiseTopology.h"
#include "FaceQuantities.h"
#include "UpdateVertexPositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace denoise_test;

namespace
{
// One update by the definition, with the mesh's own circulators.
VectorList ReferenceUpdate(const DenoiseMesh &mesh, const VectorList &normals)
{
  const VectorList centroids = ComputeFaceCentroids(mesh);
  VectorList result;
  for (auto vh : mesh.vertices())
  {
    const OpenMesh::Vec3d x = mesh.point(vh);
    OpenMesh::Vec3d sum(0, 0, 0);
    int count = 0;
    for (auto heh : mesh.voh_range(vh))
    {
      const auto fh = mesh.face_handle(heh);
      if (!fh.is_valid())
      {
        continue;
      }
      const OpenMesh::Vec3d &n = normals[fh.idx()];
      sum += n * OpenMesh::dot(n, centroids[fh.idx()] - x);
      ++count;
    }
    result.push_back(count ? OpenMesh::Vec3d(x + sum / count) : x);
  }
  return result;
}

VectorList RandomUnitNormals(size_t count, unsigned seed)
{
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss;
  VectorList normals(count);
  for (auto &n : normals)
  {
    n = OpenMesh::Vec3d(gauss(random), gauss(random), gauss(random));
    n.normalize();
  }
  return normals;
}
} // namespace

TEST(UpdateVertexPositions, ZeroOrNegativeIterationsChangeNothing)
{
  DenoiseMesh cube = MakeCube(3, 1.0);
  AddNormalNoise(cube, 0.05);
  const VectorList before = Points(cube);
  const VectorList normals = RandomUnitNormals(cube.n_faces(), 3);
  UpdateVertexPositions(cube, normals, 0);
  UpdateVertexPositions(cube, normals, -4);
  EXPECT_EQ(Points(cube), before);
}

TEST(UpdateVertexPositions, VerticesOnThePlanesOfAllTheirFacesDoNotMove)
{
  DenoiseMesh plane = MakePlane(5, 0.7);
  const VectorList before = Points(plane);
  UpdateVertexPositions(plane, ComputeFaceNormals(plane), 10);
  EXPECT_EQ(Points(plane), before);
}

TEST(UpdateVertexPositions, ALiftedVertexComesBackByTwoThirdsInOneIteration)
{
  // An interior vertex, a vertex on the boundary edge and a corner (boundary vertices use the faces
  // they have).
  const int cells = 6;
  const double h = 0.3;
  const int lifted[] = {PlaneVertex(cells, 3, 3), PlaneVertex(cells, 3, 0), PlaneVertex(cells, 0, 0)};
  for (int vertex : lifted)
  {
    DenoiseMesh plane = MakePlane(cells, 1.0);
    const DenoiseMesh::VertexHandle vh(vertex);
    const OpenMesh::Vec3d start = plane.point(vh) + OpenMesh::Vec3d(0, 0, h);
    plane.set_point(vh, start);
    UpdateVertexPositions(plane, VectorList(plane.n_faces(), OpenMesh::Vec3d(0, 0, 1)), 1);
    const OpenMesh::Vec3d end = plane.point(vh);
    EXPECT_NEAR(end[2], h / 3.0, 1e-14) << "vertex " << vertex;
    EXPECT_EQ(end[0], start[0]);
    EXPECT_EQ(end[1], start[1]);
  }
}

// Meshes whose neighbouring vertices have different numbers of faces (a cube's corners and sides, a plane's
// boundary, a lone triangle), with odd and even numbers of vertices and faces, one vertex without faces: where
// nothing folds, every position of three iterations is the definition's, bit for bit.
TEST(UpdateVertexPositions, EveryVertexMovesExactlyAsTheDefinitionSays)
{
  struct Case
  {
    const char *name;
    DenoiseMesh mesh;
  };
  std::vector<Case> cases = {{"cube", MakeCube(3, 2.0)}, {"plane", MakePlane(4, 1.0)}, {"plane", MakePlane(5, 1.0)}};
  cases[0].mesh.add_vertex(OpenMesh::Vec3d(9, 9, 9));
  AddLoneTriangle(cases[2].mesh, {20, 20, 20});
  for (Case &c : cases)
  {
    AddNormalNoise(c.mesh, 0.01);
    const VectorList normals = ComputeFaceNormals(c.mesh);
    DenoiseMesh reference = c.mesh;
    for (int iteration = 0; iteration < 3; ++iteration)
    {
      const VectorList next = ReferenceUpdate(reference, normals);
      for (auto vh : reference.vertices())
      {
        reference.set_point(vh, next[vh.idx()]);
      }
    }
    UpdateVertexPositions(c.mesh, normals, 3);
    EXPECT_EQ(Points(c.mesh), Points(reference))
      << c.name << ", " << c.mesh.n_vertices() << " vertices, " << c.mesh.n_faces() << " faces";
  }
}

TEST(UpdateVertexPositions, AllVerticesMoveTogetherFromThePreviousPositions)
{
  DenoiseMesh cube = MakeCube(4, 2.0);
  AddNormalNoise(cube, 0.1);
  const DenoiseMesh::VertexHandle isolated = cube.add_vertex(OpenMesh::Vec3d(9, 9, 9));
  const VectorList normals = RandomUnitNormals(cube.n_faces(), 11);
  DenoiseMesh reference = cube;
  for (int iteration = 0; iteration < 3; ++iteration)
  {
    const VectorList next = ReferenceUpdate(reference, normals);
    for (auto vh : reference.vertices())
    {
      reference.set_point(vh, next[vh.idx()]);
    }
  }
  UpdateVertexPositions(cube, normals, 3);
  const VectorList expected = Points(reference), actual = Points(cube);
  for (size_t v = 0; v < expected.size(); ++v)
  {
    EXPECT_NEAR((expected[v] - actual[v]).norm(), 0.0, 1e-12) << "vertex " << v;
  }
  EXPECT_EQ(cube.point(isolated), OpenMesh::Vec3d(9, 9, 9));
}

namespace
{
// Twice the area vector of every face.
VectorList FaceCrosses(const DenoiseMesh &mesh, const VectorList &points)
{
  VectorList crosses;
  for (auto fh : mesh.faces())
  {
    std::vector<int> v;
    for (auto vh : mesh.fv_range(fh))
    {
      v.push_back(vh.idx());
    }
    crosses.push_back(OpenMesh::cross(points[v[1]] - points[v[0]], points[v[2]] - points[v[0]]));
  }
  return crosses;
}

// Faces that turned by 90 degrees or more, or lost their area, between two sets of positions.
std::vector<int> FoldedFaces(const DenoiseMesh &mesh, const VectorList &before, const VectorList &after)
{
  const VectorList a = FaceCrosses(mesh, before), b = FaceCrosses(mesh, after);
  std::vector<int> folded;
  for (size_t f = 0; f < a.size(); ++f)
  {
    if (!(OpenMesh::dot(a[f], b[f]) > 0.0))
    {
      folded.push_back(static_cast<int>(f));
    }
  }
  return folded;
}
} // namespace

TEST(UpdateVertexPositions, AMoveThatWouldFoldAFaceIsReducedAndTheOthersStay)
{
  // A flat fan around the origin whose first face is long and whose filtered normal leans within the plane:
  // its pull drags the centre across the edge between ring points 1 and 2, and the plain update folds the face
  // there.
  const std::vector<OpenMesh::Vec3d> points = {{0, 0, 0},     {20, -1, 0},    {20, 1, 0},     {0.5, 0.3, 0},
                                               {-0.3, 0.2, 0}, {-0.3, -0.2, 0}, {0.5, -0.3, 0}};
  const std::vector<std::vector<int>> triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}};
  DenoiseMesh fan = MakeMesh(points, triangles);
  VectorList normals(fan.n_faces(), OpenMesh::Vec3d(0, 0, 1));
  normals[0] = OpenMesh::Vec3d(1, 1, 0).normalized();

  const VectorList before = Points(fan);
  const VectorList plain = ReferenceUpdate(fan, normals);
  const std::vector<int> foldedByPlain = FoldedFaces(fan, before, plain);
  ASSERT_FALSE(foldedByPlain.empty());

  UpdateVertexPositions(fan, normals, 1);
  const VectorList after = Points(fan);
  EXPECT_TRUE(FoldedFaces(fan, before, after).empty());
  // The centre still moves towards the pull, only less far.
  EXPECT_GT(after[0][0], 0.0);
  EXPECT_LT(after[0][0], plain[0][0]);
  // Vertices of faces that do not fold move exactly as the plain update moves them.
  std::vector<bool> inFoldedFace(fan.n_vertices(), false);
  for (int f : foldedByPlain)
  {
    for (int v : triangles[f])
    {
      inFoldedFace[v] = true;
    }
  }
  for (size_t v = 0; v < after.size(); ++v)
  {
    if (!inFoldedFace[v])
    {
      EXPECT_NEAR((after[v] - plain[v]).norm(), 0.0, 1e-12) << "vertex " << v;
    }
  }

  // Many iterations with the same pulls never fold it either.
  DenoiseMesh again = MakeMesh(points, triangles);
  UpdateVertexPositions(again, normals, 20);
  EXPECT_TRUE(FoldedFaces(again, before, Points(again)).empty());
}

TEST(UpdateVertexPositions, WhereNothingFoldsTheMovesAreExactlyThePlainUpdate)
{
  // A noisy cube pulled towards its exact side normals: nothing folds, so every position is the plain one.
  VectorList exact;
  DenoiseMesh cube = MakeCube(6, 2.0, &exact);
  AddNormalNoise(cube, 0.02);
  const VectorList plain = ReferenceUpdate(cube, exact);
  ASSERT_TRUE(FoldedFaces(cube, Points(cube), plain).empty());
  UpdateVertexPositions(cube, exact, 1);
  const VectorList after = Points(cube);
  for (size_t v = 0; v < after.size(); ++v)
  {
    EXPECT_NEAR((after[v] - plain[v]).norm(), 0.0, 1e-15) << "vertex " << v;
  }
}

TEST(UpdateVertexPositions, AFaceWithoutAreaDoesNotHoldItsVerticesBack)
{
  // A collinear triangle next to a proper one: the degenerate face has no normal to fold against, so its
  // vertices move as the plain update moves them.
  const std::vector<OpenMesh::Vec3d> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, -1, 0}};
  DenoiseMesh mesh = MakeMesh(points, {{0, 2, 1}, {0, 3, 2}});
  const VectorList normals = {OpenMesh::Vec3d(1, 0, 0), OpenMesh::Vec3d(0, 0, 1)};
  const VectorList plain = ReferenceUpdate(mesh, normals);
  ASSERT_GT((plain[0] - points[0]).norm(), 0.1);
  UpdateVertexPositions(mesh, normals, 1);
  const VectorList after = Points(mesh);
  for (size_t v = 0; v < after.size(); ++v)
  {
    EXPECT_NEAR((after[v] - plain[v]).norm(), 0.0, 1e-15) << "vertex " << v;
  }
}

// A lifted vertex held by an anchor at its lifted position: the fidelity weight keeps 1 / (1 + weight) of the
// plain move (2h/3), and the bound stops it at the given distance from its input position.
TEST(UpdateVertexPositions, AnAnchorHoldsTheVertexNearItsInputPosition)
{
  const int cells = 6;
  const double h = 0.3;
  struct Hold
  {
    double fidelity;
    bool bounded;
    double bound;
    double move; // towards the plane, in one iteration
  };
  const Hold holds[] = {
    {0.0, false, 0.0, 2 * h / 3},        // an anchor that holds nothing: the plain update
    {1.0, false, 0.0, h / 3},            // half the move
    {3.0, false, 0.0, h / 6},            // a quarter
    {0.0, true, 0.05, 0.05},             // stopped at the bound
    {1.0, true, 0.05, 0.05},             // the bound applies after the weight
    {0.0, true, 1.0, 2 * h / 3},         // a bound beyond the move does nothing
    {0.0, true, 0.0, 0.0},               // a bound of 0 holds every vertex in place
  };
  for (const Hold &hold : holds)
  {
    DenoiseMesh plane = MakePlane(cells, 1.0);
    const DenoiseMesh::VertexHandle vh(PlaneVertex(cells, 3, 3));
    const OpenMesh::Vec3d start = plane.point(vh) + OpenMesh::Vec3d(0, 0, h);
    plane.set_point(vh, start);
    const VectorList input = Points(plane);
    VertexAnchor anchor;
    anchor.inputPoints = &input;
    anchor.fidelity = hold.fidelity;
    anchor.bounded = hold.bounded;
    anchor.bound = hold.bound;
    UpdateVertexPositions(plane, DenoiseTopology(plane), VectorList(plane.n_faces(), OpenMesh::Vec3d(0, 0, 1)), 1,
      nullptr, &anchor);
    const OpenMesh::Vec3d end = plane.point(vh);
    EXPECT_NEAR(end[2], h - hold.move, 1e-14) << "fidelity " << hold.fidelity << ", bound " << hold.bound;
    EXPECT_EQ(end[0], start[0]);
    EXPECT_EQ(end[1], start[1]);
    if (hold.bounded && hold.bound == 0.0)
    {
      EXPECT_EQ(Points(plane), input);
    }
  }
}

// Bounds within rounding of the length of a vertex's move: the vertex is stopped on the sphere of the bound exactly
// when its distance from the input position, as rounded, exceeds the bound.
TEST(UpdateVertexPositions, ABoundWithinRoundingOfTheMoveStopsTheVertexExactlyWhenExceeded)
{
  const int cells = 6;
  DenoiseMesh lifted = MakePlane(cells, 1.0);
  const DenoiseMesh::VertexHandle vh(PlaneVertex(cells, 3, 3));
  lifted.set_point(vh, lifted.point(vh) + OpenMesh::Vec3d(0.1, 0.2, 0.3));
  const VectorList input = Points(lifted);
  const VectorList normals(lifted.n_faces(), OpenMesh::Vec3d(0, 0, 1));
  const OpenMesh::Vec3d x0 = input[vh.idx()];
  const OpenMesh::Vec3d moved = ReferenceUpdate(lifted, normals)[vh.idx()];
  const OpenMesh::Vec3d away = moved - x0;
  const double length = away.norm();
  const double bounds[] = {length,
    std::nextafter(length, 0.0),
    std::nextafter(length, 1.0),
    length * (1.0 - 1e-9),
    std::nextafter(length * (1.0 - 1e-9), 0.0),
    std::nextafter(length * (1.0 - 1e-9), 1.0),
    length * (1.0 - 3e-9),
    length * (1.0 + 1e-9)};
  for (double bound : bounds)
  {
    DenoiseMesh plane = lifted;
    VertexAnchor anchor;
    anchor.inputPoints = &input;
    anchor.bounded = true;
    anchor.bound = bound;
    UpdateVertexPositions(plane, DenoiseTopology(plane), normals, 1, nullptr, &anchor);
    const OpenMesh::Vec3d expected = length > bound ? OpenMesh::Vec3d(x0 + away * (bound / length)) : moved;
    EXPECT_EQ(plane.point(vh), expected) << "bound " << bound << " for a move of " << length;
  }
}
