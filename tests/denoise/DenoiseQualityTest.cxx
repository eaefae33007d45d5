#include "DenoiseTestMeshes.h"
#include "FaceQuantities.h"
#include "MD_Algorithm_4_Class.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace denoise_test;

namespace
{
struct EdgeAngles
{
  double smallest = 180.0; // smallest angle between the normals of two faces across a feature edge
  double mean = 0.0;
};

// Angles between the current normals of the face pairs that meet across the edges of the unit cube,
// leaving out the pairs within cornerZone of a cube corner (where three sides meet, the filtering
// rounds the corner triangles).
EdgeAngles FeatureEdgeAngles(DenoiseMesh &mesh, const VectorList &exactNormals, double cornerZone)
{
  const VectorList normals = ComputeFaceNormals(mesh);
  EdgeAngles angles;
  int count = 0;
  for (auto eh : mesh.edges())
  {
    const auto f0 = mesh.face_handle(mesh.halfedge_handle(eh, 0));
    const auto f1 = mesh.face_handle(mesh.halfedge_handle(eh, 1));
    if (!f0.is_valid() || !f1.is_valid() || exactNormals[f0.idx()] == exactNormals[f1.idx()])
    {
      continue;
    }
    const OpenMesh::Vec3d middle = 0.5 * (mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(eh, 0))) +
                                            mesh.point(mesh.from_vertex_handle(mesh.halfedge_handle(eh, 0))));
    bool nearCorner = false;
    for (int corner = 0; corner < 8; ++corner)
    {
      const OpenMesh::Vec3d c(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1);
      nearCorner = nearCorner || (middle - c).norm() < cornerZone;
    }
    if (nearCorner)
    {
      continue;
    }
    const double angle = AngleDegrees(normals[f0.idx()], normals[f1.idx()]);
    angles.smallest = std::min(angles.smallest, angle);
    angles.mean += angle;
    ++count;
  }
  angles.mean /= count;
  return angles;
}
} // namespace

// A finely triangulated cube with Gaussian noise of 0.2 x the mean edge length along the vertex normals,
// denoised with the default parameters: the face normals come much closer to the exact ones and the
// cube's edges stay sharp (away from the corners).
TEST(DenoiseQuality, NoisyCubeBecomesCleanAndKeepsItsEdges)
{
  struct Case
  {
    int denoiseType, localScheme;
  };
  const Case cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  VectorList exact;
  DenoiseMesh noisy = MakeCube(12, 1.0, &exact);
  AddNormalNoise(noisy, 0.2 * MeanEdgeLength(noisy));
  const double before = MeanAngularErrorDegrees(noisy, exact);
  const double cornerZone = 2.5 / 12.0; // two and a half cells
  const EdgeAngles edgesBefore = FeatureEdgeAngles(noisy, exact, cornerZone);
  for (const Case &c : cases)
  {
    DenoisingParameters parameters; // defaults: 40 normal and 60 vertex iterations
    parameters.denoiseType = c.denoiseType;
    parameters.localScheme = c.localScheme;
    MD_Algorithm_4_Class algorithm(nullptr);
    DenoiseMesh result = algorithm.Denoise(noisy, parameters);
    const double after = MeanAngularErrorDegrees(result, exact);
    const EdgeAngles edges = FeatureEdgeAngles(result, exact, cornerZone);
    std::printf("denoiseType %d localScheme %d: mean normal error %.2f -> %.2f degrees; feature edges: smallest "
                "angle %.1f -> %.1f, mean %.1f -> %.1f degrees (%zu faces)\n",
      c.denoiseType, c.localScheme, before, after, edgesBefore.smallest, edges.smallest, edgesBefore.mean, edges.mean,
      result.n_faces());
    EXPECT_LT(after, before / 4.0) << c.denoiseType << ", " << c.localScheme;
    EXPECT_GT(edges.smallest, 60.0) << c.denoiseType << ", " << c.localScheme;
    EXPECT_GT(edges.mean, 85.0) << c.denoiseType << ", " << c.localScheme;
  }
}
