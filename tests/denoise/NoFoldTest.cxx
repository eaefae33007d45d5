// The denoising never folds its surface: with either scheme, either neighbourhood kind and small, default and
// large radii, and with the quadric fit, no face ends up inverted against the input and the output crosses itself
// nowhere.
#include "DenoiseTestMeshes.h"
#include "GlobalNormalFiltering.h"
#include "LocalNormalFiltering.h"
#include "MD_Algorithm_4_Class.h"
#include "MeshChecks.h"

#include <gtest/gtest.h>

using namespace denoise_test;

namespace
{
long long CrossingPairs(const DenoiseMesh &mesh)
{
  std::vector<std::array<double, 3>> points;
  for (auto vh : mesh.vertices())
  {
    const OpenMesh::Vec3d p = mesh.point(vh);
    points.push_back({p[0], p[1], p[2]});
  }
  std::vector<std::array<long long, 3>> triangles;
  for (auto fh : mesh.faces())
  {
    std::array<long long, 3> t{};
    int k = 0;
    for (auto vh : mesh.fv_range(fh))
    {
      t[k++] = vh.idx();
    }
    triangles.push_back(t);
  }
  return SelfIntersectingPairs(points, triangles);
}

// Faces whose normal turned by 90 degrees or more from `before` to `after`.
int InvertedFaces(const DenoiseMesh &before, const DenoiseMesh &after)
{
  int inverted = 0;
  for (auto fh : before.faces())
  {
    std::vector<OpenMesh::Vec3d> a, b;
    for (auto vh : before.fv_range(fh))
    {
      a.push_back(before.point(vh));
      b.push_back(after.point(vh));
    }
    inverted += !(OpenMesh::dot(OpenMesh::cross(a[1] - a[0], a[2] - a[0]), OpenMesh::cross(b[1] - b[0], b[2] - b[0])) > 0);
  }
  return inverted;
}
} // namespace

TEST(NoFold, NeitherSchemeFoldsAStronglyNoisySurface)
{
  // Noise of a third of an edge along the normals of a finely sampled cube: the plain vertex update (moves
  // never reduced) inverts faces of this surface or makes it cross itself with six of the eight settings below.
  DenoiseMesh input = MakeCube(8, 2.0);
  AddNormalNoise(input, 0.33 * MeanEdgeLength(input), 7);
  ASSERT_EQ(CrossingPairs(input), 0);

  const struct
  {
    int denoiseType, localScheme;
    double radius;
  } settings[] = {{0, 0, 3.0}, {0, 1, 3.0}, {1, 0, 3.0}, {1, 1, 3.0}, {0, 0, 1.0}, {0, 0, 6.0}, {1, 0, 1.0},
                  {1, 0, 6.0}};
  for (const auto &s : settings)
  {
    SCOPED_TRACE(testing::Message() << "denoiseType " << s.denoiseType << ", localScheme " << s.localScheme
                                    << ", radius " << s.radius);
    DenoiseMesh mesh = input;
    VectorList normals;
    DenoisingParameters p;  // the defaults, with the scheme and radius of the case
    p.localScheme = s.localScheme;
    p.radius = s.radius;
    if (s.denoiseType == 0)
    {
      LocalNormalFiltering(mesh, normals, p);
    }
    else
    {
      GlobalNormalFiltering(mesh, normals, p);
    }
    EXPECT_EQ(InvertedFaces(input, mesh), 0);
    EXPECT_EQ(CrossingPairs(mesh), 0);
  }
}

// The quadric fit without the bound, with the default tolerance and with one that takes every fit, however far:
// on the strongly noisy cube no face turns over and the surface crosses itself nowhere.
TEST(NoFold, TheQuadricFitTurnsNoFaceOver)
{
  DenoiseMesh input = MakeCube(8, 2.0);
  AddNormalNoise(input, 0.33 * MeanEdgeLength(input), 7);
  for (double tolerance : {2.0, 1e4})
  {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    DenoisingParameters p;
    p.displacementBound = 0.0;
    p.quadricFit = tolerance;
    MD_Algorithm_4_Class algorithm(nullptr);
    const DenoiseMesh mesh = algorithm.Denoise(input, p);
    EXPECT_NE(Points(mesh), Points(input));
    EXPECT_EQ(InvertedFaces(input, mesh), 0);
    EXPECT_EQ(CrossingPairs(mesh), 0);
  }
}
