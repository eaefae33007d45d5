#pragma once

#include "DenoiseMesh.h"

#include <vector>

// The connectivity of a DenoiseMesh in flat arrays, taken once per run (the denoising never changes
// connectivity). Element orders follow the mesh's own circulators, so sums taken over these arrays
// equal sums taken with the circulators.
class DenoiseTopology
{
public:
  explicit DenoiseTopology(const DenoiseMesh &mesh);

  int NumberOfFaces() const { return static_cast<int>(this->FaceVertices.size() / 3); }
  int NumberOfVertices() const { return static_cast<int>(this->VertexFaceOffsets.size()) - 1; }

  // Three vertex indices per face, in the order of the face's half-edges.
  std::vector<int> FaceVertices;
  // Three entries per face: the face across each of its half-edges (same order), -1 at a boundary.
  std::vector<int> FaceAdjacent;
  // Faces around each vertex: the faces of the half-edges leaving it, half-edges without a face
  // skipped; vertex v's faces are VertexFaces[VertexFaceOffsets[v] .. VertexFaceOffsets[v + 1] - 1].
  std::vector<int> VertexFaceOffsets;
  std::vector<int> VertexFaces;
};
