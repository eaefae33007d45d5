#include "UpdateVertexPositions.h"

#include <algorithm>

#include "ConsoleLog.h"
#include "DenoiseTopology.h"
#include "FaceQuantities.h"
#include "ParallelFor.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>
#include <utility>
#include <vector>

namespace
{

OpenMesh::Vec3d FaceCross(const VectorList &points, const int *corners)
{
  return OpenMesh::cross(points[corners[1]] - points[corners[0]], points[corners[2]] - points[corners[0]]);
}

using FoldReference = VertexUpdateBuffers::FoldReference;

// Whether face f, at the cross product `now`, folds against its state before the update or in the input.
inline bool FoldsAt(const FoldReference *start, const FoldReference *input, int f, const OpenMesh::Vec3d &now)
{
  return Folds(start[f], now) || (input && Folds(input[f], now));
}

// Reduces the moves that would fold a face (corners, vertex-face lists and fold references in one numbering of the
// faces; the result does not depend on which), starting from the faces `folded` (in ascending order) that fold at
// `newPoints`: every vertex of such a face has its move from `points` towards `newPoints` halved, and refused after
// FoldHalvings halvings, until no face folds. Faces that fold nowhere leave `newPoints` exactly as computed.
// Returns the number of vertices whose move was reduced.
int ReduceFoldingMoves(const int *corners, const int *offsets, const int *faces, const FoldReference *start,
  const FoldReference *input, const VectorList &points, VectorList &newPoints, std::vector<int> folded)
{
  auto folds = [&](int f, const OpenMesh::Vec3d &now) { return FoldsAt(start, input, f, now); };
  if (folded.empty())
  {
    return 0;
  }

  const VectorList proposed = newPoints;
  std::vector<double> share(newPoints.size(), 1.0);
  std::vector<int> round(newPoints.size(), 0);
  std::vector<int> touched;
  int reduced = 0;
  for (int pass = 1; !folded.empty(); ++pass)
  {
    touched.clear();
    for (int f : folded)
    {
      for (int c = 0; c < 3; ++c)
      {
        const int v = corners[3 * f + c];
        if (round[v] == pass)
        {
          continue;
        }
        reduced += share[v] == 1.0;
        round[v] = pass;
        share[v] = pass > FoldHalvings ? 0.0 : 0.5 * share[v];
        newPoints[v] = share[v] == 0.0 ? points[v] : points[v] + (proposed[v] - points[v]) * share[v];
        touched.push_back(v);
      }
    }
    // Only the faces around the vertices just moved back can have changed.
    folded.clear();
    std::vector<int> candidates;
    for (int v : touched)
    {
      candidates.insert(candidates.end(), faces + offsets[v], faces + offsets[v + 1]);
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (int f : candidates)
    {
      if (folds(f, FaceCross(newPoints, corners + 3 * f)))
      {
        folded.push_back(f);
      }
    }
  }
  return reduced;
}

// The squared distance below which a position is surely within the anchor's bound of its input position, so that
// the bound leaves it as it is without the square root: for a squared distance s below b^2 (1 - 1e-9) (b a bound
// whose square is a normal number), even the rounded root of s lies below b. 0 (no shortcut) for other bounds.
double SurelyWithinBound(const VertexAnchor &anchor)
{
  const double bound = anchor.bound;
  return anchor.bounded && bound > 1e-150 && bound < 1e150 ? bound * bound * (1.0 - 1e-9) : 0.0;
}

// The moved position x pulled back towards the input position x0 by the anchor's fidelity, then kept within its
// bound of x0 (`surelyWithin` from SurelyWithinBound).
OpenMesh::Vec3d Anchored(const VertexAnchor &anchor, double surelyWithin, const OpenMesh::Vec3d &x0, OpenMesh::Vec3d x)
{
  if (anchor.fidelity > 0.0)
  {
    x = (x + anchor.fidelity * x0) / (1.0 + anchor.fidelity);
  }
  if (anchor.bounded)
  {
    const OpenMesh::Vec3d away = x - x0;
    const double squared = away.sqrnorm();
    if (squared < surelyWithin)
    {
      return x;
    }
    const double length = std::sqrt(squared);
    if (length > anchor.bound)
    {
      x = length > 0.0 && anchor.bound > 0.0 ? OpenMesh::Vec3d(x0 + away * (anchor.bound / length)) : x0;
    }
  }
  return x;
}

#if defined(__SSE2__)
// Whether the two faces in the lanes of a pair fold against their references at the cross products (c0, c1, c2):
// Folds for each lane, as a two-bit mask.
inline int FoldMask(const FoldReference &a, const FoldReference &b, __m128d c0, __m128d c1, __m128d c2)
{
  const __m128d r0 = _mm_loadh_pd(_mm_load_sd(&a.cross[0]), &b.cross[0]);
  const __m128d r1 = _mm_loadh_pd(_mm_load_sd(&a.cross[1]), &b.cross[1]);
  const __m128d r2 = _mm_loadh_pd(_mm_load_sd(&a.cross[2]), &b.cross[2]);
  const __m128d limit = _mm_loadh_pd(_mm_load_sd(&a.limit), &b.limit);
  const __m128d along = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c0, r0), _mm_mul_pd(c1, r1)), _mm_mul_pd(c2, r2));
  return _mm_movemask_pd(_mm_and_pd(_mm_cmpord_pd(limit, limit), _mm_cmpngt_pd(along, limit)));
}
#endif

// Checks the faces first .. end - 1 at the positions `at`: a fold flag per face and its centroid (the arithmetic of
// ComputeFaceCentroids). Returns the number of faces that fold. Two faces at a time take their cross products, fold
// tests and centroids side by side in the two lanes of SSE2 registers, each lane with the scalar expressions'
// operations in their order (multiplications and additions, never fused), so flags and centroids are those of the
// scalar loop bit for bit.
int CheckFaces(const VectorList &at, const int *corners, const FoldReference *start, const FoldReference *input,
  VertexUpdateBuffers::FaceState *states, char *flags, int first, int end)
{
  int count = 0;
  int f = first;
#if defined(__SSE2__)
  for (; f + 1 < end; f += 2)
  {
    const int g = f + 1;
    __m128d p[3][3]; // corner, coordinate; lane 0 face f, lane 1 face g
    for (int c = 0; c < 3; ++c)
    {
      const OpenMesh::Vec3d &pf = at[corners[3 * f + c]], &pg = at[corners[3 * g + c]];
      for (int k = 0; k < 3; ++k)
      {
        p[c][k] = _mm_loadh_pd(_mm_load_sd(&pf[k]), &pg[k]);
      }
    }
    const __m128d e10 = _mm_sub_pd(p[1][0], p[0][0]), e11 = _mm_sub_pd(p[1][1], p[0][1]),
                  e12 = _mm_sub_pd(p[1][2], p[0][2]);
    const __m128d e20 = _mm_sub_pd(p[2][0], p[0][0]), e21 = _mm_sub_pd(p[2][1], p[0][1]),
                  e22 = _mm_sub_pd(p[2][2], p[0][2]);
    const __m128d c0 = _mm_sub_pd(_mm_mul_pd(e11, e22), _mm_mul_pd(e12, e21));
    const __m128d c1 = _mm_sub_pd(_mm_mul_pd(e12, e20), _mm_mul_pd(e10, e22));
    const __m128d c2 = _mm_sub_pd(_mm_mul_pd(e10, e21), _mm_mul_pd(e11, e20));
    int folds = FoldMask(start[f], start[g], c0, c1, c2);
    if (input)
    {
      folds |= FoldMask(input[f], input[g], c0, c1, c2);
    }
    flags[f] = folds & 1;
    flags[g] = folds >> 1;
    count += (folds & 1) + (folds >> 1);
    const __m128d three = _mm_set1_pd(3.0);
    for (int k = 0; k < 3; ++k)
    {
      const __m128d centroid = _mm_div_pd(_mm_add_pd(_mm_add_pd(p[0][k], p[1][k]), p[2][k]), three);
      _mm_storel_pd(&states[f].centroid[k], centroid);
      _mm_storeh_pd(&states[g].centroid[k], centroid);
    }
  }
#endif
  for (; f < end; ++f)
  {
    const OpenMesh::Vec3d &p0 = at[corners[3 * f]], &p1 = at[corners[3 * f + 1]], &p2 = at[corners[3 * f + 2]];
    const bool folds = FoldsAt(start, input, f, OpenMesh::cross(p1 - p0, p2 - p0));
    flags[f] = folds;
    count += folds;
    states[f].centroid = (p0 + p1 + p2) / 3.0;
  }
  return count;
}

// The new position of a vertex at x from the sum of its faces' pulls (in the order of its face list) and their
// number: x itself without faces or when the move is not finite.
inline OpenMesh::Vec3d MovedPosition(const OpenMesh::Vec3d &x, const OpenMesh::Vec3d &sum, int count,
  const VertexAnchor *anchor, double surelyWithin, int v)
{
  if (count > 0)
  {
    const OpenMesh::Vec3d moved = x + sum / static_cast<double>(count);
    if (std::isfinite(moved[0]) && std::isfinite(moved[1]) && std::isfinite(moved[2]))
    {
      return anchor ? Anchored(*anchor, surelyWithin, (*anchor->inputPoints)[v], moved) : moved;
    }
  }
  return x;
}
} // namespace

void UpdateVertexPositions(DenoiseMesh &mesh, const VectorList &filteredNormals, int iterations)
{
  if (iterations < 1)
  {
    return;
  }
  const DenoiseTopology topology(mesh);
  UpdateVertexPositions(mesh, topology, filteredNormals, iterations);
}

VectorList FaceAreaVectors(const DenoiseTopology &topology, const VectorList &points)
{
  VectorList crosses(topology.NumberOfFaces());
  for (int f = 0; f < topology.NumberOfFaces(); ++f)
  {
    crosses[f] = FaceCross(points, topology.FaceVertices.data() + 3 * f);
  }
  return crosses;
}

VectorList FaceAreaVectors(const DenoiseMesh &mesh, const DenoiseTopology &topology)
{
  VectorList points(topology.NumberOfVertices());
  for (int v = 0; v < topology.NumberOfVertices(); ++v)
  {
    points[v] = mesh.point(DenoiseMesh::VertexHandle(v));
  }
  return FaceAreaVectors(topology, points);
}

void UpdateVertexPositions(DenoiseMesh &mesh, const DenoiseTopology &topology, const VectorList &filteredNormals,
  int iterations, const VectorList *inputFaces, const VertexAnchor *anchor, VertexUpdateBuffers *buffers)
{
  if (iterations < 1)
  {
    return;
  }
  const int numberOfVertices = topology.NumberOfVertices();
  VectorList points(numberOfVertices);
  for (int v = 0; v < numberOfVertices; ++v)
  {
    points[v] = mesh.point(DenoiseMesh::VertexHandle(v));
  }
  UpdateVertexPositions(points, topology, filteredNormals, iterations, inputFaces, anchor, buffers);
  for (int v = 0; v < numberOfVertices; ++v)
  {
    mesh.set_point(DenoiseMesh::VertexHandle(v), points[v]);
  }
}

void UpdateVertexPositions(VectorList &points, const DenoiseTopology &topology, const VectorList &filteredNormals,
  int iterations, const VectorList *inputFaces, const VertexAnchor *anchor, VertexUpdateBuffers *buffers)
{
  const int numberOfVertices = topology.NumberOfVertices();
  if (iterations < 1 || static_cast<int>(points.size()) != numberOfVertices)
  {
    return;
  }

  VertexUpdateBuffers ownBuffers;
  VertexUpdateBuffers &work = buffers ? *buffers : ownBuffers;

  VectorList &newPoints = work.newPoints;
  newPoints.resize(numberOfVertices);
  const int numberOfFaces = topology.NumberOfFaces();
  const int *offsets = topology.VertexFaceOffsets.data();
  const int *faces = topology.VertexFaces.data();
  const int *corners = topology.FaceVertices.data();

  if (inputFaces && static_cast<int>(inputFaces->size()) != numberOfFaces)
  {
    inputFaces = nullptr;
  }
  if (anchor && (!anchor->inputPoints || static_cast<int>(anchor->inputPoints->size()) != numberOfVertices ||
                 (!(anchor->fidelity > 0.0) && !anchor->bounded)))
  {
    anchor = nullptr;
  }

  // The loops below run over the faces in the order in which a sweep over the vertices first meets them, so that the
  // vertex loop reads the face data nearly in storage order (the faces' own order can run far ahead of or behind
  // the vertices'). Every sum still takes its terms in the order of the vertex's own face list, and the fold check
  // does not depend on the order of the faces, so the positions are those of the faces' own order.
  std::vector<int> &sweepFaces = work.sweepFaces;     // the face at each place of the sweep order
  std::vector<int> &sweepPlaces = work.sweepPlaces;   // the place of each face
  std::vector<int> &sweepCorners = work.sweepCorners; // FaceVertices in sweep order
  std::vector<int> &sweepRing = work.sweepRing;       // VertexFaces as places
  sweepPlaces.assign(numberOfFaces, -1);
  sweepFaces.resize(numberOfFaces);
  int placed = 0;
  for (int k = 0; k < offsets[numberOfVertices]; ++k)
  {
    if (sweepPlaces[faces[k]] < 0)
    {
      sweepPlaces[faces[k]] = placed;
      sweepFaces[placed++] = faces[k];
    }
  }
  for (int f = 0; f < numberOfFaces; ++f)
  {
    if (sweepPlaces[f] < 0)
    {
      sweepPlaces[f] = placed;
      sweepFaces[placed++] = f;
    }
  }
  sweepCorners.resize(3 * static_cast<size_t>(numberOfFaces));
  sweepRing.resize(static_cast<size_t>(offsets[numberOfVertices]));
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int place = begin; place < end; ++place)
    {
      const int f = sweepFaces[place];
      for (int c = 0; c < 3; ++c)
      {
        sweepCorners[3 * place + c] = corners[3 * f + c];
      }
    }
  });
  ParallelFor(offsets[numberOfVertices], [&](int begin, int end) {
    for (int k = begin; k < end; ++k)
    {
      sweepRing[k] = sweepPlaces[faces[k]];
    }
  });
  corners = sweepCorners.data();
  faces = sweepRing.data();
  const int *faceAt = sweepFaces.data();

  // The faces as they stand before the update: no iteration may fold one of them against this (nor against
  // the input's faces, when given).
  std::vector<FoldReference> &startFaces = work.startFaces;
  std::vector<FoldReference> &inputReferences = work.inputFaces;
  startFaces.resize(numberOfFaces);
  inputReferences.resize(inputFaces ? numberOfFaces : 0);
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      startFaces[f] = MakeFoldReference(FaceCross(points, corners + 3 * f));
      if (inputFaces)
      {
        inputReferences[f] = MakeFoldReference((*inputFaces)[faceAt[f]]);
      }
    }
  });
  const FoldReference *start = startFaces.data();
  const FoldReference *input = inputFaces ? inputReferences.data() : nullptr;

  // What the vertex loop reads of each face, side by side: its filtered normal and its centroid at the positions of
  // the previous iteration (ComputeFaceCentroids' arithmetic, so the same numbers).
  using FaceState = VertexUpdateBuffers::FaceState;
  std::vector<FaceState> &faceStates = work.faceStates;
  faceStates.resize(numberOfFaces);
  auto updateCentroids = [&](const VectorList &at) {
    ParallelFor(numberOfFaces, [&](int begin, int end) {
      for (int f = begin; f < end; ++f)
      {
        faceStates[f].centroid = (at[corners[3 * f]] + at[corners[3 * f + 1]] + at[corners[3 * f + 2]]) / 3.0;
      }
    });
  };
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      faceStates[f].normal = filteredNormals[faceAt[f]];
      faceStates[f].centroid = (points[corners[3 * f]] + points[corners[3 * f + 1]] + points[corners[3 * f + 2]]) / 3.0;
    }
  });

  // The fold pass counts its folded faces per fixed block of faces, so that only blocks with one are searched.
  const int facesPerBlock = 4096;
  const int numberOfBlocks = (numberOfFaces + facesPerBlock - 1) / facesPerBlock;
  std::vector<char> &foldFlags = work.foldFlags;
  foldFlags.resize(numberOfFaces);
  std::vector<int> &blockFolds = work.blockFolds;
  blockFolds.resize(numberOfBlocks);
  std::vector<int> &folded = work.folded;

  const double surelyWithin = anchor ? SurelyWithinBound(*anchor) : 0.0;
  for (int iteration = 0; iteration < iterations; ++iteration)
  {
    ReportProgress("Denoising", static_cast<double>(iteration) / iterations,
                   "vertex update " + std::to_string(iteration + 1) + " of " + std::to_string(iterations));

    // Mean pull of the faces around each vertex (centroids from the positions of the previous iteration), into
    // the new-position buffer.
    ParallelFor(numberOfVertices, [&](int begin, int end) {
      for (int v = begin; v < end; ++v)
      {
        const OpenMesh::Vec3d &x = points[v];
        OpenMesh::Vec3d sum(0.0, 0.0, 0.0);
        for (int k = offsets[v]; k < offsets[v + 1]; ++k)
        {
          const FaceState &face = faceStates[faces[k]];
          const OpenMesh::Vec3d &n = face.normal;
          sum += n * OpenMesh::dot(n, face.centroid - x);
        }
        newPoints[v] = MovedPosition(x, sum, offsets[v + 1] - offsets[v], anchor, surelyWithin, v);
      }
    });

    // One pass over the faces at the new positions: whether each folds (a flag per face, counted per block) and its
    // centroid for the next iteration.
    ParallelFor(
      numberOfBlocks,
      [&](int firstBlock, int endBlock) {
        for (int block = firstBlock; block < endBlock; ++block)
        {
          const int end = std::min(numberOfFaces, (block + 1) * facesPerBlock);
          const int count =
            CheckFaces(newPoints, corners, start, input, faceStates.data(), foldFlags.data(), block * facesPerBlock, end);
          blockFolds[block] = count;
        }
      },
      1);
    folded.clear();
    for (int block = 0; block < numberOfBlocks; ++block)
    {
      if (blockFolds[block] == 0)
      {
        continue;
      }
      const int end = std::min(numberOfFaces, (block + 1) * facesPerBlock);
      for (int f = block * facesPerBlock; f < end; ++f)
      {
        if (foldFlags[f])
        {
          folded.push_back(f);
        }
      }
    }

    // Moves that would fold a face are reduced or refused (and the centroids then taken again); all vertices then
    // move together.
    if (!folded.empty() && ReduceFoldingMoves(corners, offsets, faces, start, input, points, newPoints, folded) > 0)
    {
      updateCentroids(newPoints);
    }
    std::swap(points, newPoints);
  }
}
