#include "GuidedFilteringState.h"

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
