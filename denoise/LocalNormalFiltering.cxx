#include "LocalNormalFiltering.h"

#include "ConsoleLog.h"
#include "FaceQuantities.h"
#include "GuidedFilteringState.h"
#include "ParallelFor.h"
#include "IteratedVertexUpdate.h"

#include <cmath>

void LocalNormalFiltering(DenoiseMesh &mesh, VectorList &result, const DenoisingParameters &parameters)
{
  const int localScheme = parameters.localScheme;
  const bool centralFace = parameters.centralFace;
  const double radius = parameters.radius, sigmaS = parameters.sigmaS, sigmaR = parameters.sigmaR;
  const int normalIterations = parameters.normalIterations, vertexIterations = parameters.vertexIterations;
  // Neighbourhoods and patches once; the result starts as the input normals.
  GuidedFilteringState state(mesh, localScheme, centralFace, radius);
  result = ComputeFaceNormals(mesh);
  // The input positions that the vertex updates hold on to (none with both holds off).
  const VertexAnchor *anchor = state.HoldInput(mesh, parameters.fidelity, parameters.displacementBound);

  // The positions, one per vertex, for the whole run; the mesh gets them back at the end.
  VectorList points(state.Topology.NumberOfVertices());
  for (int v = 0; v < static_cast<int>(points.size()); ++v)
  {
    points[v] = mesh.point(DenoiseMesh::VertexHandle(v));
  }

  // The vertex updates, which never fold a face against the input's faces either.
  IteratedVertexUpdate vertexUpdate(state.Topology, points, anchor);
  for (int iteration = 0; iteration < normalIterations; ++iteration)
  {
    ReportProgress("Denoising", static_cast<double>(iteration) / normalIterations,
                   "normal filtering " + std::to_string(iteration + 1) + " of " + std::to_string(normalIterations));
    // Current face data, guidance and weights.
    state.BeginIteration(points, sigmaS);
    state.PrepareWeights(sigmaR);

    // Joint bilateral filtering of the current normals; each face writes only its own slot.
    state.FilterNormals(result);

    // Vertices follow the filtered normals.
    if (vertexIterations >= 1)
    {
      vertexUpdate.Update(result, vertexIterations);
      vertexUpdate.Positions(points);
    }
  }
  if (normalIterations >= 1)
  {
    // The mesh as the iterations leave it: the last positions, and the face normals of the last iteration's start.
    for (int v = 0; v < static_cast<int>(points.size()); ++v)
    {
      mesh.set_point(DenoiseMesh::VertexHandle(v), points[v]);
    }
    StoreFaceNormals(mesh, state.Normals);
  }
}
