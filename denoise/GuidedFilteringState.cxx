/*
 * Turns vertex positions into guided filter weights and filtered face normals. The constructor
 * fixes the neighbourhoods and patches once; BeginIteration then refreshes centroids, areas and
 * normals, and from them the spatial width, patch records and guidance. Weights come by two
 * routes: ComputeWeights stores one per neighbourhood entry, while PrepareWeights packs the face
 * terms from which RowWeights and FilterNormals work out rows as needed. Both routes take a
 * snapshot, so they must be run again after BeginIteration or for another sigmaR.
 */
#include "GuidedFilteringState.h"

#include "NoiseLevel.h"

#include "DenoiseVectors.h"
#include "FaceNeighbourhoods.h"
#include "FaceQuantities.h"
#include "FilterWeight.h"
#include "ParallelFor.h"

#include <algorithm>
#include <cmath>

namespace
{
// For every entry (i, j) of the lists with j > i, the entry of i in j's list, written to both entries (each pair is
// written by the thread of its smaller face only).
std::vector<int> BuildMirrorEntries(const FaceLists &lists)
{
  // An entry still -1 at the end is either the face's own or one whose partner does not list it
  // back.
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
            // If entry 9 in row 2 holds face 5 and entry 21 in row 5 holds face 2, then mirror[9]
            // = 21 and mirror[21] = 9.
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

// The four lanes of one coordinate of the packed terms (8 per face) of four faces.
CASTREL_INLINE V4 Lanes(const double *t0, const double *t1, const double *t2, const double *t3, int k)
{
  return V4{t0[k], t1[k], t2[k], t3[k]};
}

// The weights of four entries whose packed terms are t0 .. t3, against the row's own terms.
CASTREL_INLINE V4 FourWeights(const double *own, const double *t0, const double *t1, const double *t2,
  const double *t3, double spatialFactor, double rangeFactor)
{
  const V4 zero = {0.0, 0.0, 0.0, 0.0};
  const V4 cx = own[0] - Lanes(t0, t1, t2, t3, 0), cy = own[1] - Lanes(t0, t1, t2, t3, 1),
           cz = own[2] - Lanes(t0, t1, t2, t3, 2);
  const V4 gx = own[3] - Lanes(t0, t1, t2, t3, 3), gy = own[4] - Lanes(t0, t1, t2, t3, 4),
           gz = own[5] - Lanes(t0, t1, t2, t3, 5);
  const V4 spatial = (cx * cx + cy * cy) + cz * cz, range = (gx * gx + gy * gy) + gz * gz;
  // A sigma of 0 makes its factor infinite, and 0 times infinity is NaN; the zero test keeps such
  // lanes at 0, so coinciding centroids or equal guidance normals still give a usable weight.
  const V4 exponent = (spatial == zero ? zero : spatial * spatialFactor) + (range == zero ? zero : range * rangeFactor);
  // Slot 6 is the area of the neighbour, not of the row's face, so w(i, j) and w(j, i) differ when
  // the areas do.
  return Lanes(t0, t1, t2, t3, 6) * NegativeExp(-exponent);
}

// RowWeights of `count` entries `items` of face i, from the packed terms (8 per face: c, g, A, spare), four at a
// time (the last group filled up with the face itself, whose lanes are not kept).
CASTREL_CLONES void WeightsOfRow(const double *terms, const int *items, int count, int i, double spatialFactor,
  double rangeFactor, double *weights)
{
  const double *own = terms + 8 * static_cast<size_t>(i);
  auto at = [terms](int j) { return terms + 8 * static_cast<size_t>(j); };
  int k = 0;
  // With 10 entries this loop takes 0 to 3 and 4 to 7, leaving 8 and 9 to the tail below.
  for (; k + 4 <= count; k += 4)
  {
    const V4 w = FourWeights(own, at(items[k]), at(items[k + 1]), at(items[k + 2]), at(items[k + 3]), spatialFactor,
      rangeFactor);
    // Copied bytewise because `weights` is only known to be aligned for double, not for a whole
    // V4.
    __builtin_memcpy(weights + k, &w, sizeof w);
  }
  if (k < count)
  {
    // The filler lanes need readable terms; only the `count` real weights are written, so the
    // caller's buffer needs no padding.
    const double *t[4] = {own, own, own, own};
    for (int l = 0; k + l < count; ++l)
    {
      t[l] = at(items[k + l]);
    }
    const V4 w = FourWeights(own, t[0], t[1], t[2], t[3], spatialFactor, rangeFactor);
    for (int l = 0; k + l < count; ++l)
    {
      weights[k + l] = w[l];
    }
  }
}
} // namespace

GuidedFilteringState::GuidedFilteringState(const DenoiseMesh &mesh, int localScheme, bool centralFace, double radius)
  : Topology(mesh)
{
  const FaceLists vertexSharing = BuildVertexSharingLists(mesh);
  const NeighbourhoodKind kind = NeighbourhoodKindFor(localScheme);
  // Measured on the input mesh and not updated later; the other kinds ignore `radius`.
  const double absoluteRadius = kind == NeighbourhoodKind::Radius ? MeanAdjacentCentroidDistance(mesh, radius) : 0.0;
  this->Neighbourhoods = BuildFilterNeighbourhoods(mesh, vertexSharing, kind, absoluteRadius, centralFace);
  this->Patches = BuildGuidancePatches(vertexSharing);
  this->Evaluator.reset(new PatchEvaluator(mesh, this->Patches));
  for (int i = 0; i < this->Neighbourhoods.Count(); ++i)
  {
    // FilterNormals sizes its row buffer by this, so it must be at least the size of the longest
    // row.
    this->LargestRow = std::max(this->LargestRow, this->Neighbourhoods.Size(i));
  }
}

void GuidedFilteringState::BeginIteration(DenoiseMesh &mesh, double sigmaS)
{
  VectorList points(this->Topology.NumberOfVertices());
  for (int v = 0; v < this->Topology.NumberOfVertices(); ++v)
  {
    points[v] = mesh.point(DenoiseMesh::VertexHandle(v));
  }
  // The mesh's normals are written only after this call has filled Normals.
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
  // Built on first use and kept, as the neighbourhoods do not change between iterations. Only the
  // size is compared, so code that replaces Neighbourhoods must also empty MirrorEntries.
  if (this->MirrorEntries.size() != static_cast<size_t>(lists.TotalSize()))
  {
    this->MirrorEntries = BuildMirrorEntries(lists);
  }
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
        // No partner entry will fill this one, so it is evaluated alone.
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
          // This entry lies in row j, perhaps in another thread's range, but that thread skips it
          // because its partner is the smaller face. With spatial 0.5, range 0.8, A(i) = 2 and
          // A(j) = 3, entry t gets 1.2 and entry m gets 0.8.
          weights[m] = spatial * this->Areas[i] * range;
        }
      }
    }
  });
}

void GuidedFilteringState::PrepareWeights(double sigmaR)
{
  const int numberOfFaces = this->NumberOfFaces();
  this->WeightTerms.resize(8 * static_cast<size_t>(numberOfFaces));
  // For example, a sigma of 0.5 gives a factor of 2, so a squared distance of 0.25 adds 0.5 to the
  // exponent.
  this->SpatialFactor = 1.0 / (2.0 * this->SpatialSigma * this->SpatialSigma);
  this->RangeFactor = 1.0 / (2.0 * sigmaR * sigmaR);
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      // The slot order must match the indices FourWeights reads: 0 to 2 centroid, 3 to 5 guidance,
      // 6 area.
      double *t = &this->WeightTerms[8 * static_cast<size_t>(f)];
      for (int k = 0; k < 3; ++k)
      {
        t[k] = this->Centroids[f][k];
        t[3 + k] = this->Guidance[f][k];
      }
      t[6] = this->Areas[f];
      t[7] = 0.0;
    }
  });
}

// Requires PrepareWeights first, and room in `weights` for Size(i) values.
void GuidedFilteringState::RowWeights(int i, double *weights) const
{
  const FaceLists &lists = this->Neighbourhoods;
  WeightsOfRow(this->WeightTerms.data(), lists.Begin(i), lists.Size(i), i, this->SpatialFactor, this->RangeFactor,
    weights);
}

// `result` must already have an entry for each face, and must not be Normals itself, which is read
// for neighbouring faces while results are being written.
void GuidedFilteringState::FilterNormals(VectorList &result) const
{
  const FaceLists &lists = this->Neighbourhoods;
  ParallelFor(this->NumberOfFaces(), [&](int begin, int end) {
    // One buffer per range of faces, reused from row to row, so threads share no scratch memory.
    std::vector<double> weights(static_cast<size_t>(this->LargestRow));
    for (int i = begin; i < end; ++i)
    {
      const int count = lists.Size(i);
      if (count == 0)
      {
        continue;
      }
      this->RowWeights(i, weights.data());
      const int *items = lists.Begin(i);
      OpenMesh::Vec3d sum(0.0, 0.0, 0.0);
      for (int k = 0; k < count; ++k)
      {
        sum += weights[k] * this->Normals[items[k]];
      }
      const double length = sum.norm();
      // A NaN length fails the first comparison and an infinite one the second, so neither reaches
      // the division.
      if (length > 0.0 && std::isfinite(length))
      {
        result[i] = sum / length;
      }
    }
  });
}

// Reads the current arrays directly, so it does not depend on PrepareWeights.
double GuidedFilteringState::Weight(int i, int j, double sigmaR) const
{
  return FilterWeight(this->Centroids[i], this->Centroids[j], this->Areas[j], this->Guidance[i], this->Guidance[j],
    this->SpatialSigma, sigmaR);
}

const VertexAnchor *GuidedFilteringState::HoldInput(const DenoiseMesh &mesh, double fidelity,
  double displacementBound)
{
  // Written as negated comparisons so that negative and NaN settings also count as off.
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
  // The anchor points into this object, so the state must outlive its users, and another HoldInput
  // call that holds positions overwrites what they see.
  this->Anchor.inputPoints = &this->InputPoints;
  this->Anchor.fidelity = fidelity > 0.0 ? fidelity : 0.0;
  this->Anchor.bounded = displacementBound > 0.0;
  if (this->Anchor.bounded)
  {
    this->NoiseLevel = MeasureNoiseLevel(this->Topology, this->InputPoints);
    // A displacementBound of 2 and a noise level of 0.01 allow a distance of 0.02. A noise level
    // of 0 gives a bound of 0, at which IteratedVertexUpdate sets a moving vertex's displacement
    // to zero.
    this->Anchor.bound = displacementBound * this->NoiseLevel;
  }
  return &this->Anchor;
}
