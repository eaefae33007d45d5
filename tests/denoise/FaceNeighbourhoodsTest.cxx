/*
 * Checks the per-face quantities and the neighbour lists that the denoising works from, on small
 * meshes whose answers are known by hand or by brute force. Quantities come first, since the
 * radius neighbourhoods are then judged by centroid distances. List comparisons include the order
 * of the entries: vertex-sharing faces ascend by index, and a central face, where requested, comes
 * last. The bulk builders are also held against the functions that handle a single face.
 */
#include "DenoiseTestMeshes.h"
#include "DenoiseTopology.h"
#include "FaceNeighbourhoods.h"
#include "FaceQuantities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace denoise_test;

namespace
{
// The faces sharing a vertex with face f, by brute force over all faces.
std::vector<int> BruteForceVertexSharing(const DenoiseMesh &mesh, int f)
{
  std::set<int> corners;
  for (auto vh : mesh.fv_range(DenoiseMesh::FaceHandle(f)))
  {
    corners.insert(vh.idx());
  }
  std::vector<int> result;
  // Visiting faces by index makes the result ascending, the order the tests expect of the real
  // lists. The break lists a face once even if it shares two corners with f.
  for (auto fh : mesh.faces())
  {
    if (fh.idx() == f)
    {
      continue;
    }
    for (auto vh : mesh.fv_range(fh))
    {
      if (corners.count(vh.idx()))
      {
        result.push_back(fh.idx());
        break;
      }
    }
  }
  return result;
}
} // namespace

TEST(FaceQuantities, AreasCentroidsAndNormalsOfAPlane)
{
  DenoiseMesh mesh = MakePlane(4, 2.0, 1.5);
  const VectorList normals = ComputeFaceNormals(mesh);
  const std::vector<double> areas = ComputeFaceAreas(mesh);
  const VectorList centroids = ComputeFaceCentroids(mesh);
  ASSERT_EQ(normals.size(), mesh.n_faces());
  for (size_t f = 0; f < mesh.n_faces(); ++f)
  {
    EXPECT_NEAR((normals[f] - OpenMesh::Vec3d(0, 0, 1)).norm(), 0.0, 1e-12);
    // The tolerance is zero: ComputeFaceNormals must leave in the mesh the very values it returns.
    EXPECT_NEAR((mesh.normal(DenoiseMesh::FaceHandle(f)) - normals[f]).norm(), 0.0, 0.0);
    // A cell of spacing 2 has area 4, and each of its two triangles half of that.
    EXPECT_NEAR(areas[f], 2.0, 1e-12);
    EXPECT_NEAR(centroids[f][2], 1.5, 1e-12);
  }
}

// The one-pass quantities from flat positions are the mesh library's numbers, bit for bit (the denoising's results
// are compared bit for bit between versions): on a noisy sphere, whose coordinates are irregular, and on a mesh
// with a face of no area (zero normal).
TEST(FaceQuantities, OnePassFromPositionsGivesTheMeshNumbersBitForBit)
{
  DenoiseMesh sphere = MakeSphere(6, 1.3);
  AddNormalNoise(sphere, 0.05);
  // The second triangle, (0, 0, 0), (2, 0, 0), (1, 0, 0), is the one without area. EXPECT_EQ fails
  // on NaN, so its normal must come out as numbers on both paths.
  DenoiseMesh flat = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{0, 1, 3}, {0, 2, 1}});
  for (DenoiseMesh *mesh : {&sphere, &flat})
  {
    const DenoiseTopology topology(*mesh);
    VectorList points;
    for (auto vh : mesh->vertices())
    {
      points.push_back(mesh->point(vh));
    }
    VectorList centroids, normals;
    std::vector<double> areas;
    ComputeFaceQuantities(topology, points, centroids, areas, normals);
    EXPECT_EQ(centroids, ComputeFaceCentroids(*mesh));
    EXPECT_EQ(areas, ComputeFaceAreas(*mesh));
    EXPECT_EQ(normals, ComputeFaceNormals(*mesh));
  }
}

TEST(FaceQuantities, MeanAdjacentCentroidDistanceCountsEveryInteriorEdgeFromBothSides)
{
  // Two right triangles sharing the hypotenuse of a unit square: one pair, counted twice.
  DenoiseMesh square = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  // The centroids lie at (2/3, 1/3) and (1/3, 2/3), sqrt(2) / 3 = 0.471 apart. Counting the pair
  // twice leaves the mean at (d + d) / 2 = d, and the second argument simply scales it.
  const double expected = (OpenMesh::Vec3d(2.0 / 3, 1.0 / 3, 0) - OpenMesh::Vec3d(1.0 / 3, 2.0 / 3, 0)).norm();
  EXPECT_NEAR(MeanAdjacentCentroidDistance(square, 1.0), expected, 1e-15);
  EXPECT_NEAR(MeanAdjacentCentroidDistance(square, 3.0), 3.0 * expected, 1e-15);

  // Scaling the mesh scales the distance; a mesh without adjacent faces gives 0.
  DenoiseMesh plane = MakePlane(5, 1.0), doubled = MakePlane(5, 2.0);
  EXPECT_NEAR(MeanAdjacentCentroidDistance(doubled, 0.75), 2.0 * MeanAdjacentCentroidDistance(plane, 0.75), 1e-12);
  DenoiseMesh lone;
  AddLoneTriangle(lone, {0, 0, 0});
  EXPECT_EQ(MeanAdjacentCentroidDistance(lone, 1.0), 0.0);
}

TEST(FaceNeighbourhoods, VertexSharingFacesAreTheFacesTouchingACornerInAscendingOrder)
{
  DenoiseMesh cube = MakeCube(3, 1.0);
  const FaceLists lists = BuildVertexSharingLists(cube);
  for (int f = 0; f < static_cast<int>(cube.n_faces()); ++f)
  {
    const std::vector<int> expected = BruteForceVertexSharing(cube, f);
    EXPECT_EQ(VertexSharingFaces(cube, DenoiseMesh::FaceHandle(f)), expected) << "face " << f;
    EXPECT_EQ(lists.List(f), expected) << "face " << f;
  }
}

TEST(FaceNeighbourhoods, VertexSharingNeighbourhoodsWithAndWithoutTheCentralFace)
{
  DenoiseMesh cube = MakeCube(3, 1.0);
  // The radius passed is 0 although full lists are expected, so this kind must not depend on it.
  const FaceLists without = BuildFilterNeighbourhoods(cube, NeighbourhoodKind::VertexSharing, 0.0, false);
  const FaceLists with = BuildFilterNeighbourhoods(cube, NeighbourhoodKind::VertexSharing, 0.0, true);
  const FaceLists patches = BuildGuidancePatches(cube);
  ASSERT_EQ(without.Count(), static_cast<int>(cube.n_faces()));
  for (int f = 0; f < without.Count(); ++f)
  {
    const std::vector<int> sharing = BruteForceVertexSharing(cube, f);
    EXPECT_EQ(without.List(f), sharing);
    std::vector<int> withCentral = sharing;
    withCentral.push_back(f);
    EXPECT_EQ(with.List(f), withCentral);
    EXPECT_EQ(patches.List(f), withCentral);
  }
}

TEST(FaceNeighbourhoods, RadiusBelowTheSmallestCentroidDistanceGivesEmptyNeighbourhoods)
{
  DenoiseMesh plane = MakePlane(4, 1.0);
  const VectorList centroids = ComputeFaceCentroids(plane);
  double smallest = 1e30;
  for (size_t a = 0; a < centroids.size(); ++a)
  {
    for (size_t b = a + 1; b < centroids.size(); ++b)
    {
      smallest = std::min(smallest, (centroids[a] - centroids[b]).norm());
    }
  }
  // Within a cell the centroids are sqrt(2) / 3 = 0.471 apart, the smallest distance on this
  // plane, so the radius is about 0.467 and reaches no other face.
  const double radius = 0.99 * smallest;
  const FaceLists without = BuildFilterNeighbourhoods(plane, NeighbourhoodKind::Radius, radius, false);
  const FaceLists with = BuildFilterNeighbourhoods(plane, NeighbourhoodKind::Radius, radius, true);
  for (int f = 0; f < without.Count(); ++f)
  {
    EXPECT_TRUE(without.Empty(f));
    EXPECT_EQ(with.List(f), std::vector<int>{f});
    EXPECT_TRUE(RadiusFaces(plane, DenoiseMesh::FaceHandle(f), radius).empty());
  }
}

TEST(FaceNeighbourhoods, AFaceReachableOnlyThroughAFaceOutsideTheRadiusIsExcluded)
{
  const int armCells = 6;
  DenoiseMesh horseshoe = MakeHorseshoe(armCells);
  const VectorList centroids = ComputeFaceCentroids(horseshoe);
  // Seed: a face at the top of the left arm next to the gap.
  int seed = -1;
  for (int f = 0; f < static_cast<int>(centroids.size()); ++f)
  {
    // Two faces of the top cell pass this test and the last one stays, with its centroid at (1.33,
    // 7.67).
    if (centroids[f][0] > 1.0 && centroids[f][0] < 2.0 && centroids[f][1] > armCells + 1.0)
    {
      seed = f;
    }
  }
  ASSERT_GE(seed, 0);
  // The nearest centroid across the gap, at (3.33, 7.67), is 2.0 from the seed and so within the
  // radius. The base that joins the arms lies more than 5 below, so growth from face to face must
  // not get there.
  const double radius = 2.5;
  const std::vector<int> found = RadiusFaces(horseshoe, DenoiseMesh::FaceHandle(seed), radius);

  int rightArmWithinRadius = 0;
  for (int f = 0; f < static_cast<int>(centroids.size()); ++f)
  {
    const bool onRightArm = centroids[f][0] > 3.0 && centroids[f][1] > 2.0;
    const bool within = (centroids[f] - centroids[seed]).norm() <= radius;
    const bool listed = std::find(found.begin(), found.end(), f) != found.end();
    if (onRightArm)
    {
      rightArmWithinRadius += within ? 1 : 0;
      EXPECT_FALSE(listed) << "face " << f << " lies across the gap";
    }
    else if (f != seed && within)
    {
      // Faces of the seed's own arm within the radius are reached through the arm.
      EXPECT_TRUE(listed) << "face " << f;
    }
    if (listed)
    {
      EXPECT_LE((centroids[f] - centroids[seed]).norm(), radius);
    }
  }
  EXPECT_GT(rightArmWithinRadius, 0) << "the fixture must put right-arm faces within the radius";
  EXPECT_EQ(std::count(found.begin(), found.end(), seed), 0);
  // A set drops repeats, so equal sizes mean that no face was listed twice.
  EXPECT_EQ(std::set<int>(found.begin(), found.end()).size(), found.size());
}

TEST(FaceNeighbourhoods, BulkRadiusNeighbourhoodsMatchTheSingleFaceGrowth)
{
  DenoiseMesh cube = MakeCube(4, 1.0);
  AddNormalNoise(cube, 0.02);
  const double radius = MeanAdjacentCentroidDistance(cube, 2.0);
  const FaceLists lists = BuildFilterNeighbourhoods(cube, NeighbourhoodKind::Radius, radius, true);
  for (int f = 0; f < lists.Count(); ++f)
  {
    // The central face is appended by hand because RadiusFaces leaves it out. The order is
    // compared too, so both ways must list the faces they reach in the same sequence.
    std::vector<int> expected = RadiusFaces(cube, DenoiseMesh::FaceHandle(f), radius);
    expected.push_back(f);
    EXPECT_EQ(lists.List(f), expected) << "face " << f;
  }
}

TEST(FaceNeighbourhoods, LocalSchemeValueSelectsTheKind)
{
  EXPECT_EQ(NeighbourhoodKindFor(0), NeighbourhoodKind::Radius);
  EXPECT_EQ(NeighbourhoodKindFor(1), NeighbourhoodKind::VertexSharing);
  // A value other than 0 and 1, here 7, falls to the vertex-sharing kind.
  EXPECT_EQ(NeighbourhoodKindFor(7), NeighbourhoodKind::VertexSharing);
}
