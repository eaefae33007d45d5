/*
 * Copies a half-edge mesh's connectivity into index arrays, with one pass over the faces and a
 * second over the vertices that packs their variable-length face lists end to end.
 */
#include "DenoiseTopology.h"

DenoiseTopology::DenoiseTopology(const DenoiseMesh &mesh)
{
  const int numberOfFaces = static_cast<int>(mesh.n_faces());
  const int numberOfVertices = static_cast<int>(mesh.n_vertices());

  // Face corners and the faces across their half-edges.
  this->FaceVertices.assign(3 * static_cast<size_t>(numberOfFaces), 0);
  this->FaceAdjacent.assign(3 * static_cast<size_t>(numberOfFaces), -1);
  for (int f = 0; f < numberOfFaces; ++f)
  {
    const DenoiseMesh::FaceHandle fh(f);
    int corner = 0;
    for (DenoiseMesh::ConstFaceHalfedgeIter it = mesh.cfh_iter(fh); it.is_valid() && corner < 3; ++it, ++corner)
    {
      const DenoiseMesh::HalfedgeHandle heh = *it;
      // Corner c is the vertex its half-edge points to, so the adjacent face stored at c shares
      // the edge from corner (c + 2) % 3 to corner c.
      this->FaceVertices[3 * f + corner] = mesh.to_vertex_handle(heh).idx();
      const DenoiseMesh::FaceHandle across = mesh.opposite_face_handle(heh);
      this->FaceAdjacent[3 * f + corner] = across.is_valid() ? across.idx() : -1;
    }
  }

  // Faces around each vertex, in the order of the outgoing half-edges.
  this->VertexFaceOffsets.assign(static_cast<size_t>(numberOfVertices) + 1, 0);
  this->VertexFaces.clear();
  this->VertexFaces.reserve(3 * static_cast<size_t>(numberOfFaces));
  for (int v = 0; v < numberOfVertices; ++v)
  {
    const DenoiseMesh::VertexHandle vh(v);
    for (DenoiseMesh::ConstVertexOHalfedgeIter it = mesh.cvoh_iter(vh); it.is_valid(); ++it)
    {
      const DenoiseMesh::FaceHandle fh = mesh.face_handle(*it);
      if (fh.is_valid())
      {
        this->VertexFaces.push_back(fh.idx());
      }
    }
    // Closes v's range and opens the next: face counts 2, 0, 3 give offsets 0, 2, 2, 5, an
    // isolated vertex getting an empty range.
    this->VertexFaceOffsets[v + 1] = static_cast<int>(this->VertexFaces.size());
  }
}
