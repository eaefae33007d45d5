#include "MeshStore.h"

bool MeshStore::ReadMesh(const std::string &path)
{
  for (DenoiseMesh &mesh : this->Meshes)
  {
    mesh.clear();
  }
  OpenMesh::IO::Options options;
  if (!OpenMesh::IO::read_mesh(this->Meshes[3], path, options))
  {
    this->Meshes[3].clear();
    return false;
  }
  for (int slot = 0; slot < 3; ++slot)
  {
    this->Meshes[slot] = this->Meshes[3];
  }
  return true;
}
