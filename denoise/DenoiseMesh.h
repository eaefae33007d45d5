#pragma once

// The half-edge triangle mesh of the denoising step.
//
// Points and normals are triples of doubles. Faces carry normals ("f:normals", kept up to date by
// ComputeFaceNormals); vertices, edges, halfedges and faces carry status flags, and vertices and faces
// also carry normal and colour properties. Handles are 32-bit indices; the denoising code addresses
// per-face and per-vertex data by handle index, so a mesh handed to it holds no deleted elements
// (a mesh read from a file never does).

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

#include <vector>

struct MyTraits : public OpenMesh::DefaultTraits
{
  typedef OpenMesh::Vec3d Point;
  typedef OpenMesh::Vec3d Normal;

  VertexAttributes(OpenMesh::Attributes::Status | OpenMesh::Attributes::Normal | OpenMesh::Attributes::Color);
  FaceAttributes(OpenMesh::Attributes::Status | OpenMesh::Attributes::Normal | OpenMesh::Attributes::Color);
  EdgeAttributes(OpenMesh::Attributes::Status);
  HalfedgeAttributes(OpenMesh::Attributes::Status);
};

typedef OpenMesh::TriMesh_ArrayKernelT<MyTraits> DenoiseMesh;

// One 3-vector per face (or per vertex), indexed by handle index.
typedef std::vector<OpenMesh::Vec3d> VectorList;
