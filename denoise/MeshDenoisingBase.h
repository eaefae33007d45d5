#pragma once

#include "DenoiseMesh.h"
#include "DenoisingParameters.h"

class MeshStore;

// Base of the denoising algorithms: an algorithm works for one MeshStore, which it does not own.
class MeshDenoisingBase
{
public:
  explicit MeshDenoisingBase(MeshStore *store);
  virtual ~MeshDenoisingBase();

  // Returns the denoised copy of the input mesh.
  virtual DenoiseMesh Denoise(DenoiseMesh inputMesh, const DenoisingParameters &parameters) = 0;

protected:
  MeshStore *Store;
};
