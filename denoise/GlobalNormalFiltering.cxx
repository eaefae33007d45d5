#include "GlobalNormalFiltering.h"

#include "FaceQuantities.h"
#include "GuidedFilteringState.h"
#include "ParallelFor.h"
#include "IteratedVertexUpdate.h"

#include <cmath>
#include <iostream>

#include "ConsoleLog.h"

void GlobalNormalFiltering(DenoiseMesh &mesh, VectorList &result, const DenoisingParameters &parameters,
  GlobalSolver solver)
{
  const int localScheme = parameters.localScheme;
  const bool centralFace = parameters.centralFace;
  const double radius = parameters.radius, sigmaS = parameters.sigmaS, sigmaR = parameters.sigmaR;
  const double smoothness = parameters.smoothness;
  const int normalIterations = parameters.normalIterations, vertexIterations = parameters.vertexIterations;
  // Neighbourhoods, patches and the system's patterns once; the result starts as the input normals.
  GuidedFilteringState state(mesh, localScheme, centralFace, radius);
  result = ComputeFaceNormals(mesh);
  // The input positions that the vertex updates hold on to (none with both holds off).
  const VertexAnchor *anchor = state.HoldInput(mesh, parameters.fidelity, parameters.displacementBound);
  if (normalIterations < 1)
  {
    return;
  }
  NormalSystem system(state.Neighbourhoods, smoothness, solver);
  const int numberOfFaces = state.NumberOfFaces();
  int failedIterations = 0;
  VectorList solution;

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
    // Current face data, guidance and weights; the weights into B.
    state.BeginIteration(points, sigmaS);
    state.PrepareWeights(sigmaR);
    system.Assemble(state);

    // Solve for all normals at once and normalise the rows.
    if (system.Solve(state.Normals, solution))
    {
      ParallelFor(numberOfFaces, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
        {
          const double length = solution[i].norm();
          result[i] = (length > 0.0 && std::isfinite(length)) ? OpenMesh::Vec3d(solution[i] / length) : state.Normals[i];
        }
      });
    }
    else
    {
      if (failedIterations == 0)
      {
        ConsoleOut() << "Global De-Noising: the normal system could not be solved (smoothness " << smoothness
                  << "); the current normals are kept." << std::endl;
      }
      ++failedIterations;
      result = state.Normals;
    }

    // Vertices follow the filtered normals.
    if (vertexIterations >= 1)
    {
      vertexUpdate.Update(result, vertexIterations);
      vertexUpdate.Positions(points);
    }
  }
  // The mesh as the iterations leave it: the last positions, and the face normals of the last iteration's start.
  for (int v = 0; v < static_cast<int>(points.size()); ++v)
  {
    mesh.set_point(DenoiseMesh::VertexHandle(v), points[v]);
  }
  StoreFaceNormals(mesh, state.Normals);
  if (failedIterations > 1)
  {
    ConsoleOut() << "Global De-Noising: the normals were kept in " << failedIterations << " of " << normalIterations
              << " iterations." << std::endl;
  }
}
