/*
 * Scores the guidance patch of each face by how much its normals vary, and gives the patch's mean
 * normal. The constructor turns the mesh's connectivity into flat index arrays. Evaluate then
 * takes maxima per vertex and jumps per edge from the current normals, and combines them per face.
 * Differences stay squared until a patch's largest is known, with -1 standing for "no pair". The
 * evaluator keeps a reference to the patches passed in, so they must outlive it.
 */
#include "PatchEvaluator.h"

#include "DenoiseVectors.h"
#include "ParallelFor.h"

#include <algorithm>
#include <cmath>

namespace
{
// The larger of the two, a NaN value never replacing `largest` (std::max(largest, value)).
inline double Larger(double largest, double value)
{
  return largest < value ? value : largest;
}

// The largest squared difference between each normal of `firsts` and each of `seconds` (count > 0), `largest` when
// none is larger: the second normals four at a time in the lanes of one register, the last group filled up with
// the first of them again (a pair taken twice does not change the largest).
CASTREL_CLONES double LargestBetween(const OpenMesh::Vec3d *normals, const int *firsts, int ones, const int *seconds,
  int count, double largest)
{
  const V4 start = {largest, largest, largest, largest};
  V4 best = start;
  for (int k = 0; k < count; k += 4)
  {
    const OpenMesh::Vec3d *n[4];
    for (int l = 0; l < 4; ++l)
    {
      // With count 5 the second group holds seconds[4] and three copies of seconds[0], so no index
      // runs past the list.
      n[l] = &normals[seconds[k + l < count ? k + l : 0]];
    }
    const V4 x = {(*n[0])[0], (*n[1])[0], (*n[2])[0], (*n[3])[0]};
    const V4 y = {(*n[0])[1], (*n[1])[1], (*n[2])[1], (*n[3])[1]};
    const V4 z = {(*n[0])[2], (*n[1])[2], (*n[2])[2], (*n[3])[2]};
    for (int f = 0; f < ones; ++f)
    {
      const OpenMesh::Vec3d &m = normals[firsts[f]];
      const V4 dx = m[0] - x, dy = m[1] - y, dz = m[2] - z;
      const V4 value = (dx * dx + dy * dy) + dz * dz;
      // A comparison with NaN is false and keeps best, lane by lane, the same rule as Larger.
      best = best < value ? value : best;
    }
  }
  return Larger(Larger(Larger(Larger(largest, best[0]), best[1]), best[2]), best[3]);
}

bool Contains(const int *begin, const int *end, int value)
{
  return std::find(begin, end, value) != end;
}
} // namespace

PatchEvaluator::PatchEvaluator(const DenoiseMesh &mesh, const FaceLists &patches)
  : Patches(patches)
{
  const int numberOfFaces = static_cast<int>(mesh.n_faces());
  const int numberOfEdges = static_cast<int>(mesh.n_edges());
  this->VertexFaces = BuildFaceListsInBlocks(static_cast<int>(mesh.n_vertices()), []() { return 0; },
    [&mesh](int v, std::vector<int> &list, int) {
      for (DenoiseMesh::ConstVertexFaceIter vf = mesh.cvf_iter(DenoiseMesh::VertexHandle(v)); vf.is_valid(); ++vf)
      {
        list.push_back(vf->idx());
      }
    });

  this->EdgeFaces.resize(2 * static_cast<size_t>(numberOfEdges));
  // For an edge whose ends have six faces each, two of them shared, the first three entries are 0,
  // 4 and 8, and the next edge starts at 8.
  this->EdgeSides.assign(3 * static_cast<size_t>(numberOfEdges) + 1, 0);
  for (int e = 0; e < numberOfEdges; ++e)
  {
    const DenoiseMesh::EdgeHandle eh(e);
    const DenoiseMesh::HalfedgeHandle h0 = mesh.halfedge_handle(eh, 0);
    const DenoiseMesh::FaceHandle f0 = mesh.face_handle(h0), f1 = mesh.face_handle(mesh.halfedge_handle(eh, 1));
    this->EdgeFaces[2 * e] = f0.is_valid() ? f0.idx() : -1;
    this->EdgeFaces[2 * e + 1] = f1.is_valid() ? f1.idx() : -1;
    const int a = mesh.from_vertex_handle(h0).idx(), b = mesh.to_vertex_handle(h0).idx();
    this->EdgeSides[3 * e] = static_cast<int>(this->EdgeSideFaces.size());
    for (const int *f = this->VertexFaces.Begin(a); f != this->VertexFaces.End(a); ++f)
    {
      // A face around both ends is left out of both sides: its pairs with faces at either end
      // already lie within one vertex's list.
      if (!Contains(this->VertexFaces.Begin(b), this->VertexFaces.End(b), *f))
      {
        this->EdgeSideFaces.push_back(*f);
      }
    }
    this->EdgeSides[3 * e + 1] = static_cast<int>(this->EdgeSideFaces.size());
    for (const int *f = this->VertexFaces.Begin(b); f != this->VertexFaces.End(b); ++f)
    {
      if (!Contains(this->VertexFaces.Begin(a), this->VertexFaces.End(a), *f))
      {
        this->EdgeSideFaces.push_back(*f);
      }
    }
    this->EdgeSides[3 * e + 2] = static_cast<int>(this->EdgeSideFaces.size());
  }
  this->EdgeSides[3 * static_cast<size_t>(numberOfEdges)] = static_cast<int>(this->EdgeSideFaces.size());

  this->FaceCorners.assign(3 * static_cast<size_t>(numberOfFaces), 0);
  this->FaceEdges.assign(3 * static_cast<size_t>(numberOfFaces), 0);
  for (int f = 0; f < numberOfFaces; ++f)
  {
    int k = 0;
    // Slot k takes the halfedge's target vertex and its edge; the bound on k keeps a face out of
    // the next one's slots.
    for (DenoiseMesh::ConstFaceHalfedgeIter fh = mesh.cfh_iter(DenoiseMesh::FaceHandle(f)); fh.is_valid() && k < 3;
         ++fh, ++k)
    {
      this->FaceCorners[3 * f + k] = mesh.to_vertex_handle(*fh).idx();
      this->FaceEdges[3 * f + k] = mesh.edge_handle(*fh).idx();
    }
  }
  // Indexed by face like the patches, since Evaluate walks both lists with the same index.
  this->InnerEdges = BuildPatchInnerEdges(mesh, patches);
}

// Needs one area and one normal per face. Each loop finishes before the next starts, so the last
// one reads complete vertex and edge terms. Those terms live in members, so two calls on one
// evaluator must not overlap.
void PatchEvaluator::Evaluate(const std::vector<double> &areas, const VectorList &normals,
  std::vector<PatchRecord> &records)
{
  const int numberOfVertices = this->VertexFaces.Count();
  const int numberOfEdges = static_cast<int>(this->EdgeFaces.size() / 2);
  const int numberOfFaces = this->Patches.Count();
  this->RingLargest.resize(numberOfVertices);
  this->EdgeLargest.resize(numberOfEdges);
  this->Jumps.resize(numberOfEdges);

  // Largest differences within each vertex's faces.
  ParallelFor(numberOfVertices, [&](int begin, int end) {
    for (int v = begin; v < end; ++v)
    {
      // Squared differences are never negative, so any real pair replaces -1; a vertex with fewer
      // than two faces keeps it.
      double largest = -1.0;
      const int *first = this->VertexFaces.Begin(v);
      const int size = this->VertexFaces.Size(v);
      // Each face meets only those after it in the list, so four faces give 3 + 2 + 1 = 6 pairs.
      for (int k = 0; k + 1 < size; ++k)
      {
        largest = LargestBetween(normals.data(), first + k, 1, first + k + 1, size - k - 1, largest);
      }
      this->RingLargest[v] = largest;
    }
  });
  // Per edge: the largest difference between the faces around one end only and those around the other only, and
  // the normal jump across it.
  ParallelFor(numberOfEdges, [&](int begin, int end) {
    for (int e = begin; e < end; ++e)
    {
      const int *side = this->EdgeSideFaces.data();
      const int a = this->EdgeSides[3 * e], b = this->EdgeSides[3 * e + 1], c = this->EdgeSides[3 * e + 2];
      this->EdgeLargest[e] = a < b && b < c ? LargestBetween(normals.data(), side + a, b - a, side + b, c - b, -1.0) : -1.0;
      const int f0 = this->EdgeFaces[2 * e], f1 = this->EdgeFaces[2 * e + 1];
      // A boundary edge has no second normal to compare and counts as no jump.
      this->Jumps[e] = f0 >= 0 && f1 >= 0 ? (normals[f0] - normals[f1]).norm() : 0.0;
    }
  });

  records.resize(numberOfFaces);
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int a = begin; a < end; ++a)
    {
      const int *corners = &this->FaceCorners[3 * a];
      const int *edges = &this->FaceEdges[3 * a];
      double largest = -1.0;
      for (int k = 0; k < 3; ++k)
      {
        largest = Larger(largest, this->RingLargest[corners[k]]);
        largest = Larger(largest, this->EdgeLargest[edges[k]]);
      }
      // The square root preserves order, so one root of the largest square is enough.
      const double phi = largest >= 0.0 ? std::sqrt(largest) : -1.0;

      OpenMesh::Vec3d sum(0.0, 0.0, 0.0);
      for (const int *k = this->Patches.Begin(a); k != this->Patches.End(a); ++k)
      {
        sum += areas[*k] * normals[*k];
      }
      const double length = sum.norm();
      // A zero or NaN length fails the test and gives the zero vector instead of a division by it.
      records[a].meanNormal = length > 0.0 ? OpenMesh::Vec3d(sum / length) : OpenMesh::Vec3d(0.0, 0.0, 0.0);

      double rMax = -1.0;
      double rSum = 0.0;
      for (const int *e = this->InnerEdges.Begin(a); e != this->InnerEdges.End(a); ++e)
      {
        const double jump = this->Jumps[*e];
        rMax = std::max(rMax, jump);
        rSum += jump;
      }
      // With phi 0.5 and jumps 0.5, 0.1 and 0.4 this is 0.5 * 0.5 / 1.0 = 0.25. The small term
      // keeps a flat patch, whose jumps are all zero, at 0 instead of 0 / 0.
      records[a].consistency = phi * rMax / (rSum + 1e-9);
    }
  });
}
