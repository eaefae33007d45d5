#include "GuidedFilteringState.h"

#include "NoiseLevel.h"

#include "FaceNeighbourhoods.h"
#include "FaceQuantities.h"
#include "FilterWeight.h"
#include "ParallelFor.h"

namespace
{
// For every entry (i, j) of the lists with j > i, the entry of i in j's list, written to both entries (each pair is
// written by the thread of its smaller face only).
std::vector<int> BuildMirrorEntries(const FaceLists &lists)
{
  std::vector<int> mirror(static_cast<size_t>(lists.TotalSize()), -1);
  ParallelFor(lists.Count(), [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
    {
      for (int t = lists.Offsets[i]; t < lists.Offsets[i + 1]; ++t)
      {
        const int j = lists.Items[t];
        if (j <= i)
        {
          continue;
        }
        for (int m = lists.Offsets[j]; m < lists.Offsets[j + 1]; ++m)
        {
          if (lists.Items[m] == i)
          {
            mirror[t] = m;
            mirror[m] = t;
            break;
          }
        }
      }
    }
  });
  return mirror;
}
} // namespace

GuidedFilteringState::GuidedFilteringState(const DenoiseMesh &mesh, int localScheme, bool centralFace, double radius)
  : Topology(mesh)
{
  const FaceLists vertexSharing = BuildVertexSharingLists(mesh);
  const NeighbourhoodKind kind = NeighbourhoodKindFor(localScheme);
  const double absoluteRadius = kind == NeighbourhoodKind::Radius ? MeanAdjacentCentroidDistance(mesh, radius) : 0.0;
  this->Neighbourhoods = BuildFilterNeighbourhoods(mesh, vertexSharing, kind, absoluteRadius, centralFace);
  this->Patches = BuildGuidancePatches(vertexSharing);
  this->Evaluator.reset(new PatchEvaluator(mesh, this->Patches));
  this->MirrorEntries = BuildMirrorEntries(this->Neighbourhoods);
}

void GuidedFilteringState::BeginIteration(DenoiseMesh &mesh, double sigmaS)
{
  VectorList points(this->Topology.NumberOfVertices());
  for (int v = 0; v < this->Topology.NumberOfVertices(); ++v)
  {
    points[v] = mesh.point(DenoiseMesh::VertexHandle(v));
  }
  this->BeginIteration(points, sigmaS);
  StoreFaceNormals(mesh, this->Normals);
}

void GuidedFilteringState::BeginIteration(const VectorList &points, double sigmaS)
{
  ComputeFaceQuantities(this->Topology, points, this->Centroids, this->Areas, this->Normals);
  this->SpatialSigma = MeanAdjacentCentroidDistance(this->Topology, this->Centroids, sigmaS);
  this->Evaluator->Evaluate(this->Areas, this->Normals, this->Records);
  SelectGuidanceNormals(this->Patches, this->Records, this->Guidance);
}

void GuidedFilteringState::ComputeWeights(double sigmaR)
{
  const FaceLists &lists = this->Neighbourhoods;
  this->Weights.resize(static_cast<size_t>(lists.TotalSize()));
  const double sigmaS = this->SpatialSigma;
  ParallelFor(lists.Count(), [&](int begin, int end) {
    const int *mirror = this->MirrorEntries.data();
    double *weights = this->Weights.data();
    for (int i = begin; i < end; ++i)
    {
      for (int t = lists.Offsets[i]; t < lists.Offsets[i + 1]; ++t)
      {
        const int j = lists.Items[t];
        const int m = mirror[t];
        if (m < 0)
        {
          weights[t] = this->Weight(i, j, sigmaR);
        }
        else if (j > i)
        {
          // FilterWeight's products in its order, for (i, j) and for (j, i).
          const double spatial = GaussianKernel((this->Centroids[i] - this->Centroids[j]).sqrnorm(), sigmaS);
          const double range = GaussianKernel((this->Guidance[i] - this->Guidance[j]).sqrnorm(), sigmaR);
          weights[t] = spatial * this->Areas[j] * range;
          weights[m] = spatial * this->Areas[i] * range;
        }
      }
    }
  });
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
