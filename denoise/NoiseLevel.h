#pragma once

// The noise level of a surface: a robust estimate of the standard deviation of its vertices' scatter along the
// surface normal, in the mesh's units. For every vertex v, s(v) is its offset along its (area-weighted) vertex
// normal from the mean of its neighbours; a smooth surface gives an s that varies slowly (it follows the
// curvature), noise gives one that does not. The estimate is the median over the vertices of
// |s(v) - mean of s over the neighbours of v|, scaled so that independent Gaussian offsets of standard deviation
// sigma along the normals of a regular triangulation give sigma. Curved but clean surfaces (a sphere, a cusp)
// thus measure close to zero. Vertices on sharp edges and corners (faces around them whose normals differ by more
// than 70 degrees) have no offset, and so do not count, nor do their neighbours.
// Vertices without faces, or whose neighbours are not all known, are left out. A mesh too coarse for that (every
// vertex within two rings of a sharp edge) is measured by the median size of s itself, over the vertices off the
// edges, or over all vertices when none is; a mesh without any measurable vertex gives 0.

#include "DenoiseMesh.h"

class DenoiseTopology;

// Faces around a vertex whose unit normals have a smaller dot product than this (they differ by more than 70
// degrees) meet at a sharp edge or corner of the object: noise of a fifth of the edge length tilts neighbouring
// faces by some 25 degrees, the rounded parts of a dental model at the remeshed density by 30 to 40.
constexpr double SharpFeatureCosine = 0.342;

// The sum of the cross products of v's faces (twice their area-weighted normal) and whether two of its faces'
// normals differ by more than 70 degrees (v on a sharp edge or corner). `units` is working storage.
struct VertexFaces
{
  OpenMesh::Vec3d normalSum;
  bool sharp;
};
VertexFaces ExamineVertexFaces(const DenoiseTopology &topology, const VectorList &points, int v, VectorList &units);

// With ignoreFeatures, vertices on sharp edges are measured as any other.
double MeasureNoiseLevel(const DenoiseTopology &topology, const VectorList &points, bool ignoreFeatures = false);
