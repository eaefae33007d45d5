#pragma once

// The local, iterative guided normal filtering scheme. Each of normalIterations iterations:
//   1. centroids c, spatial width sigma_s = MeanAdjacentCentroidDistance(c, sigmaS), areas A, unit
//      normals n and guidance normals g of the current mesh;
//   2. for every face i with a non-empty neighbourhood N(i), its filtered normal is
//      normalise(sum over j in N(i) of w(i, j) n(j)),
//      w(i, j) = exp(-|c(i)-c(j)|^2 / (2 sigma_s^2)) A(j) exp(-|g(i)-g(j)|^2 / (2 sigmaR^2)),
//      all computed from the normals n of this iteration (the two exponentials as one, GuidedFilteringState::
//      RowWeights); a face with an empty neighbourhood, or whose weighted sum has no direction (zero or not
//      finite), keeps its previous filtered normal;
//   3. the vertex update of UpdateVertexPositions (vertexIterations iterations, with the input's faces and the
//      holds), as IteratedVertexUpdate evaluates it.
// The positions are those of these steps as written up to rounding.
// Neighbourhoods: radius kind (localScheme 0, radius in mean distances between centroids of
// edge-adjacent faces of the input mesh) or vertex-sharing kind (any other value); centralFace adds the
// face to its own neighbourhood. result is sized to the faces and starts as the input's face normals;
// on return it holds the last filtered normals and the mesh the denoised positions. With
// normalIterations below 1 the mesh is unchanged.

#include "DenoiseMesh.h"
#include "DenoisingParameters.h"

void LocalNormalFiltering(DenoiseMesh &mesh, VectorList &result, const DenoisingParameters &parameters);
