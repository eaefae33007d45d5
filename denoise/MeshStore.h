#pragma once

// Holds the four meshes of one denoising run, slots 0 to 3. Reading a file fills slot 3 and copies it
// into slots 0, 1 and 2; the denoising copies its result into slots 2 and 3.

#include "DenoiseMesh.h"

#include <string>

class MeshStore
{
public:
  static const int NumberOfSlots = 4;

  // Reads the file with OpenMesh's reader (format from the extension). Returns false, leaving the slots
  // empty, when the path is not a readable regular file, the file cannot be read, or a point of it has a
  // coordinate that is not a finite number.
  // The cause of a failure goes to *cause when given.
  bool ReadMesh(const std::string &path, std::string *cause = nullptr);

  DenoiseMesh &Mesh(int slot) { return this->Meshes[slot]; }
  const DenoiseMesh &Mesh(int slot) const { return this->Meshes[slot]; }

private:
  DenoiseMesh Meshes[NumberOfSlots];
};

// True when every point of the mesh has three finite coordinates.
bool HasOnlyFinitePoints(const DenoiseMesh &mesh);
