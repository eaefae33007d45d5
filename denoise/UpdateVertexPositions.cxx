#include "UpdateVertexPositions.h"

#include <algorithm>

#include "ConsoleLog.h"
#include "DenoiseTopology.h"
#include "FaceQuantities.h"
#include "ParallelFor.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Smallest share of its area that a face may keep, measured across its normal before the update (and across
// its normal in the input). Faces squeezed below a tenth while turning away are what folds look like on
// remeshed dental surfaces; smaller shares still let neighbouring faces cross.
const double MinimumAreaRatio = 0.1;
// Halvings of a move before it is refused.
const int MaximumHalvings = 8;

OpenMesh::Vec3d FaceCross(const VectorList &points, const int *corners)
{
  return OpenMesh::cross(points[corners[1]] - points[corners[0]], points[corners[2]] - points[corners[0]]);
}

using FoldReference = VertexUpdateBuffers::FoldReference;

// A face folds when, against a former state of it, it has turned by 90 degrees or more or its area has
// (nearly) vanished: its area projected on the former normal falls below MinimumAreaRatio of the former area.
// The reference holds the former cross product (twice the area along the normal) and that limit, taken once per
// update. A face that had no area then has no normal to fold against (its limit is NaN).
FoldReference MakeFoldReference(const OpenMesh::Vec3d &start)
{
  FoldReference reference;
  reference.cross = start;
  const double startArea = OpenMesh::sqrnorm(start);
  reference.limit = !(startArea > 0.0) || !std::isfinite(startArea) ? std::numeric_limits<double>::quiet_NaN()
                                                                       : MinimumAreaRatio * startArea;
  return reference;
}

inline bool Folds(const FoldReference &reference, const OpenMesh::Vec3d &now)
{
  return reference.limit == reference.limit && !(OpenMesh::dot(now, reference.cross) > reference.limit);
}

// Whether face f, at the cross product `now`, folds against its state before the update or in the input.
inline bool FoldsAt(const FoldReference *start, const FoldReference *input, int f, const OpenMesh::Vec3d &now)
{
  return Folds(start[f], now) || (input && Folds(input[f], now));
}

// Reduces the moves that would fold a face (corners, vertex-face lists and fold references in one numbering of the
// faces; the result does not depend on which), starting from the faces `folded` (in ascending order) that fold at
// `newPoints`: every vertex of such a face has its move from `points` towards `newPoints` halved, and refused after
// MaximumHalvings halvings, until no face folds. Faces that fold nowhere leave `newPoints` exactly as computed.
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
        share[v] = pass > MaximumHalvings ? 0.0 : 0.5 * share[v];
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
// The moved position x pulled back towards the input position x0 by the anchor's fidelity, then kept within its
// bound of x0.
OpenMesh::Vec3d Anchored(const VertexAnchor &anchor, const OpenMesh::Vec3d &x0, OpenMesh::Vec3d x)
{
  if (anchor.fidelity > 0.0)
  {
    x = (x + anchor.fidelity * x0) / (1.0 + anchor.fidelity);
  }
  if (anchor.bounded)
  {
    const OpenMesh::Vec3d away = x - x0;
    const double length = away.norm();
    if (length > anchor.bound)
    {
      x = length > 0.0 && anchor.bound > 0.0 ? OpenMesh::Vec3d(x0 + away * (anchor.bound / length)) : x0;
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
        const int count = offsets[v + 1] - offsets[v];
        for (int k = offsets[v]; k < offsets[v + 1]; ++k)
        {
          const FaceState &face = faceStates[faces[k]];
          const OpenMesh::Vec3d &n = face.normal;
          sum += n * OpenMesh::dot(n, face.centroid - x);
        }
        newPoints[v] = x;
        if (count > 0)
        {
          const OpenMesh::Vec3d moved = x + sum / static_cast<double>(count);
          if (std::isfinite(moved[0]) && std::isfinite(moved[1]) && std::isfinite(moved[2]))
          {
            newPoints[v] = anchor ? Anchored(*anchor, (*anchor->inputPoints)[v], moved) : moved;
          }
        }
      }
    });

    // One pass over the faces at the new positions: whether each folds (a flag per face, counted per block) and its
    // centroid for the next iteration.
    ParallelFor(
      numberOfBlocks,
      [&](int firstBlock, int endBlock) {
        for (int block = firstBlock; block < endBlock; ++block)
        {
          int count = 0;
          const int end = std::min(numberOfFaces, (block + 1) * facesPerBlock);
          for (int f = block * facesPerBlock; f < end; ++f)
          {
            const OpenMesh::Vec3d &p0 = newPoints[corners[3 * f]], &p1 = newPoints[corners[3 * f + 1]],
                                  &p2 = newPoints[corners[3 * f + 2]];
            const bool folds = FoldsAt(start, input, f, OpenMesh::cross(p1 - p0, p2 - p0));
            foldFlags[f] = folds;
            count += folds;
            faceStates[f].centroid = (p0 + p1 + p2) / 3.0;
          }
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
