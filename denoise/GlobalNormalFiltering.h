#pragma once

// The global guided normal filtering scheme. Same neighbourhoods, guidance normals and weights as the
// local scheme, but in each of normalIterations iterations all normals are found at once as the
// solution of
//   minimise (1 - lambda) sum_i |n'(i) - sum_j D(i,i) w(i,j) n'(j)|^2 + lambda sum_i |n'(i) - n(i)|^2,
// that is ((1 - lambda) B^T B + lambda I) X = lambda n with B = I - D W (see NormalSystem), lambda =
// smoothness; each row of X is normalised into the face's filtered normal, then the vertices follow
// (the vertex update of UpdateVertexPositions with vertexIterations, as IteratedVertexUpdate evaluates it). The
// weights are GuidedFilteringState::RowWeights, and the solver starts from the last iteration's solution.
//
// A face whose solved row has no direction keeps its current normal. When the system cannot be solved
// in an iteration (smoothness 0, a failed factorisation for smoothness outside (0, 1], or a degenerate
// input), a message goes to standard output, the current normals are kept for that iteration and no
// coordinate becomes NaN. result is sized to the faces and starts as the input's face normals.

#include "DenoiseMesh.h"
#include "DenoisingParameters.h"
#include "NormalSystem.h"

void GlobalNormalFiltering(DenoiseMesh &mesh, VectorList &result, const DenoisingParameters &parameters,
  GlobalSolver solver = GlobalSolver::Automatic);
