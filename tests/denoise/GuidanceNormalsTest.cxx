/*
 * Checks how guidance normals are picked on small meshes built in code. A patch of faces gets a
 * consistency value and a mean normal from the face areas and normals, and a face then takes the
 * mean normal of the candidate patch with the smallest consistency. Some tests compare with values
 * worked out by hand, others recompute the result by brute force. The patches depend on the mesh's
 * connectivity and the areas and normals on its points, so a mesh gets its final shape before
 * these are computed.
 */
#include "DenoiseTestMeshes.h"
#include "FaceNeighbourhoods.h"
#include "FaceQuantities.h"
#include "GuidanceNormals.h"
#include "PatchEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace denoise_test;

namespace
{
struct PatchData
{
  // Entry f serves twice: as the members of face f's patch, and as the faces whose patches compete
  // to give f its guidance.
  FaceLists patches;
  std::vector<double> areas;
  VectorList normals;
  std::vector<PatchRecord> records;
  VectorList guidance;
};

PatchData Evaluate(DenoiseMesh &mesh)
{
  PatchData data;
  data.patches = BuildGuidancePatches(mesh);
  data.areas = ComputeFaceAreas(mesh);
  data.normals = ComputeFaceNormals(mesh);
  data.records = EvaluatePatches(mesh, data.patches, data.areas, data.normals);
  // This overload takes the areas and normals instead of data.records, so the two results are
  // obtained by separate calls.
  data.guidance = SelectGuidanceNormals(mesh, data.patches, data.areas, data.normals);
  return data;
}

// A roof: two planes meeting along the line x = cells / 2 with the given slope on each side.
DenoiseMesh MakeRoof(int cells, double slope)
{
  DenoiseMesh mesh = MakePlane(cells, 1.0);
  for (auto vh : mesh.vertices())
  {
    OpenMesh::Vec3d p = mesh.point(vh);
    // Height falls linearly from the ridge: with 10 cells and slope 0.8 it is 4 at x = 5 and 0 at
    // x = 0 and x = 10. An even cell count puts a row of vertices on the ridge; an odd one would
    // leave a flat strip there.
    p[2] = slope * (cells / 2.0 - std::abs(p[0] - cells / 2.0));
    mesh.set_point(vh, p);
  }
  return mesh;
}
} // namespace

TEST(GuidanceNormals, FlatPlaneHasZeroConsistencyAndThePlaneNormalAsGuidance)
{
  DenoiseMesh plane = MakePlane(6, 0.5);
  const PatchData data = Evaluate(plane);
  for (int f = 0; f < data.patches.Count(); ++f)
  {
    // Equal normals make the numerator exactly 0, so no tolerance is needed.
    EXPECT_EQ(data.records[f].consistency, 0.0) << "face " << f;
    EXPECT_EQ(data.guidance[f], OpenMesh::Vec3d(0, 0, 1)) << "face " << f;
  }
}

TEST(GuidanceNormals, LoneFaceHasConsistencyOneBillionAndKeepsItsOwnPatch)
{
  DenoiseMesh mesh = MakePlane(3, 1.0);
  const int lone = AddLoneTriangle(mesh, {50, 50, 50});
  const PatchData data = Evaluate(mesh);
  // A patch of one face has no face pairs and no inner edges, so both maxima keep their start
  // value -1 and the sum stays 0: (-1)(-1) / (0 + 1e-9) = 1e9. That is above the selection's start
  // of 1e8, so the only candidate stays chosen by default.
  EXPECT_DOUBLE_EQ(data.records[lone].consistency, 1e9);
  EXPECT_NEAR((data.guidance[lone] - data.normals[lone]).norm(), 0.0, 1e-15);
  // Relies on the lone triangle having been added after the plane's faces.
  for (int f = 0; f < lone; ++f)
  {
    EXPECT_EQ(data.guidance[f], OpenMesh::Vec3d(0, 0, 1));
  }
}

TEST(GuidanceNormals, TwoFacesAcrossAFoldGiveTheFormulaValues)
{
  // Two triangles sharing an edge, folded by 90 degrees; every patch holds both faces.
  DenoiseMesh fold = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}}, {{0, 1, 2}, {0, 3, 1}});
  const PatchData data = Evaluate(fold);
  const double jump = (data.normals[0] - data.normals[1]).norm();
  EXPECT_NEAR(jump, std::sqrt(2.0), 1e-15);
  // The areas are 0.5 and 1, so the mean tilts towards the second face, about (0, 0.894, 0.447);
  // an unweighted mean would not match.
  OpenMesh::Vec3d mean = data.areas[0] * data.normals[0] + data.areas[1] * data.normals[1];
  mean /= mean.norm();
  for (int f = 0; f < 2; ++f)
  {
    // With one face pair and one inner edge, the largest difference, the largest jump and the sum
    // of jumps are all the same number.
    EXPECT_DOUBLE_EQ(data.records[f].consistency, jump * jump / (jump + 1e-9));
    EXPECT_NEAR((data.records[f].meanNormal - mean).norm(), 0.0, 1e-15);
  }
}

// Patches of every size from one face up (odd and even member counts), with noisy normals, a NaN normal and
// repeated normals: Phi enters the consistency bit for bit as the plain pairwise definition gives it.
TEST(GuidanceNormals, PhiIsTheLargestPairwiseDifferenceForEveryPatchSize)
{
  DenoiseMesh sphere = MakeSphere(2, 1.0);
  AddNormalNoise(sphere, 0.05);
  const std::vector<double> areas = ComputeFaceAreas(sphere);
  VectorList normals = ComputeFaceNormals(sphere);
  normals[5] = OpenMesh::Vec3d(std::nan(""), 0.0, 0.0);
  normals[9] = normals[8];
  const FaceLists all = BuildGuidancePatches(sphere);
  FaceLists patches; // prefixes of the patches, 1 .. all members
  for (int f = 0; f < all.Count(); ++f)
  {
    const std::vector<int> members = all.List(f);
    // The prefix length cycles with f and never exceeds the list: for 13 members, f = 20 gives 1 +
    // 7 = 8 faces.
    patches.Append(members.data(), members.data() + 1 + f % static_cast<int>(members.size()));
  }
  const std::vector<PatchRecord> records = EvaluatePatches(sphere, patches, areas, normals);
  const FaceLists innerEdgeFaces = BuildPatchInnerEdgeFaces(sphere, patches);
  for (int a = 0; a < patches.Count(); ++a)
  {
    double largest = -1.0;
    for (const int *k = patches.Begin(a); k != patches.End(a); ++k)
    {
      for (const int *l = k + 1; l != patches.End(a); ++l)
      {
        // The argument order matters: std::max returns its first argument when the second is NaN,
        // so pairs with the NaN normal are passed over. Squared lengths are compared and the root
        // is taken once at the end.
        largest = std::max(largest, (normals[*k] - normals[*l]).sqrnorm());
      }
    }
    const double phi = largest >= 0.0 ? std::sqrt(largest) : -1.0;
    double rMax = -1.0, rSum = 0.0;
    for (const int *e = innerEdgeFaces.Begin(a); e != innerEdgeFaces.End(a); e += 2)
    {
      const double jump = (normals[e[0]] - normals[e[1]]).norm();
      rMax = std::max(rMax, jump);
      // Unlike the maximum, the sum does take up a NaN, so a patch with the NaN face on an inner
      // edge expects a NaN consistency.
      rSum += jump;
    }
    const double expected = phi * rMax / (rSum + 1e-9);
    // NaN compares unequal even to itself, so it needs its own check.
    if (std::isnan(expected))
    {
      EXPECT_TRUE(std::isnan(records[a].consistency)) << "patch " << a;
    }
    else
    {
      EXPECT_EQ(records[a].consistency, expected) << "patch " << a << " of " << patches.Size(a) << " faces";
    }
  }
}

TEST(GuidanceNormals, PatchInnerEdgesListEachEdgeInsideThePatchOnce)
{
  DenoiseMesh cube = MakeCube(3, 1.0);
  const FaceLists patches = BuildGuidancePatches(cube);
  for (int f = 0; f < patches.Count(); ++f)
  {
    const std::vector<int> patch = patches.List(f);
    const std::set<int> members(patch.begin(), patch.end());
    std::set<int> expected;
    for (auto eh : cube.edges())
    {
      const auto f0 = cube.face_handle(cube.halfedge_handle(eh, 0));
      const auto f1 = cube.face_handle(cube.halfedge_handle(eh, 1));
      if (f0.is_valid() && f1.is_valid() && members.count(f0.idx()) && members.count(f1.idx()))
      {
        expected.insert(eh.idx());
      }
    }
    const std::vector<int> edges = PatchInnerEdges(cube, patch);
    // The size check catches an edge listed twice, which the set comparison below would hide.
    EXPECT_EQ(edges.size(), expected.size());
    EXPECT_EQ(std::set<int>(edges.begin(), edges.end()), expected);
  }
}

TEST(GuidanceNormals, SelectionStartsAtOneHundredMillionAndNeedsAStrictlySmallerValue)
{
  // Face 0's candidates are faces 1, 2, 0 in this order; only the consistency values matter.
  struct Case
  {
    double h1, h2, h0;
    int chosen;
  };
  const Case cases[] = {
    {5e8, 3.0, 3.0, 2},   // the first value below 1e8 wins; an equal later one does not replace it
    {2e8, 1.5e8, 1e9, 1}, // nothing below 1e8: the first candidate stays chosen
    {1e8, 1e8, 1e8, 1},   // 1e8 itself is not below the start
    {0.5, 0.25, 0.0, 0},  // the smallest wins
    {-3.0, 0.0, 1.0, 1},  // negative values are smaller still
  };
  FaceLists patches;
  patches.Append(std::vector<int>{1, 2, 0});
  // Faces 1 and 2 need lists of their own so that the patches match the three records.
  patches.Append(std::vector<int>{1});
  patches.Append(std::vector<int>{2});
  for (const Case &c : cases)
  {
    std::vector<PatchRecord> records(3);
    // The cases give the values in candidate order; here they are put in face order to index the
    // records.
    const double values[3] = {c.h0, c.h1, c.h2};
    for (int k = 0; k < 3; ++k)
    {
      records[k].consistency = values[k];
      // The x coordinate carries the record's index, so the guidance shows which candidate won.
      records[k].meanNormal = OpenMesh::Vec3d(k, 0, 0);
    }
    VectorList guidance;
    SelectGuidanceNormals(patches, records, guidance);
    EXPECT_EQ(guidance[0], OpenMesh::Vec3d(c.chosen, 0, 0)) << c.h1 << " " << c.h2 << " " << c.h0;
  }
}

TEST(GuidanceNormals, GuidanceKeepsTheTwoSidesOfACreaseApart)
{
  DenoiseMesh roof = MakeRoof(10, 0.8);
  const PatchData data = Evaluate(roof);
  const OpenMesh::Vec3d left = OpenMesh::Vec3d(-0.8, 0, 1).normalized();
  const OpenMesh::Vec3d right = OpenMesh::Vec3d(0.8, 0, 1).normalized();
  const VectorList centroids = ComputeFaceCentroids(roof);
  for (int f = 0; f < data.patches.Count(); ++f)
  {
    // The ridge at x = 5 runs along mesh edges, so no face straddles it and the centroid decides
    // the side. A patch within one side has nearly zero consistency and so beats one that reaches
    // across.
    const OpenMesh::Vec3d &side = centroids[f][0] < 5.0 ? left : right;
    EXPECT_NEAR((data.guidance[f] - side).norm(), 0.0, 1e-9) << "face " << f;
  }
}

// The patch records from shared per-vertex and per-edge terms are EvaluatePatches' records bit for bit, on meshes
// with boundaries, a lone triangle, faces of different valences, noisy normals, a NaN normal and repeated normals.
TEST(GuidanceNormals, PatchEvaluatorGivesTheRecordsOfEvaluatePatchesBitForBit)
{
  struct Case
  {
    const char *name;
    DenoiseMesh mesh;
  };
  std::vector<Case> cases;
  cases.push_back({"sphere", MakeSphere(3, 1.0)});
  cases.push_back({"cube", MakeCube(3, 1.0)});
  cases.push_back({"plane and lone triangle", MakePlane(5, 1.0)});
  AddLoneTriangle(cases.back().mesh, {30, 30, 30});
  cases.push_back({"horseshoe", MakeHorseshoe(4)});
  for (Case &c : cases)
  {
    AddNormalNoise(c.mesh, 0.05);
    const std::vector<double> areas = ComputeFaceAreas(c.mesh);
    VectorList normals = ComputeFaceNormals(c.mesh);
    normals[3] = OpenMesh::Vec3d(0.0, std::nan(""), 0.0);
    normals[7] = normals[6];
    const FaceLists patches = BuildGuidancePatches(c.mesh);
    const std::vector<PatchRecord> expected = EvaluatePatches(c.mesh, patches, areas, normals);
    std::vector<PatchRecord> records;
    PatchEvaluator(c.mesh, patches).Evaluate(areas, normals, records);
    // Stops the test on a size mismatch, since the loop below indexes both vectors.
    ASSERT_EQ(records.size(), expected.size()) << c.name;
    for (size_t f = 0; f < records.size(); ++f)
    {
      const bool bothNaN = std::isnan(records[f].consistency) && std::isnan(expected[f].consistency);
      EXPECT_TRUE(bothNaN || records[f].consistency == expected[f].consistency) << c.name << ", face " << f;
      // There is no NaN allowance here: a NaN in the mean normal would fail even if both sides had
      // it.
      EXPECT_EQ(records[f].meanNormal, expected[f].meanNormal) << c.name << ", face " << f;
    }
  }
}
