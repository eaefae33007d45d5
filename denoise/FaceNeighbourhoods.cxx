/*
 * Turns mesh connectivity and face centroids into one index list per face. The vertex-sharing
 * lists come first: they are one kind of neighbourhood themselves, the steps of the breadth-first
 * growth for the other, and the base of the guidance patches. Overloads that take them ready-made
 * let a caller build them once for several uses.
 */
#include "FaceNeighbourhoods.h"

#include "FaceQuantities.h"
#include "ParallelFor.h"

#include <algorithm>

namespace
{
// Scratch factory for builders that need no working storage; its int arrives as the unnamed last
// parameter of their fill functions.
int NoScratch()
{
  return 0;
}

// A queue reused by the radius growth of one thread.
std::vector<int> &ScratchQueue()
{
  // Keeps its capacity from face to face. GrowRadius clears it before use, so entries left by an
  // earlier face do no harm.
  static thread_local std::vector<int> queue;
  return queue;
}

// VertexSharingFaces into a reused list.
void FillVertexSharingFaces(const DenoiseMesh &mesh, int face, std::vector<int> &faces)
{
  faces.clear();
  const DenoiseMesh::FaceHandle fh(face);
  for (DenoiseMesh::ConstFaceVertexIter fv = mesh.cfv_iter(fh); fv.is_valid(); ++fv)
  {
    for (DenoiseMesh::ConstVertexFaceIter vf = mesh.cvf_iter(*fv); vf.is_valid(); ++vf)
    {
      if (vf->idx() != face)
      {
        faces.push_back(vf->idx());
      }
    }
  }
  // A face across an edge shares two vertices and is pushed twice. std::unique drops only adjacent
  // repeats, so the sort must come first: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
}

// Radius growth for one seed, as RadiusFaces describes; visited holds the seed index for faces
// already met from this seed.
void GrowRadius(int seed, const FaceLists &vertexSharing, const VectorList &centroids, double radius,
  std::vector<int> &visited, std::vector<int> &queue, std::vector<int> &result)
{
  // Marks are seed indices, not flags, so the array needs no reset between seeds: a mark left by
  // seed 4 reads as unvisited for seed 5. This relies on growing each seed only once per marker
  // array.
  visited[seed] = seed;
  queue.clear();
  queue.push_back(seed);
  const OpenMesh::Vec3d &center = centroids[seed];
  // Indexed because the loop body appends to the queue, which may reallocate and would invalidate
  // iterators.
  for (size_t front = 0; front < queue.size(); ++front)
  {
    const int face = queue[front];
    if (face != seed)
    {
      result.push_back(face);
    }
    for (const int *it = vertexSharing.Begin(face); it != vertexSharing.End(face); ++it)
    {
      const int candidate = *it;
      if (visited[candidate] == seed)
      {
        continue;
      }
      // Measured from the seed, not from the face being expanded. With centroids at 0, 1 and 2 on
      // a line and radius 1.5, the third is one step from the second but stays out.
      if ((centroids[candidate] - center).norm() <= radius)
      {
        queue.push_back(candidate);
      }
      // Rejected faces are marked too: their distance to the seed is the same by whichever route
      // they are met, so one test is enough.
      visited[candidate] = seed;
    }
  }
}
} // namespace

NeighbourhoodKind NeighbourhoodKindFor(int localScheme)
{
  return localScheme == 0 ? NeighbourhoodKind::Radius : NeighbourhoodKind::VertexSharing;
}

std::vector<int> VertexSharingFaces(const DenoiseMesh &mesh, DenoiseMesh::FaceHandle face)
{
  std::vector<int> faces;
  FillVertexSharingFaces(mesh, face.idx(), faces);
  return faces;
}

FaceLists BuildVertexSharingLists(const DenoiseMesh &mesh)
{
  return BuildFaceListsInBlocks(static_cast<int>(mesh.n_faces()), NoScratch, [&mesh](int f, std::vector<int> &list, int) {
    FillVertexSharingFaces(mesh, f, list);
  });
}

// Same growth as GrowRadius, but gathers neighbours from the mesh as it goes. Each call still
// computes all centroids and a marker array for the whole mesh, so it suits single queries, not a
// loop over faces.
std::vector<int> RadiusFaces(const DenoiseMesh &mesh, DenoiseMesh::FaceHandle seed, double radius)
{
  const int numberOfFaces = static_cast<int>(mesh.n_faces());
  std::vector<int> visited(numberOfFaces, -1);
  std::vector<int> queue;
  std::vector<int> result;
  const VectorList centroids = ComputeFaceCentroids(mesh);
  std::vector<int> neighbours;
  visited[seed.idx()] = seed.idx();
  queue.push_back(seed.idx());
  for (size_t front = 0; front < queue.size(); ++front)
  {
    const int face = queue[front];
    if (face != seed.idx())
    {
      result.push_back(face);
    }
    FillVertexSharingFaces(mesh, face, neighbours);
    for (int candidate : neighbours)
    {
      if (visited[candidate] == seed.idx())
      {
        continue;
      }
      if ((centroids[candidate] - centroids[seed.idx()]).norm() <= radius)
      {
        queue.push_back(candidate);
      }
      visited[candidate] = seed.idx();
    }
  }
  return result;
}

FaceLists BuildFilterNeighbourhoods(const DenoiseMesh &mesh, NeighbourhoodKind kind, double radius, bool centralFace)
{
  return BuildFilterNeighbourhoods(mesh, BuildVertexSharingLists(mesh), kind, radius, centralFace);
}

FaceLists BuildFilterNeighbourhoods(const DenoiseMesh &mesh, const FaceLists &vertexSharing, NeighbourhoodKind kind,
  double radius, bool centralFace)
{
  const int numberOfFaces = static_cast<int>(mesh.n_faces());
  if (kind == NeighbourhoodKind::VertexSharing)
  {
    return BuildFaceListsInBlocks(numberOfFaces, NoScratch, [&](int f, std::vector<int> &list, int) {
      list.assign(vertexSharing.Begin(f), vertexSharing.End(f));
      if (centralFace)
      {
        list.push_back(f);
      }
    });
  }
  const VectorList centroids = ComputeFaceCentroids(mesh);
  // No face has index -1, so a fresh array shows every face as unvisited.
  auto faceMarker = [numberOfFaces]() { return std::vector<int>(numberOfFaces, -1); };
  return BuildFaceListsInBlocks(numberOfFaces, faceMarker, [&](int f, std::vector<int> &list, std::vector<int> &visited) {
    std::vector<int> &queue = ScratchQueue();
    GrowRadius(f, vertexSharing, centroids, radius, visited, queue, list);
    if (centralFace)
    {
      list.push_back(f);
    }
  });
}

FaceLists BuildGuidancePatches(const DenoiseMesh &mesh)
{
  return BuildGuidancePatches(BuildVertexSharingLists(mesh));
}

FaceLists BuildGuidancePatches(const FaceLists &vertexSharing)
{
  return BuildFaceListsInBlocks(vertexSharing.Count(), NoScratch, [&vertexSharing](int f, std::vector<int> &list, int) {
    list.assign(vertexSharing.Begin(f), vertexSharing.End(f));
    // A face without neighbours still gets a patch holding itself, so no patch is empty.
    list.push_back(f);
  });
}
