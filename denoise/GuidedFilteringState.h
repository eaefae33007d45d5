#pragma once

// What the local and the global scheme share during one run: the mesh's connectivity, the filtering
// neighbourhoods N(i) and guidance patches P(i) (built once, from the input mesh), and the per-iteration
// face data (centroids, spatial width, areas, normals, patch records, guidance normals, the terms of the filter
// weights).
// Everything is held in flat arrays indexed by face (or by entry of N), reused from one iteration to the next.

#include "DenoiseMesh.h"
#include "DenoiseTopology.h"
#include "FaceLists.h"
#include "GuidanceNormals.h"
#include "PatchEvaluator.h"
#include "UpdateVertexPositions.h"

#include <memory>
#include <vector>

class GuidedFilteringState
{
public:
  // Builds the neighbourhoods: radius kind (localScheme 0) with the absolute radius
  // MeanAdjacentCentroidDistance(mesh, radius), vertex-sharing kind otherwise; centralFace appends each
  // face to its own neighbourhood. Also builds the guidance patches.
  GuidedFilteringState(const DenoiseMesh &mesh, int localScheme, bool centralFace, double radius);

  // Recomputes the per-iteration data from the mesh's current positions: centroids, spatial width
  // sigma = MeanAdjacentCentroidDistance(centroids, sigmaS), areas, normals (also stored in the mesh)
  // and guidance normals (the patch records by PatchEvaluator: EvaluatePatches' numbers).
  void BeginIteration(DenoiseMesh &mesh, double sigmaS);
  // The same from one position per vertex (the mesh's face normals are left as they are); the same numbers.
  void BeginIteration(const VectorList &points, double sigmaS);

  // The filter weight w(i, j) of face j in the neighbourhood of face i, from the current data.
  double Weight(int i, int j, double sigmaR) const;

  // Weight(i, N(i)[k], sigmaR) into Weights[Neighbourhoods.Offsets[i] + k] for every face i and entry k, the same
  // numbers. Both kernels are symmetric in i and j (bit for bit: c(i) - c(j) is the exact negation of
  // c(j) - c(i)), so a pair found in both neighbourhoods has its two exponentials evaluated once for both entries.
  void ComputeWeights(double sigmaR);

  // The weights as the schemes take them, equal to Weight up to rounding: A(j) exp(-(|c(i)-c(j)|^2 / (2 sigma_s^2)
  // + |g(i)-g(j)|^2 / (2 sigmaR^2))), one exponential (NegativeExp) per entry, four entries at a time, a kernel
  // whose distance is 0 contributing 0 to the exponent as Weight's gives 1. Taken for each row as it is used, so
  // that no weight is stored. PrepareWeights takes the current data (after BeginIteration); RowWeights writes the
  // weights of N(i) in list order.
  void PrepareWeights(double sigmaR);
  void RowWeights(int i, double *weights) const;
  int LargestNeighbourhood() const { return this->LargestRow; }

  // The local scheme's filtered normals: for every face with a non-empty neighbourhood, the normalised sum of
  // RowWeights x n(j) over N(i) in list order; a face whose sum has no direction (zero or not finite), or whose
  // neighbourhood is empty, keeps its entry of `result`.
  void FilterNormals(VectorList &result) const;

  int NumberOfFaces() const { return this->Topology.NumberOfFaces(); }

  // Takes the mesh's positions as the input that the vertex updates hold on to: with the fidelity weight, and
  // with a bound of displacementBound x the input's noise level (MeasureNoiseLevel) on every vertex's distance
  // from its input position when displacementBound is above 0. Returns the anchor for UpdateVertexPositions, or
  // nullptr when both are 0 (the plain update).
  const VertexAnchor *HoldInput(const DenoiseMesh &mesh, double fidelity, double displacementBound);

  DenoiseTopology Topology;
  FaceLists Neighbourhoods; // N(i)
  FaceLists Patches;        // P(i)
  // For every entry (i, j) of Neighbourhoods, the entry of (j, i) in N(j); -1 when i is not in N(j) or j = i
  // (built by ComputeWeights).
  std::vector<int> MirrorEntries;

  VectorList Centroids;
  double SpatialSigma = 0.0;
  std::vector<double> Areas;
  VectorList Normals;
  std::vector<PatchRecord> Records;
  VectorList Guidance;
  std::vector<double> Weights; // per entry of Neighbourhoods, by ComputeWeights

  VectorList InputPoints;
  double NoiseLevel = 0.0; // of the input, measured by HoldInput when the displacement is bounded
  VertexAnchor Anchor;

private:
  std::unique_ptr<PatchEvaluator> Evaluator;
  std::vector<double> WeightTerms; // per face: c, g, A and a spare slot, for RowWeights
  double SpatialFactor = 0.0, RangeFactor = 0.0;
  int LargestRow = 0;
};
