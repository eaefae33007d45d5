#pragma once

#include "DenoiseMesh.h"

#include <cmath>

// The joint bilateral weight of face j in the filtering of face i:
//   exp(-|c(i) - c(j)|^2 / (2 sigmaS^2)) * A(j) * exp(-|g(i) - g(j)|^2 / (2 sigmaR^2))
// with centroids c, area A(j) and guidance normals g. A kernel whose distance is exactly 0 gives 1, so
// a width of 0 (or a face against itself) never produces 0/0.
inline double GaussianKernel(double squaredDistance, double sigma)
{
  if (squaredDistance == 0.0)
  {
    return 1.0;
  }
  return std::exp(-squaredDistance / (2.0 * sigma * sigma));
}

inline double FilterWeight(const OpenMesh::Vec3d &centroidI, const OpenMesh::Vec3d &centroidJ, double areaJ,
  const OpenMesh::Vec3d &guidanceI, const OpenMesh::Vec3d &guidanceJ, double sigmaS, double sigmaR)
{
  return GaussianKernel((centroidI - centroidJ).sqrnorm(), sigmaS) * areaJ *
    GaussianKernel((guidanceI - guidanceJ).sqrnorm(), sigmaR);
}
