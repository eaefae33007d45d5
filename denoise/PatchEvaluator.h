#pragma once

// EvaluatePatches (GuidanceNormals.h) for the guidance patches of all faces of one mesh, the same records bit for
// bit, from terms the patches share, each taken once per evaluation:
//  - A face's patch is the union of the face lists of its three corners, so the largest normal difference over its
//    pairs is the largest of: the largest within each corner's list, and for each of its edges, the largest between
//    the faces around one end only and those around the other end only (a pair in no common list has one member in
//    each of those). The largest of a set does not depend on the order of the comparisons (a NaN never wins), and
//    a difference and its negation have the same square, so Phi is the pairwise definition's.
//  - The normal jump across an edge is taken once per edge, then summed per patch over its interior edges in
//    PatchInnerEdges order.
//  - The area-weighted mean normal is summed over the patch's members in list order, as there.
// The connectivity terms are built once per run. The loops run on the denoising threads and give the same records
// for any thread count.

#include "DenoiseMesh.h"
#include "FaceLists.h"
#include "GuidanceNormals.h"

#include <vector>

class PatchEvaluator
{
public:
  // patches: BuildGuidancePatches of the same mesh.
  PatchEvaluator(const DenoiseMesh &mesh, const FaceLists &patches);

  // One record per face from the current areas and unit normals, into records (resized).
  void Evaluate(const std::vector<double> &areas, const VectorList &normals, std::vector<PatchRecord> &records);

private:
  const FaceLists &Patches;
  FaceLists VertexFaces;              // the faces around each vertex
  std::vector<int> EdgeSides;         // per edge: start of the faces around its first end only, then of those around
  std::vector<int> EdgeSideFaces;     // its second end only, 3 entries per edge into EdgeSideFaces (and one more)
  std::vector<int> EdgeFaces;         // per edge: its two faces (-1 for none)
  std::vector<int> FaceCorners;       // per face: its three vertices
  std::vector<int> FaceEdges;         // per face: its three edges
  FaceLists InnerEdges;               // per patch: its interior edges, in PatchInnerEdges order
  std::vector<double> RingLargest, EdgeLargest, Jumps;
};
