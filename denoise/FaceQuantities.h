#pragma once

// Per-face quantities of a DenoiseMesh: unit normals, areas, centroids, and the mean distance between
// the centroids of edge-adjacent faces that sets the scale of the neighbourhood radius and of the
// spatial filter width. Results are arrays indexed by face index. The loops run on the denoising
// threads and give the same values for any thread count.

#include "DenoiseMesh.h"

#include <vector>

class DenoiseTopology;

// Updates the mesh's face normals ("f:normals", requested if absent) from the current positions and
// returns a copy of them. Normals are unit vectors, right-handed with respect to the face's vertex
// order; a face of zero area gets the zero vector.
VectorList ComputeFaceNormals(DenoiseMesh &mesh);

// Half the norm of the cross product of two edge vectors of each triangle.
std::vector<double> ComputeFaceAreas(const DenoiseMesh &mesh);

// Mean of the face's vertex positions.
OpenMesh::Vec3d FaceCentroid(const DenoiseMesh &mesh, DenoiseMesh::FaceHandle face);

// FaceCentroid of every face.
VectorList ComputeFaceCentroids(const DenoiseMesh &mesh);
// The same from flat connectivity and one position per vertex (used inside the vertex update).
void ComputeFaceCentroids(const DenoiseTopology &topology, const VectorList &points, VectorList &centroids);

// Centroids, areas and unit normals of every face from one position per vertex (corners in the order of
// DenoiseTopology::FaceVertices, which is the mesh's face-vertex order), in one pass: the numbers of
// ComputeFaceCentroids, ComputeFaceAreas and ComputeFaceNormals, bit for bit. The arrays are resized to the faces.
void ComputeFaceQuantities(const DenoiseTopology &topology, const VectorList &points, VectorList &centroids,
  std::vector<double> &areas, VectorList &normals);

// The mesh's face normals ("f:normals", requested if absent) set to the given ones.
void StoreFaceNormals(DenoiseMesh &mesh, const VectorList &normals);

// factor x the mean, over every face and every edge of it that has a face on its other side, of the
// distance between the centroids of the two faces (interior edges count once from each side).
// A mesh without edge-adjacent faces gives 0.
double MeanAdjacentCentroidDistance(const DenoiseMesh &mesh, const VectorList &centroids, double factor);
double MeanAdjacentCentroidDistance(const DenoiseMesh &mesh, double factor);
double MeanAdjacentCentroidDistance(const DenoiseTopology &topology, const VectorList &centroids, double factor);
