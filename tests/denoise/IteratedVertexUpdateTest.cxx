#include "DenoiseTestMeshes.h"
#include "DenoiseTopology.h"
#include "FaceQuantities.h"
#include "IteratedVertexUpdate.h"
#include "ParallelFor.h"
#include "UpdateVertexPositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace denoise_test;

namespace
{
// Face normals turned away from the mesh's own by random tilts of about `tilt` radians (a stand-in for filtered
// normals that pull the vertices somewhere), one set per update.
VectorList TiltedNormals(DenoiseMesh &mesh, double tilt, unsigned seed)
{
  VectorList normals = ComputeFaceNormals(mesh);
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, tilt);
  for (OpenMesh::Vec3d &n : normals)
  {
    n += OpenMesh::Vec3d(gauss(random), gauss(random), gauss(random));
    n.normalize();
  }
  return normals;
}

struct Hold
{
  const char *name;
  double fidelity;
  bool bounded;
  double bound; // in mean edge lengths
};

const Hold holds[] = {
  {"no hold", 0.0, false, 0.0},
  {"fidelity", 0.5, false, 0.0},
  {"bound", 0.0, true, 0.05},
  {"both", 0.3, true, 0.02},
};

struct Case
{
  const char *name;
  DenoiseMesh mesh;
  double tilt;
};

// Meshes whose vertices have different numbers of faces (a cube's corners and sides, a plane's boundary, a lone
// triangle, a vertex without faces), with mild pulls and with pulls strong enough to fold faces.
std::vector<Case> Cases()
{
  std::vector<Case> cases;
  cases.push_back({"cube", MakeCube(6, 2.0), 0.1});
  cases.push_back({"plane", MakePlane(9, 1.0), 0.1});
  AddLoneTriangle(cases.back().mesh, {20, 20, 20});
  cases.back().mesh.add_vertex(OpenMesh::Vec3d(-5, 3, 1));
  cases.push_back({"sphere, pulls in any direction", MakeSphere(6, 3.0), 5.0});
  for (Case &c : cases)
  {
    AddNormalNoise(c.mesh, 0.2 * MeanEdgeLength(c.mesh));
  }
  return cases;
}

// Three updates of `iterations` iterations towards three sets of normals, by UpdateVertexPositions (the
// definition, with the input's faces and the anchor) and by IteratedVertexUpdate.
void RunBoth(DenoiseMesh &mesh, const Hold &hold, double tilt, int iterations, VectorList &definition,
  VectorList &iterated, bool testEveryFace = false)
{
  const DenoiseTopology topology(mesh);
  const VectorList input = Points(mesh);
  const VectorList inputFaces = FaceAreaVectors(topology, input);
  VertexAnchor anchor;
  anchor.inputPoints = &input;
  anchor.fidelity = hold.fidelity;
  anchor.bounded = hold.bounded;
  anchor.bound = hold.bound * MeanEdgeLength(mesh);
  IteratedVertexUpdate update(topology, input, &anchor);
  update.SetTestEveryFace(testEveryFace);
  definition = input;
  for (unsigned round = 0; round < 3; ++round)
  {
    const VectorList normals = TiltedNormals(mesh, tilt, 7 + round);
    UpdateVertexPositions(definition, topology, normals, iterations, &inputFaces, &anchor);
    update.Update(normals, iterations);
  }
  update.Positions(iterated);
}

double LargestDistance(const VectorList &a, const VectorList &b)
{
  double largest = 0.0;
  for (size_t v = 0; v < a.size(); ++v)
  {
    largest = std::max(largest, (a[v] - b[v]).norm());
  }
  return largest;
}

int FoldedAgainst(const DenoiseMesh &mesh, const VectorList &before, const VectorList &after)
{
  const DenoiseTopology topology(mesh);
  const VectorList a = FaceAreaVectors(topology, before), b = FaceAreaVectors(topology, after);
  int folded = 0;
  for (size_t f = 0; f < a.size(); ++f)
  {
    folded += !(OpenMesh::dot(a[f], b[f]) > 0.1 * a[f].sqrnorm());
  }
  return folded;
}

// Iterations of the plain update (no fold check, no hold): every vertex moves by the mean of n (n . (c - x)) over
// its faces.
VectorList PlainUpdate(const DenoiseMesh &mesh, const VectorList &normals, int iterations)
{
  const DenoiseTopology topology(mesh);
  VectorList points = Points(mesh);
  for (int iteration = 0; iteration < iterations; ++iteration)
  {
    VectorList centroids;
    ComputeFaceCentroids(topology, points, centroids);
    VectorList next = points;
    for (int v = 0; v < topology.NumberOfVertices(); ++v)
    {
      OpenMesh::Vec3d sum(0, 0, 0);
      const int count = topology.VertexFaceOffsets[v + 1] - topology.VertexFaceOffsets[v];
      for (int k = topology.VertexFaceOffsets[v]; k < topology.VertexFaceOffsets[v + 1]; ++k)
      {
        const int f = topology.VertexFaces[k];
        sum += normals[f] * OpenMesh::dot(normals[f], centroids[f] - points[v]);
      }
      if (count > 0)
      {
        next[v] = points[v] + sum / count;
      }
    }
    points = next;
  }
  return points;
}

struct ThreadCountGuard
{
  ~ThreadCountGuard() { SetDenoiseThreadCount(0); }
};
} // namespace

// The update on displacements, with the fold test only where vertices moved far, gives the definition's positions up
// to rounding, with every hold, where nothing folds and where the fold check reduces moves; and it folds nothing
// against the input where the plain update would.
TEST(IteratedVertexUpdate, GivesTheDefinitionsPositionsUpToRounding)
{
  for (const Hold &hold : holds)
  {
    for (Case &c : Cases())
    {
      VectorList definition, iterated;
      RunBoth(c.mesh, hold, c.tilt, 10, definition, iterated);
      const double scale = MeanEdgeLength(c.mesh);
      EXPECT_LT(LargestDistance(definition, iterated), 1e-12 * scale) << c.name << ", " << hold.name;
      EXPECT_GT(LargestDistance(Points(c.mesh), iterated), 1e-3 * scale) << c.name << ", " << hold.name;
      EXPECT_EQ(FoldedAgainst(c.mesh, Points(c.mesh), iterated), 0) << c.name << ", " << hold.name;
      // A vertex without faces stays where it was, exactly.
      if (c.mesh.n_vertices() > 0 && std::string(c.name) == "plane")
      {
        EXPECT_EQ(iterated.back(), Points(c.mesh).back());
      }
    }
  }
}

// The strong pulls fold faces without the fold check (so that the check acts), and testing only the faces of vertices
// that moved beyond their safe distance gives the positions of testing every face in every iteration, bit for bit.
TEST(IteratedVertexUpdate, TestingOnlyFacesThatCanFoldGivesThePositionsOfTestingEveryFace)
{
  Case strong = std::move(Cases()[2]);
  const VectorList unchecked = PlainUpdate(strong.mesh, TiltedNormals(strong.mesh, strong.tilt, 7), 10);
  ASSERT_GT(FoldedAgainst(strong.mesh, Points(strong.mesh), unchecked), 0);
  for (const Hold &hold : holds)
  {
    VectorList definition, some, every;
    RunBoth(strong.mesh, hold, strong.tilt, 10, definition, some, false);
    RunBoth(strong.mesh, hold, strong.tilt, 10, definition, every, true);
    EXPECT_EQ(some, every) << hold.name;
  }
}

// One, two and three denoising threads give the same positions, bit for bit, and those of the definition (the smaller
// sphere has enough faces for the face loops to be split, the larger one, of 16002 vertices, enough vertices for the
// moves to be taken in many blocks over the threads, its last group of four vertices padded).
TEST(IteratedVertexUpdate, AnyNumberOfThreadsGivesTheSamePositions)
{
  ThreadCountGuard guard;
  for (int subdivisions : {16, 40})
  {
    DenoiseMesh sphere = MakeSphere(subdivisions, 3.0);
    AddNormalNoise(sphere, 0.3 * MeanEdgeLength(sphere));
    for (const Hold &hold : holds)
    {
      VectorList results[3], definition;
      for (int threads = 1; threads <= 3; ++threads)
      {
        SetDenoiseThreadCount(threads);
        RunBoth(sphere, hold, 0.5, 6, definition, results[threads - 1]);
      }
      EXPECT_LT(LargestDistance(definition, results[0]), 1e-12 * MeanEdgeLength(sphere))
        << subdivisions << " subdivisions, " << hold.name;
      EXPECT_EQ(results[1], results[0]) << subdivisions << " subdivisions, " << hold.name << ", 2 threads";
      EXPECT_EQ(results[2], results[0]) << subdivisions << " subdivisions, " << hold.name << ", 3 threads";
    }
  }
}
