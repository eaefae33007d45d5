#pragma once

#include "MeshDenoisingBase.h"
#include "NormalSystem.h"

// Guided mesh normal filtering: the local scheme (denoiseType 0) or the global scheme (any other
// value), with the neighbourhood kind, central face, radius, widths, smoothness and iteration counts of
// the parameters. The result is also copied into slots 2 and 3 of the store (when there is one).
class MD_Algorithm_4_Class : public MeshDenoisingBase
{
public:
  explicit MD_Algorithm_4_Class(MeshStore *store, GlobalSolver solver = GlobalSolver::Automatic);

  DenoiseMesh Denoise(DenoiseMesh inputMesh, const DenoisingParameters &parameters) override;

  // The filtered face normals of the last Denoise call.
  const VectorList &FilteredNormals() const { return this->Normals; }

private:
  GlobalSolver Solver;
  VectorList Normals;
};
