/*
 * Computes face normals, areas, centroids and the scaled mean distance between adjacent centroids,
 * either from the mesh or from flat corner indices and a point array. Each parallel loop writes
 * only the slots of its own faces, so the threads need no locking. The mean takes two stages:
 * per-face sums and counts in parallel, then one serial reduction in MeanFromPartials. The flat
 * variants resize arrays owned by the caller, which can therefore be reused from one iteration to
 * the next.
 */
#include "FaceQuantities.h"

#include "DenoiseTopology.h"
#include "ParallelFor.h"

#include <algorithm>

namespace
{
inline OpenMesh::Vec3d Centroid(const OpenMesh::Vec3d &p0, const OpenMesh::Vec3d &p1, const OpenMesh::Vec3d &p2)
{
  return (p0 + p1 + p2) / 3.0;
}

// The mesh library's triangle normal (PolyMeshT::calc_face_normal of three points), with its operations in its
// order: the cross product of p2 - p1 and p0 - p1, scaled by the reciprocal of its length; zero for no area.
inline OpenMesh::Vec3d TriangleNormal(const OpenMesh::Vec3d &p0, const OpenMesh::Vec3d &p1, const OpenMesh::Vec3d &p2)
{
  // For (0,0,0), (1,0,0), (1,1,0) the edges are (0,1,0) and (-1,0,0), and their cross product is
  // (0,0,1): corners running counterclockwise give a normal towards the viewer.
  const OpenMesh::Vec3d n = OpenMesh::cross(p2 - p1, p0 - p1);
  const double length = n.norm();
  // Dividing by the length could round differently from multiplying by its reciprocal and break
  // the exact match with ComputeFaceNormals. The zero test keeps a degenerate face from turning
  // into NaN.
  return length != 0.0 ? OpenMesh::Vec3d(n * (1.0 / length)) : OpenMesh::Vec3d(0.0, 0.0, 0.0);
}

// Sums the per-face partial sums in face order, so the total does not depend on the thread count.
double MeanFromPartials(const std::vector<double> &sums, const std::vector<int> &counts, double factor)
{
  double total = 0.0;
  long long pairs = 0;
  for (size_t f = 0; f < sums.size(); ++f)
  {
    total += sums[f];
    pairs += counts[f];
  }
  // Without any adjacent pair the division below would be 0/0.
  if (pairs == 0)
  {
    return 0.0;
  }
  // Two triangles sharing one edge, with centroids 0.5 apart, each contribute 0.5 and one count:
  // 1.0 / 2 = 0.5, and a factor of 2 gives 1.0.
  return factor * (total / static_cast<double>(pairs));
}
} // namespace

VectorList ComputeFaceNormals(DenoiseMesh &mesh)
{
  // The property must exist before the threads write to it. OpenMesh counts requests, so asking
  // only when it is absent avoids raising that count on every call.
  if (!mesh.has_face_normals())
  {
    mesh.request_face_normals();
  }
  const int numberOfFaces = static_cast<int>(mesh.n_faces());
  VectorList normals(numberOfFaces);
  ParallelFor(numberOfFaces, [&mesh, &normals](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      const DenoiseMesh::FaceHandle fh(f);
      normals[f] = mesh.calc_face_normal(fh);
      mesh.set_normal(fh, normals[f]);
    }
  });
  return normals;
}

std::vector<double> ComputeFaceAreas(const DenoiseMesh &mesh)
{
  const int numberOfFaces = static_cast<int>(mesh.n_faces());
  std::vector<double> areas(numberOfFaces, 0.0);
  ParallelFor(numberOfFaces, [&mesh, &areas](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      // Reads exactly three corners, so the faces have to be triangles.
      DenoiseMesh::ConstFaceVertexIter it = mesh.cfv_iter(DenoiseMesh::FaceHandle(f));
      const OpenMesh::Vec3d &p0 = mesh.point(*it);
      ++it;
      const OpenMesh::Vec3d &p1 = mesh.point(*it);
      ++it;
      const OpenMesh::Vec3d &p2 = mesh.point(*it);
      // Perpendicular edges of length 3 and 4 have a cross product of length 12, so the area is 6;
      // collinear corners give 0.
      areas[f] = 0.5 * OpenMesh::cross(p1 - p0, p2 - p0).norm();
    }
  });
  return areas;
}

OpenMesh::Vec3d FaceCentroid(const DenoiseMesh &mesh, DenoiseMesh::FaceHandle face)
{
  DenoiseMesh::ConstFaceVertexIter it = mesh.cfv_iter(face);
  const OpenMesh::Vec3d &p0 = mesh.point(*it);
  ++it;
  const OpenMesh::Vec3d &p1 = mesh.point(*it);
  ++it;
  const OpenMesh::Vec3d &p2 = mesh.point(*it);
  return Centroid(p0, p1, p2);
}

VectorList ComputeFaceCentroids(const DenoiseMesh &mesh)
{
  const int numberOfFaces = static_cast<int>(mesh.n_faces());
  VectorList centroids(numberOfFaces);
  ParallelFor(numberOfFaces, [&mesh, &centroids](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      centroids[f] = FaceCentroid(mesh, DenoiseMesh::FaceHandle(f));
    }
  });
  return centroids;
}

void ComputeFaceCentroids(const DenoiseTopology &topology, const VectorList &points, VectorList &centroids)
{
  const int numberOfFaces = topology.NumberOfFaces();
  centroids.resize(numberOfFaces);
  const int *corners = topology.FaceVertices.data();
  ParallelFor(numberOfFaces, [corners, &points, &centroids](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      // Corners lie three per face, so face 2 reads entries 6, 7 and 8; their values index points.
      centroids[f] = Centroid(points[corners[3 * f]], points[corners[3 * f + 1]], points[corners[3 * f + 2]]);
    }
  });
}

// Loads each face's corners once for all three results. The formulas repeat those of the separate
// functions operation for operation; altering one here alone would make the two paths differ in
// the last bits.
void ComputeFaceQuantities(const DenoiseTopology &topology, const VectorList &points, VectorList &centroids,
  std::vector<double> &areas, VectorList &normals)
{
  const int numberOfFaces = topology.NumberOfFaces();
  centroids.resize(numberOfFaces);
  areas.resize(numberOfFaces);
  normals.resize(numberOfFaces);
  const int *corners = topology.FaceVertices.data();
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      const OpenMesh::Vec3d &p0 = points[corners[3 * f]], &p1 = points[corners[3 * f + 1]],
                            &p2 = points[corners[3 * f + 2]];
      centroids[f] = Centroid(p0, p1, p2);
      areas[f] = 0.5 * OpenMesh::cross(p1 - p0, p2 - p0).norm();
      normals[f] = TriangleNormal(p0, p1, p2);
    }
  });
}

void StoreFaceNormals(DenoiseMesh &mesh, const VectorList &normals)
{
  if (!mesh.has_face_normals())
  {
    mesh.request_face_normals();
  }
  // Taking the smaller count ignores surplus normals and leaves the remaining faces' stored
  // normals untouched when too few are given.
  const int numberOfFaces = static_cast<int>(std::min(normals.size(), mesh.n_faces()));
  for (int f = 0; f < numberOfFaces; ++f)
  {
    mesh.set_normal(DenoiseMesh::FaceHandle(f), normals[f]);
  }
}

// Needs one centroid per face of the mesh, in face order; the neighbour's centroid is looked up by
// its face index.
double MeanAdjacentCentroidDistance(const DenoiseMesh &mesh, const VectorList &centroids, double factor)
{
  const int numberOfFaces = static_cast<int>(mesh.n_faces());
  std::vector<double> sums(numberOfFaces, 0.0);
  std::vector<int> counts(numberOfFaces, 0);
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      for (DenoiseMesh::ConstFaceHalfedgeIter it = mesh.cfh_iter(DenoiseMesh::FaceHandle(f)); it.is_valid(); ++it)
      {
        const DenoiseMesh::FaceHandle across = mesh.opposite_face_handle(*it);
        // On a boundary edge there is no opposite face, so the edge adds neither distance nor
        // count and does not pull the mean down.
        if (across.is_valid())
        {
          // Only the slot of f is written, never the neighbour's, which another thread may own.
          // The neighbour adds the same distance when its own turn comes.
          sums[f] += (centroids[f] - centroids[across.idx()]).norm();
          ++counts[f];
        }
      }
    }
  });
  return MeanFromPartials(sums, counts, factor);
}

double MeanAdjacentCentroidDistance(const DenoiseMesh &mesh, double factor)
{
  return MeanAdjacentCentroidDistance(mesh, ComputeFaceCentroids(mesh), factor);
}

// Flat counterpart of the mesh version, with three adjacency entries per face in place of halfedge
// steps; both share the same reduction.
double MeanAdjacentCentroidDistance(const DenoiseTopology &topology, const VectorList &centroids, double factor)
{
  const int numberOfFaces = topology.NumberOfFaces();
  std::vector<double> sums(numberOfFaces, 0.0);
  std::vector<int> counts(numberOfFaces, 0);
  const int *adjacent = topology.FaceAdjacent.data();
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int f = begin; f < end; ++f)
    {
      for (int k = 0; k < 3; ++k)
      {
        const int across = adjacent[3 * f + k];
        // A negative entry means no face lies across that edge; using it as an index would read
        // outside the centroids.
        if (across >= 0)
        {
          sums[f] += (centroids[f] - centroids[across]).norm();
          ++counts[f];
        }
      }
    }
  });
  return MeanFromPartials(sums, counts, factor);
}
