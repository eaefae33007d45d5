#pragma once

// Small meshes for the denoising tests, built in code, plus measures against their exact geometry.

#include "DenoiseMesh.h"

#include <array>
#include <string>
#include <vector>

namespace denoise_test
{
// A mesh from explicit points and triangles (vertex indices, counter-clockwise seen from outside).
DenoiseMesh MakeMesh(const std::vector<OpenMesh::Vec3d> &points, const std::vector<std::vector<int>> &triangles);

// The square [0, cells*spacing]^2 in the plane z = height, each cell split into two triangles along
// alternating diagonals; normals point to +z.
DenoiseMesh MakePlane(int cells, double spacing = 1.0, double height = 0.0);

// The vertex index of grid point (i, j) of MakePlane.
inline int PlaneVertex(int cells, int i, int j)
{
  return j * (cells + 1) + i;
}

// The closed cube [0, size]^3, each side an n x n grid of cells split into two triangles, outward
// normals. exactNormals receives the side normal of every face.
DenoiseMesh MakeCube(int n, double size, VectorList *exactNormals = nullptr);

// The closed surface of a union of unit cubes (voxels given by their integer lower corners), each cube
// face an n x n grid of cells split into two triangles, outward normals; exactNormals receives the
// axis normal of every face. The voxels must not touch along an edge or a corner only.
DenoiseMesh MakeVoxelSurface(const std::vector<std::array<int, 3>> &voxels, int n, VectorList *exactNormals = nullptr);

// The sphere of the given radius about the origin: an icosahedron whose faces are each split into
// subdivisions^2 triangles, projected onto the sphere; outward normals.
DenoiseMesh MakeSphere(int subdivisions, double radius);

// The corners of a clean mesh: vertices where faces with three or more different exact normals meet.
VectorList CornerPoints(const DenoiseMesh &mesh, const VectorList &exactNormals);

// A "U" of unit cells in the plane z = 0: two arms of width 2 cells and height armCells, joined by a
// base of height 2 cells, with a gap of one cell between the arms (no vertex is shared across it).
DenoiseMesh MakeHorseshoe(int armCells);

// A lone triangle far from everything else, added to the mesh; returns its face index.
int AddLoneTriangle(DenoiseMesh &mesh, const OpenMesh::Vec3d &corner);

// Moves every vertex along its (area-weighted, unit) vertex normal by Gaussian noise of the given
// standard deviation; fixed seed.
void AddNormalNoise(DenoiseMesh &mesh, double sigma, unsigned seed = 12345);

double MeanEdgeLength(const DenoiseMesh &mesh);

// Mean angle in degrees between the mesh's current face normals and the given exact normals.
double MeanAngularErrorDegrees(DenoiseMesh &mesh, const VectorList &exactNormals);

double AngleDegrees(const OpenMesh::Vec3d &a, const OpenMesh::Vec3d &b);

// Copies of all vertex positions.
VectorList Points(const DenoiseMesh &mesh);

// Writes the mesh as binary STL; returns false on failure.
bool WriteBinaryStl(const DenoiseMesh &mesh, const std::string &path);

// A fresh folder below the temporary folder, removed with its content at the end of the scope.
class ScratchFolder
{
public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  std::string operator/(const std::string &name) const { return this->path + "/" + name; }
  const std::string &Path() const { return this->path; }

private:
  std::string path;
};
} // namespace denoise_test
