#include "GuidanceNormals.h"

#include "ParallelFor.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Per-thread markers over faces and edges; a slot holds the patch (owner face) that marked it last.
struct PatchMarkers
{
  std::vector<int> faceOwner;
  std::vector<int> edgeOwner;
};

// PatchInnerEdges of one patch, appending the edges (or the face pairs of the edges) to out.
void CollectInnerEdges(const DenoiseMesh &mesh, const int *begin, const int *end, int owner, PatchMarkers &markers,
  bool facePairs, std::vector<int> &out)
{
  for (const int *it = begin; it != end; ++it)
  {
    markers.faceOwner[*it] = owner;
  }
  for (const int *it = begin; it != end; ++it)
  {
    for (DenoiseMesh::ConstFaceHalfedgeIter fh = mesh.cfh_iter(DenoiseMesh::FaceHandle(*it)); fh.is_valid(); ++fh)
    {
      const DenoiseMesh::EdgeHandle eh = mesh.edge_handle(*fh);
      if (markers.edgeOwner[eh.idx()] == owner)
      {
        continue;
      }
      const DenoiseMesh::FaceHandle f0 = mesh.face_handle(mesh.halfedge_handle(eh, 0));
      const DenoiseMesh::FaceHandle f1 = mesh.face_handle(mesh.halfedge_handle(eh, 1));
      if (!f0.is_valid() || !f1.is_valid())
      {
        continue;
      }
      markers.edgeOwner[eh.idx()] = owner;
      if (markers.faceOwner[f0.idx()] == owner && markers.faceOwner[f1.idx()] == owner)
      {
        if (facePairs)
        {
          out.push_back(f0.idx());
          out.push_back(f1.idx());
        }
        else
        {
          out.push_back(eh.idx());
        }
      }
    }
  }
}

// The largest (n(k) - n(l)).sqrnorm() over the pairs k < l of the faces first .. last - 1; -1 for fewer than two.
// The members' normals are copied by coordinate into `members`, and the differences of one member with all later
// ones are taken two at a time in SSE2 lanes, each with the scalar expression's operations in its order. The
// largest of a set of numbers does not depend on the order in which they are compared (a NaN, never larger, is
// passed over either way, and no difference is -0), so the result is that of the plain double loop, bit for bit.
double LargestSquaredDifference(const VectorList &normals, const int *first, const int *last,
  std::vector<double> &members)
{
  const int count = static_cast<int>(last - first);
  members.resize(3 * static_cast<size_t>(count));
  double *x = members.data(), *y = x + count, *z = y + count;
  for (int k = 0; k < count; ++k)
  {
    const OpenMesh::Vec3d &n = normals[first[k]];
    x[k] = n[0];
    y[k] = n[1];
    z[k] = n[2];
  }
  double largest = -1.0;
  for (int k = 0; k < count; ++k)
  {
    int l = k + 1;
#if defined(__SSE2__)
    const __m128d xk = _mm_set1_pd(x[k]), yk = _mm_set1_pd(y[k]), zk = _mm_set1_pd(z[k]);
    __m128d pairLargest = _mm_set1_pd(-1.0);
    for (; l + 1 < count; l += 2)
    {
      const __m128d dx = _mm_sub_pd(xk, _mm_loadu_pd(x + l));
      const __m128d dy = _mm_sub_pd(yk, _mm_loadu_pd(y + l));
      const __m128d dz = _mm_sub_pd(zk, _mm_loadu_pd(z + l));
      const __m128d squared = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz));
      // maxpd gives its second operand unless the first is larger: a NaN difference is passed over, as by std::max.
      pairLargest = _mm_max_pd(squared, pairLargest);
    }
    double lanes[2];
    _mm_storeu_pd(lanes, pairLargest);
    largest = std::max(largest, std::max(lanes[0], lanes[1]));
#endif
    for (; l < count; ++l)
    {
      const double dx = x[k] - x[l], dy = y[k] - y[l], dz = z[k] - z[l];
      largest = std::max(largest, dx * dx + dy * dy + dz * dz);
    }
  }
  return largest;
}
} // namespace

std::vector<int> PatchInnerEdges(const DenoiseMesh &mesh, const std::vector<int> &patch)
{
  PatchMarkers markers;
  markers.faceOwner.assign(mesh.n_faces(), -1);
  markers.edgeOwner.assign(mesh.n_edges(), -1);
  std::vector<int> edges;
  CollectInnerEdges(mesh, patch.data(), patch.data() + patch.size(), 0, markers, false, edges);
  return edges;
}

namespace
{
FaceLists BuildInnerEdgeLists(const DenoiseMesh &mesh, const FaceLists &patches, bool facePairs)
{
  const int numberOfFaces = static_cast<int>(mesh.n_faces());
  const int numberOfEdges = static_cast<int>(mesh.n_edges());
  auto makeMarkers = [numberOfFaces, numberOfEdges]() {
    PatchMarkers markers;
    markers.faceOwner.assign(numberOfFaces, -1);
    markers.edgeOwner.assign(numberOfEdges, -1);
    return markers;
  };
  return BuildFaceListsInBlocks(patches.Count(), makeMarkers,
    [&mesh, &patches, facePairs](int a, std::vector<int> &list, PatchMarkers &markers) {
      CollectInnerEdges(mesh, patches.Begin(a), patches.End(a), a, markers, facePairs, list);
    });
}
} // namespace

FaceLists BuildPatchInnerEdgeFaces(const DenoiseMesh &mesh, const FaceLists &patches)
{
  return BuildInnerEdgeLists(mesh, patches, true);
}

FaceLists BuildPatchInnerEdges(const DenoiseMesh &mesh, const FaceLists &patches)
{
  return BuildInnerEdgeLists(mesh, patches, false);
}

std::vector<PatchRecord> EvaluatePatches(const DenoiseMesh &mesh, const FaceLists &patches,
  const std::vector<double> &areas, const VectorList &normals)
{
  std::vector<PatchRecord> records;
  EvaluatePatches(patches, BuildPatchInnerEdgeFaces(mesh, patches), areas, normals, records);
  return records;
}

void EvaluatePatches(const FaceLists &patches, const FaceLists &innerEdgeFaces, const std::vector<double> &areas,
  const VectorList &normals, std::vector<PatchRecord> &records)
{
  const int numberOfPatches = patches.Count();
  records.resize(numberOfPatches);
  ParallelFor(numberOfPatches, [&](int begin, int end) {
    std::vector<double> members;
    for (int a = begin; a < end; ++a)
    {
      const int *first = patches.Begin(a);
      const int *last = patches.End(a);

      // Phi: the largest normal difference over all pairs of members (squared; the root is monotone).
      double phi = -1.0;
      const double largestSquared = LargestSquaredDifference(normals, first, last, members);
      if (largestSquared >= 0.0)
      {
        phi = std::sqrt(largestSquared);
      }

      // Area-weighted mean normal.
      OpenMesh::Vec3d sum(0.0, 0.0, 0.0);
      for (const int *k = first; k != last; ++k)
      {
        sum += areas[*k] * normals[*k];
      }
      const double length = sum.norm();
      records[a].meanNormal = length > 0.0 ? OpenMesh::Vec3d(sum / length) : OpenMesh::Vec3d(0.0, 0.0, 0.0);

      // Normal jumps across the patch's interior edges.
      double rMax = -1.0;
      double rSum = 0.0;
      for (const int *e = innerEdgeFaces.Begin(a); e != innerEdgeFaces.End(a); e += 2)
      {
        const double jump = (normals[e[0]] - normals[e[1]]).norm();
        rMax = std::max(rMax, jump);
        rSum += jump;
      }

      // Consistency.
      records[a].consistency = phi * rMax / (rSum + 1e-9);
    }
  });
}

VectorList SelectGuidanceNormals(const DenoiseMesh &mesh, const FaceLists &patches, const std::vector<double> &areas,
  const VectorList &normals)
{
  VectorList guidance;
  SelectGuidanceNormals(patches, EvaluatePatches(mesh, patches, areas, normals), guidance);
  return guidance;
}

void SelectGuidanceNormals(const FaceLists &patches, const std::vector<PatchRecord> &records, VectorList &guidance)
{
  const int numberOfFaces = patches.Count();
  guidance.resize(numberOfFaces);
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int a = begin; a < end; ++a)
    {
      if (patches.Empty(a))
      {
        guidance[a] = records[a].meanNormal;
        continue;
      }
      double best = 1e8;
      int chosen = *patches.Begin(a);
      for (const int *k = patches.Begin(a); k != patches.End(a); ++k)
      {
        if (records[*k].consistency < best)
        {
          best = records[*k].consistency;
          chosen = *k;
        }
      }
      guidance[a] = records[chosen].meanNormal;
    }
  });
}
