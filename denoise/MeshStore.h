#pragma once

// Holds the four meshes of one denoising run, slots 0 to 3. Reading a file fills slot 3 and copies it
// into slots 0, 1 and 2; the denoising copies its result into slots 2 and 3. The copies into slots 0 to 2 are
// made when a slot is first asked for (a surface of a billion-voxel scan is some 50 MB a copy), from the mesh as
// read, so a slot gives what an eager copy would have given whatever happened to slot 3 in between.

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

  DenoiseMesh &Mesh(int slot);
  const DenoiseMesh &Mesh(int slot) const;
  // Puts a copy of `mesh` into the slot, in place of what it held (or was still to receive from the read).
  void SetMesh(int slot, const DenoiseMesh &mesh);

private:
  mutable DenoiseMesh Meshes[NumberOfSlots];
  mutable bool Pending[NumberOfSlots] = {}; // still to be copied from Read
  DenoiseMesh Read;                         // the mesh as read, while a slot is pending
};

// True when every point of the mesh has three finite coordinates.
bool HasOnlyFinitePoints(const DenoiseMesh &mesh);
