#pragma once

// The vertex update of UpdateVertexPositions.h for the many updates of one filtering run (one update of
// `iterations` iterations per normal iteration, all from the same input surface), evaluated faster and equal to it
// up to rounding:
//  - It works on the displacements y = x - x0 of the vertices from their input positions x0. One iteration moves
//    vertex v, with faces f around it (k of them), filtered unit normals n(f) and centroids c(f), by
//      (1/k) sum_f n(f) (n(f) . (c(f) - x)) = G(v) + (1/(3k)) sum_f n(f) s(f) - P(v) y(v),
//    with s(f) = n(f) . (y(a) + y(b) + y(c)) over the face's corners, P(v) = (1/k) sum_f n(f) n(f)^T and
//    G(v) = (1/k) sum_f n(f) (n(f) . (x0(a) + x0(b) - 2 x0(v)) / 3) (a, b the face's other corners): the same move
//    in exact arithmetic. P and G are fixed while the normals are, so an iteration takes one product per face and
//    one small sum per vertex, without divisions, and every term is of the size of the displacements rather than
//    of the coordinates.
//  - The fold check (a face must not turn by 90 degrees or more, or keep less than a tenth of its area, against its
//    state before the update or in the input; moves halved up to 8 times, then refused) gives the decisions of
//    testing every face in every iteration, but tests a face only when one of its vertices has moved, since the
//    update began, farther than a distance that cannot bring the face near either limit (taken once per update
//    from the face's edges and its margins, with ample room for rounding). Far from folds no face is tested.
//  - The input hold (VertexAnchor) applies in each iteration as there: the fidelity weight, then the bound on the
//    distance from x0. A vertex without faces, or whose move is not finite, stays.
// The loops run on the denoising threads, each writing its own slots: the positions do not depend on the number of
// threads, nor on whether the processor has AVX2 (the same operations in the same order either way).

#include "DenoiseMesh.h"
#include "UpdateVertexPositions.h"

#include <memory>

class DenoiseTopology;

class IteratedVertexUpdate
{
public:
  // The topology must outlive this object. inputPoints are the input positions x0 (one per vertex); the anchor
  // (may be nullptr: no hold) gives the fidelity weight and the bound, its inputPoints are not read. Every face is
  // checked against its state in the input as well (UpdateVertexPositions' `inputFaces`).
  IteratedVertexUpdate(const DenoiseTopology &topology, const VectorList &inputPoints, const VertexAnchor *anchor);
  ~IteratedVertexUpdate();
  IteratedVertexUpdate(const IteratedVertexUpdate &) = delete;
  IteratedVertexUpdate &operator=(const IteratedVertexUpdate &) = delete;

  // `iterations` iterations towards the filtered normals (one per face) from the current positions; nothing for
  // iterations below 1.
  void Update(const VectorList &normals, int iterations);

  // The current positions x0 + y (a vertex that never moved keeps x0 exactly).
  void Positions(VectorList &points) const;

  // For tests: every face tested for folds in every iteration, instead of only those whose vertices moved far
  // enough. The positions are the same.
  void SetTestEveryFace(bool every);

private:
  struct Implementation;
  std::unique_ptr<Implementation> Self;
};
