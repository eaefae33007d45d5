#include "DenoiseTestMeshes.h"
#include "FaceQuantities.h"
#include "MD_Algorithm_4_Class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace denoise_test;

namespace
{
struct EdgeAngles
{
  double median = 0.0;        // angle between the normals of two faces across a feature edge
  double fractionAbove60 = 0; // share of those pairs whose normals are more than 60 degrees apart
};

// Angles between the current normals of the face pairs that meet across the shape's feature edges,
// leaving out the pairs within cornerZone of a corner (where three sides meet, the filtering rounds
// the corner triangles).
EdgeAngles FeatureEdgeAngles(DenoiseMesh &mesh, const VectorList &exactNormals, const VectorList &corners,
  double cornerZone)
{
  const VectorList normals = ComputeFaceNormals(mesh);
  std::vector<double> all;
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
    for (const OpenMesh::Vec3d &c : corners)
    {
      nearCorner = nearCorner || (middle - c).norm() < cornerZone;
    }
    if (nearCorner)
    {
      continue;
    }
    const double angle = AngleDegrees(normals[f0.idx()], normals[f1.idx()]);
    all.push_back(angle);
  }
  EdgeAngles angles;
  std::sort(all.begin(), all.end());
  angles.median = all[all.size() / 2];
  angles.fractionAbove60 = static_cast<double>(all.end() - std::upper_bound(all.begin(), all.end(), 60.0)) / all.size();
  return angles;
}
} // namespace

// Finely triangulated shapes with sharp edges (a cube, and a stepped block with a concave edge) with
// Gaussian noise of 0.2 x the mean edge length along the vertex normals, denoised by the guided filter with the
// default parameters and with the holds on the input off: the face normals come much closer to the exact ones and the
// edges stay sharp (away from the corners).
TEST(DenoiseQuality, NoisyShapesBecomeCleanAndKeepTheirEdges)
{
  struct Shape
  {
    const char *name;
    std::vector<std::array<int, 3>> voxels;
    int cellsPerUnit;
  };
  const Shape shapes[] = {
    {"cube", {{0, 0, 0}}, 12},
    {"stepped block", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, 8},
  };
  struct Scheme
  {
    int denoiseType, localScheme;
  };
  const Scheme schemes[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  // The plain guided filter (holds on the input off) and the defaults, whose bound on each vertex's move keeps the
  // largest noise offsets partly in place: a smaller gain in the normals, edges as sharp.
  struct Holds
  {
    const char *name;
    bool off;
    double normalGain; // at least this factor less mean normal error
  };
  const Holds holdsCases[] = {{"holds off", true, 4.0}, {"default holds", false, 3.0}};
  for (const Shape &shape : shapes)
  {
    VectorList exact;
    DenoiseMesh noisy = MakeVoxelSurface(shape.voxels, shape.cellsPerUnit, &exact);
    const VectorList corners = CornerPoints(noisy, exact);
    const double cornerZone = 2.5 / shape.cellsPerUnit; // two and a half cells
    AddNormalNoise(noisy, 0.2 * MeanEdgeLength(noisy));
    const double before = MeanAngularErrorDegrees(noisy, exact);
    const EdgeAngles edgesBefore = FeatureEdgeAngles(noisy, exact, corners, cornerZone);
    for (const Holds &holds : holdsCases)
    for (const Scheme &c : schemes)
    {
      DenoisingParameters parameters; // defaults: 40 normal and 60 vertex iterations
      parameters.quadricFit = 0.0;    // the guided filter
      parameters.denoiseType = c.denoiseType;
      parameters.localScheme = c.localScheme;
      if (holds.off)
      {
        parameters.fidelity = 0.0;
        parameters.displacementBound = 0.0;
      }
      MD_Algorithm_4_Class algorithm(nullptr);
      DenoiseMesh result = algorithm.Denoise(noisy, parameters);
      const double after = MeanAngularErrorDegrees(result, exact);
      const EdgeAngles edges = FeatureEdgeAngles(result, exact, corners, cornerZone);
      std::printf("%s, %s, denoiseType %d localScheme %d: mean normal error %.2f -> %.2f degrees; feature edges: "
                  "median angle %.1f -> %.1f degrees, pairs above 60 degrees %.0f%% -> %.0f%% (%zu faces)\n",
        shape.name, holds.name, c.denoiseType, c.localScheme, before, after, edgesBefore.median, edges.median,
        100 * edgesBefore.fractionAbove60, 100 * edges.fractionAbove60, result.n_faces());
      const std::string which =
        std::string(shape.name) + ", " + holds.name + ": " + std::to_string(c.denoiseType) + ", " +
        std::to_string(c.localScheme);
      EXPECT_LT(after, before / holds.normalGain) << which;
      EXPECT_GT(edges.median, 85.0) << which;
      EXPECT_GT(edges.fractionAbove60, 0.9) << which;
    }
  }
}
