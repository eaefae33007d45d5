#pragma once

// Guidance normals: every face's guidance patch (the faces sharing a vertex with it, then the face
// itself) is rated by a consistency value H, small when the patch's normals agree and large when the
// patch straddles a feature; each face then takes as guidance the area-weighted mean normal of the
// most consistent patch that contains it. Shared by the local and the global scheme. The per-face
// loops run on the denoising threads and give the same values for any thread count.

#include "DenoiseMesh.h"
#include "FaceLists.h"

#include <vector>

struct PatchRecord
{
  double consistency = 0.0;  // H = Phi * R_max / (R_sum + 1e-9)
  OpenMesh::Vec3d meanNormal; // normalised sum of area x normal over the patch (zero if that sum is zero)
};

// The interior edges of a patch (edges with a face on both sides, both in the patch), each once: for
// every patch face in list order and each of its edges in half-edge order, the first time it is met.
std::vector<int> PatchInnerEdges(const DenoiseMesh &mesh, const std::vector<int> &patch);

// For every patch, the two faces of each of its interior edges (in PatchInnerEdges order), stored as
// consecutive pairs. The patches' topology is fixed for a run, so this is built once.
FaceLists BuildPatchInnerEdgeFaces(const DenoiseMesh &mesh, const FaceLists &patches);
// The same edges as edge indices.
FaceLists BuildPatchInnerEdges(const DenoiseMesh &mesh, const FaceLists &patches);

// One PatchRecord per face, from its patch, the face areas and the current unit normals:
//   Phi   = the largest |n(k) - n(l)| over pairs of distinct members (-1 for a one-face patch),
//   R_max = the largest |n(f) - n(f')| over the interior edges (f, f') (-1 without any), R_sum their sum.
std::vector<PatchRecord> EvaluatePatches(const DenoiseMesh &mesh, const FaceLists &patches,
  const std::vector<double> &areas, const VectorList &normals);
void EvaluatePatches(const FaceLists &patches, const FaceLists &innerEdgeFaces, const std::vector<double> &areas,
  const VectorList &normals, std::vector<PatchRecord> &records);

// Runs EvaluatePatches, then gives every face a the mean normal of the candidate patch P(k), k in P(a)
// in list order, with the smallest H: the search starts from the value 1e8 with the first candidate
// chosen, and a candidate replaces the choice only when its H is strictly smaller.
VectorList SelectGuidanceNormals(const DenoiseMesh &mesh, const FaceLists &patches, const std::vector<double> &areas,
  const VectorList &normals);
void SelectGuidanceNormals(const FaceLists &patches, const std::vector<PatchRecord> &records, VectorList &guidance);
