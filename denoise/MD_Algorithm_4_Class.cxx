#include "MD_Algorithm_4_Class.h"

#include "FaceQuantities.h"
#include "GlobalNormalFiltering.h"
#include "LocalNormalFiltering.h"
#include "MeshStore.h"

#include <utility>

MD_Algorithm_4_Class::MD_Algorithm_4_Class(MeshStore *store, GlobalSolver solver)
  : MeshDenoisingBase(store)
  , Solver(solver)
{
}

DenoiseMesh MD_Algorithm_4_Class::Denoise(DenoiseMesh inputMesh, const DenoisingParameters &parameters)
{
  DenoiseMesh result(std::move(inputMesh));
  if (parameters.denoiseType != 0)
  {
    GlobalNormalFiltering(result, this->Normals, parameters, this->Solver);
  }
  else
  {
    LocalNormalFiltering(result, this->Normals, parameters);
  }
  // The stored face normals follow the final positions.
  ComputeFaceNormals(result);
  if (this->Store)
  {
    this->Store->Mesh(2) = result;
    this->Store->Mesh(3) = result;
  }
  return result;
}
