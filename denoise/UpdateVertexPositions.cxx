#include "UpdateVertexPositions.h"

#include "DenoiseTopology.h"
#include "FaceQuantities.h"
#include "ParallelFor.h"

#include <cmath>
#include <utility>

void UpdateVertexPositions(DenoiseMesh &mesh, const VectorList &filteredNormals, int iterations)
{
  if (iterations < 1)
  {
    return;
  }
  const DenoiseTopology topology(mesh);
  UpdateVertexPositions(mesh, topology, filteredNormals, iterations);
}

void UpdateVertexPositions(DenoiseMesh &mesh, const DenoiseTopology &topology, const VectorList &filteredNormals,
  int iterations)
{
  if (iterations < 1)
  {
    return;
  }
  const int numberOfVertices = topology.NumberOfVertices();

  // 1. Work on flat copies of the positions.
  VectorList points(numberOfVertices);
  for (int v = 0; v < numberOfVertices; ++v)
  {
    points[v] = mesh.point(DenoiseMesh::VertexHandle(v));
  }
  VectorList newPoints(numberOfVertices);
  VectorList centroids;
  const int *offsets = topology.VertexFaceOffsets.data();
  const int *faces = topology.VertexFaces.data();

  for (int iteration = 0; iteration < iterations; ++iteration)
  {
    // 2. Centroids from the positions of the previous iteration.
    ComputeFaceCentroids(topology, points, centroids);

    // 3. Mean pull of the faces around each vertex, into the new-position buffer.
    ParallelFor(numberOfVertices, [&](int begin, int end) {
      for (int v = begin; v < end; ++v)
      {
        const OpenMesh::Vec3d &x = points[v];
        OpenMesh::Vec3d sum(0.0, 0.0, 0.0);
        const int count = offsets[v + 1] - offsets[v];
        for (int k = offsets[v]; k < offsets[v + 1]; ++k)
        {
          const int f = faces[k];
          const OpenMesh::Vec3d &n = filteredNormals[f];
          sum += n * OpenMesh::dot(n, centroids[f] - x);
        }
        newPoints[v] = x;
        if (count > 0)
        {
          const OpenMesh::Vec3d moved = x + sum / static_cast<double>(count);
          if (std::isfinite(moved[0]) && std::isfinite(moved[1]) && std::isfinite(moved[2]))
          {
            newPoints[v] = moved;
          }
        }
      }
    });

    // 4. All vertices move together.
    std::swap(points, newPoints);
  }

  for (int v = 0; v < numberOfVertices; ++v)
  {
    mesh.set_point(DenoiseMesh::VertexHandle(v), points[v]);
  }
}
