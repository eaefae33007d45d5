#pragma once

// Face neighbourhoods of a DenoiseMesh: the faces sharing a vertex with a face, the faces within a
// radius reached through vertex-sharing steps, the filtering neighbourhoods and the guidance patches.
// The bulk builders run on the denoising threads; their lists do not depend on the thread count.

#include "DenoiseMesh.h"
#include "FaceLists.h"

#include <vector>

enum class NeighbourhoodKind
{
  Radius,       // faces within an absolute radius of the face's centroid
  VertexSharing // faces sharing at least one vertex with the face
};

// localScheme 0 selects the radius kind, any other value the vertex-sharing kind.
NeighbourhoodKind NeighbourhoodKindFor(int localScheme);

// All faces other than the face itself that share at least one vertex with it, each once, in
// ascending index order.
std::vector<int> VertexSharingFaces(const DenoiseMesh &mesh, DenoiseMesh::FaceHandle face);

// VertexSharingFaces of every face, in face order.
FaceLists BuildVertexSharingLists(const DenoiseMesh &mesh);

// Breadth-first growth from the seed through vertex-sharing faces: a face is queued when its centroid
// lies at most radius from the seed's centroid, and every face met is marked visited whether queued or
// not, so a face outside the radius is never passed through. The result lists the faces in the order
// they leave the queue; the seed itself is never in it.
std::vector<int> RadiusFaces(const DenoiseMesh &mesh, DenoiseMesh::FaceHandle seed, double radius);

// For every face in index order: its vertex-sharing faces (VertexSharing kind) or its radius faces
// (Radius kind, absolute radius), then, if centralFace is set, the face itself at the end.
FaceLists BuildFilterNeighbourhoods(const DenoiseMesh &mesh, NeighbourhoodKind kind, double radius, bool centralFace);
// The same with the vertex-sharing lists already built.
FaceLists BuildFilterNeighbourhoods(const DenoiseMesh &mesh, const FaceLists &vertexSharing, NeighbourhoodKind kind,
  double radius, bool centralFace);

// For every face: its vertex-sharing faces followed by the face itself.
FaceLists BuildGuidancePatches(const DenoiseMesh &mesh);
FaceLists BuildGuidancePatches(const FaceLists &vertexSharing);
