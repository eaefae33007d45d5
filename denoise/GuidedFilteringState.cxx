#include "GuidedFilteringState.h"

#include "NoiseLevel.h"

#include "FaceNeighbourhoods.h"
#include "FaceQuantities.h"
#include "FilterWeight.h"

GuidedFilteringState::GuidedFilteringState(const DenoiseMesh &mesh, int localScheme, bool centralFace, double radius)
  : Topology(mesh)
{
  const FaceLists vertexSharing = BuildVertexSharingLists(mesh);
  const NeighbourhoodKind kind = NeighbourhoodKindFor(localScheme);
  const double absoluteRadius = kind == NeighbourhoodKind::Radius ? MeanAdjacentCentroidDistance(mesh, radius) : 0.0;
  this->Neighbourhoods = BuildFilterNeighbourhoods(mesh, vertexSharing, kind, absoluteRadius, centralFace);
  this->Patches = BuildGuidancePatches(vertexSharing);
  this->PatchInnerEdgeFaces = BuildPatchInnerEdgeFaces(mesh, this->Patches);
}

void GuidedFilteringState::BeginIteration(DenoiseMesh &mesh, double sigmaS)
{
  this->Centroids = ComputeFaceCentroids(mesh);
  this->SpatialSigma = MeanAdjacentCentroidDistance(this->Topology, this->Centroids, sigmaS);
  this->Areas = ComputeFaceAreas(mesh);
  this->Normals = ComputeFaceNormals(mesh);
  EvaluatePatches(this->Patches, this->PatchInnerEdgeFaces, this->Areas, this->Normals, this->Records);
  SelectGuidanceNormals(this->Patches, this->Records, this->Guidance);
}

double GuidedFilteringState::Weight(int i, int j, double sigmaR) const
{
  return FilterWeight(this->Centroids[i], this->Centroids[j], this->Areas[j], this->Guidance[i], this->Guidance[j],
    this->SpatialSigma, sigmaR);
}

const VertexAnchor *GuidedFilteringState::HoldInput(const DenoiseMesh &mesh, double fidelity,
  double displacementBound)
{
  if (!(fidelity > 0.0) && !(displacementBound > 0.0))
  {
    return nullptr;
  }
  const int numberOfVertices = this->Topology.NumberOfVertices();
  this->InputPoints.resize(numberOfVertices);
  for (int v = 0; v < numberOfVertices; ++v)
  {
    this->InputPoints[v] = mesh.point(DenoiseMesh::VertexHandle(v));
  }
  this->Anchor.inputPoints = &this->InputPoints;
  this->Anchor.fidelity = fidelity > 0.0 ? fidelity : 0.0;
  this->Anchor.bounded = displacementBound > 0.0;
  if (this->Anchor.bounded)
  {
    this->NoiseLevel = MeasureNoiseLevel(this->Topology, this->InputPoints);
    this->Anchor.bound = displacementBound * this->NoiseLevel;
  }
  return &this->Anchor;
}
