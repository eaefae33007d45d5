#pragma once

// Moves the vertices so that the faces turn towards given (filtered) face normals. In each iteration
// every vertex x moves by the mean, over the faces f around it, of n(f) (n(f) . (c(f) - x)): the pull
// along the face's filtered normal onto the plane through the face's centroid c(f). All vertices of
// one iteration use the positions of the previous one (simultaneous update); centroids follow the
// moving vertices, the normals stay as given. A vertex without faces keeps its position, and so does
// a vertex whose new position would not be finite. Nothing happens for iterations below 1. The vertex
// loop runs on the denoising threads and gives the same positions for any thread count.
// The update never folds the surface: in any iteration, the moves of the vertices of a face that would turn by
// 90 degrees or more against its normal before the update, or keep less than a tenth of its area across that
// normal, are halved (up to 8 times, then refused) until no face folds. Where no face would fold, the positions are
// exactly those of the plain update.

#include "DenoiseMesh.h"

#include <cmath>
#include <limits>

#include <vector>

class DenoiseTopology;

// What holds the vertices near the surface the denoising started from (both parts off by default, which gives the
// plain update above). After the plain move to x', a vertex with input position x0 goes to
// (x' + fidelity x0) / (1 + fidelity) when fidelity is above 0, and then, when `bounded`, no farther than `bound`
// from x0 (along the line from x0, onto the sphere of that radius). A vertex whose plain move is refused, or not
// finite, keeps its position. The fold check then acts on these positions.
struct VertexAnchor
{
  const VectorList *inputPoints = nullptr; // one position per vertex; nullptr: no anchor
  double fidelity = 0.0;
  bool bounded = false;
  double bound = 0.0;
};

void UpdateVertexPositions(DenoiseMesh &mesh, const VectorList &filteredNormals, int iterations);
// The same with the mesh's connectivity already taken. With `inputFaces` (FaceAreaVectors of the surface the
// denoising started from) a face must also not fold against its input state, so that turns cannot add up over
// the filtering iterations. With `anchor`, every vertex is held near its input position as VertexAnchor says.
// Working storage of the vertex update, kept by a caller that updates many times (once per filtering iteration) so
// that every call does not allocate (and the system clear) some 100 bytes per face afresh. Nothing carries over from
// one call to the next but the allocations.
struct VertexUpdateBuffers
{
  // What the vertex loop reads of a face, side by side.
  struct FaceState
  {
    OpenMesh::Vec3d normal, centroid;
  };
  // A face's state that it must not fold against: its cross product then and the least projection that keeps it
  // unfolded (NaN: it had no area, so it never folds).
  struct FoldReference
  {
    OpenMesh::Vec3d cross;
    double limit;
  };
  VectorList newPoints;
  std::vector<FoldReference> startFaces, inputFaces;
  std::vector<FaceState> faceStates;
  std::vector<char> foldFlags;
  std::vector<int> blockFolds;
  std::vector<int> folded;
  std::vector<int> sweepFaces, sweepPlaces, sweepCorners, sweepRing;
};

// The fold rule of the vertex updates (this one and IteratedVertexUpdate's). A face folds when, against a former
// state of it, it has turned by 90 degrees or more or its area has (nearly) vanished: its area projected on the
// former normal falls below FoldAreaRatio of the former area. Faces squeezed below a tenth while turning away are
// what folds look like on remeshed dental surfaces; smaller shares still let neighbouring faces cross. Every vertex
// of a folded face has its move halved, and refused after FoldHalvings halvings.
constexpr double FoldAreaRatio = 0.1;
constexpr int FoldHalvings = 8;

// The reference of a face whose cross product was `cross`; a face that had no area has no normal to fold against
// (its limit is NaN).
inline VertexUpdateBuffers::FoldReference MakeFoldReference(const OpenMesh::Vec3d &cross)
{
  VertexUpdateBuffers::FoldReference reference;
  reference.cross = cross;
  const double area = OpenMesh::sqrnorm(cross);
  reference.limit = !(area > 0.0) || !std::isfinite(area) ? std::numeric_limits<double>::quiet_NaN()
                                                            : FoldAreaRatio * area;
  return reference;
}

// Whether a face whose cross product is now `now` folds against the reference.
inline bool Folds(const VertexUpdateBuffers::FoldReference &reference, const OpenMesh::Vec3d &now)
{
  return reference.limit == reference.limit && !(OpenMesh::dot(now, reference.cross) > reference.limit);
}

void UpdateVertexPositions(DenoiseMesh &mesh, const DenoiseTopology &topology, const VectorList &filteredNormals,
  int iterations, const VectorList *inputFaces = nullptr, const VertexAnchor *anchor = nullptr,
  VertexUpdateBuffers *buffers = nullptr);

// The same on one position per vertex, updated in place (the mesh is neither read nor written): the same positions.
void UpdateVertexPositions(VectorList &points, const DenoiseTopology &topology, const VectorList &filteredNormals,
  int iterations, const VectorList *inputFaces = nullptr, const VertexAnchor *anchor = nullptr,
  VertexUpdateBuffers *buffers = nullptr);

// Twice the area vector (cross product of two edges, along the normal) of every face at the given positions.
VectorList FaceAreaVectors(const DenoiseTopology &topology, const VectorList &points);
VectorList FaceAreaVectors(const DenoiseMesh &mesh, const DenoiseTopology &topology);
