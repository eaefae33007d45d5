#ifndef vtkSurfaceBase_h
#define vtkSurfaceBase_h

#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include "LargeMemory.h"

#include <algorithm>
#include <deque>
#include <vector>

class vtkIdListCollection;

// The remesher's polygon mesh: a vtkPolyData whose polygons are the faces, with an explicit
// edge table and, for every vertex, the ring of its incident edges.
//
// Ids: vertex ids are point ids, face ids are cell ids (polygons only: vertex, line and strip
// cells are always empty), edge ids index the edge table. -1 means "no element". Deleted
// elements keep their ids as holes; later additions hand them out again, oldest first (faces
// only to faces of the same vertex count). GetNumberOfPoints, GetNumberOfCells and
// GetNumberOfEdges count deleted elements too; the Is...Active queries tell which are live.
//
// Edges: each edge has a first and second vertex, a first and second face (-1 = none) and,
// for the third and further faces of a non-manifold edge, an extra-face list. An edge with
// only a first face is a boundary edge; it is manifold with exactly two faces.
//
// Orientation: while orientation is on (the default), every added face takes the vertex order
// consistent with its already oriented neighbours across manifold edges.
//
// Pointers returned by the pointer forms of GetFaceVertices and GetVertexNeighbourEdges point
// into the mesh storage and are valid only until the mesh changes. Not thread safe (a query may make the
// vertex rings or the cell map on first use).
class vtkSurfaceBase : public vtkPolyData
{
public:
  static vtkSurfaceBase *New();
  vtkTypeMacro(vtkSurfaceBase, vtkPolyData);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // A new, empty instance of the same class.
  vtkSurfaceBase *MakeObject() { return this->NewInstance(); }

  // ---- Creation and sizing -------------------------------------------------------------------
  // New, empty storage sized for the given counts (the tables still grow on demand).
  void Init(int numberOfVertices, int numberOfFaces, int numberOfEdges);
  // Init with the model's numbers of points, cells and edges.
  void Init(vtkSurfaceBase *model);
  // Builds the mesh from a polydata, sharing its points and polygons (the arrays are the
  // input's: faces reoriented here are reoriented there too). Cells with fewer than 2 vertices
  // or whose first two ids are equal stay inactive and their ids are free for reuse.
  // Meant for a newly created mesh.
  void CreateFromPolyData(vtkPolyData *input);
  // Builds the mesh from flat arrays (x, y, z per point; three point ids per triangle): the same mesh,
  // with the same vertex, edge and face numbering, as adding the points and then the triangles one by
  // one, built in bulk (a triangle whose first two ids are equal stays inactive, as in
  // CreateFromPolyData). A consistently oriented set of triangles is kept as it is; otherwise the faces
  // are oriented part by part as CheckNormals does. Meant for a newly created mesh.
  void CreateFromTriangles(vtkIdType numberOfPoints, const double *points, vtkIdType numberOfTriangles,
    const vtkIdType *triangles);
  void CreateFromTriangles(vtkIdType numberOfPoints, const double *points, vtkIdType numberOfTriangles,
    const int *triangles);

  // ---- Element creation -----------------------------------------------------------------------
  vtkIdType AddVertex(double x, double y, double z);
  vtkIdType AddVertex(const double *point);
  // The edge va-vb, created without a face when missing; -1 (with a message) for va == vb.
  vtkIdType AddEdge(const vtkIdType &va, const vtkIdType &vb);
  vtkIdType AddFace(const vtkIdType &va, const vtkIdType &vb, const vtkIdType &vc);
  // New face on the n vertices in the given order, creating or completing its edges.
  // Returns the face id, or -1 (after a message, nothing added) when a vertex id does not
  // exist or n < 1.
  vtkIdType AddPolygon(int n, const vtkIdType *vertices);

  // ---- Queries -------------------------------------------------------------------------------
  int GetNumberOfEdges() { return this->NumberOfEdges; }
  int IsVertexActive(vtkIdType v) { return Bit(this->ActiveVertices, v); }
  int IsEdgeActive(vtkIdType e) { return Bit(this->ActiveEdges, e); }
  int IsFaceActive(vtkIdType f) { return Bit(this->ActiveFaces, f); }

  void GetPointCoordinates(const vtkIdType &v, double *xyz) { this->Points->GetPoint(v, xyz); }
  // The coordinates as x, y, z of every point in a row, when the points are doubles (a surface built from
  // coordinates or from a file of doubles); null otherwise (use GetPoint).
  const double *GetDoubleCoordinates();
  void SetPointCoordinates(const vtkIdType &v, const double *xyz);

  void GetEdgeVertices(const vtkIdType &e, vtkIdType &va, vtkIdType &vb)
  {
    va = this->EdgesVertex1->GetValue(e);
    vb = this->EdgesVertex2->GetValue(e);
  }
  void GetEdgeFaces(const vtkIdType &e, vtkIdType &f1, vtkIdType &f2)
  {
    f1 = this->EdgesFace1->GetValue(e);
    f2 = this->EdgesFace2->GetValue(e);
  }
  // The edges' first and second vertices as tables of GetNumberOfEdges() entries (or more), valid until
  // the mesh changes; null before the mesh has an edge table.
  const int *GetEdgeFirstVertices() { return this->EdgesVertex1 ? this->EdgesVertex1->GetPointer(0) : nullptr; }
  const int *GetEdgeSecondVertices() { return this->EdgesVertex2 ? this->EdgesVertex2->GetPointer(0) : nullptr; }
  // First face, second face, then the extra faces from the last added; stops at the first -1.
  void GetEdgeFaces(vtkIdType e, vtkIdList *faces);
  int GetEdgeNumberOfAdjacentFaces(vtkIdType e);
  bool IsEdgeManifold(const vtkIdType &e)
  {
    return this->EdgesFace2->GetValue(e) >= 0 && this->ExtraFacesOf(e) == nullptr;
  }
  // The edge between va and vb (searched in va's ring from its last entry), or -1 (always
  // for va == vb).
  vtkIdType IsEdge(const vtkIdType &va, const vtkIdType &vb);
  // A face on the edge va-vb whose remaining vertex is vc, or -1.
  vtkIdType IsFace(vtkIdType va, vtkIdType vb, vtkIdType vc);
  vtkIdType IsEdgeBetweenFaces(vtkIdType f1, vtkIdType f2);

  void GetFaceVertices(const vtkIdType &f, vtkIdType &va, vtkIdType &vb, vtkIdType &vc)
  {
    // Faces of fewer than three vertices repeat their last vertex.
    const vtkIdType *offsets = this->Polys->GetOffsetsArray64()->GetPointer(0);
    const vtkIdType n = offsets[f + 1] - offsets[f];
    const vtkIdType *v = this->Polys->GetConnectivityArray64()->GetPointer(offsets[f]);
    va = n > 0 ? v[0] : -1;
    vb = n > 1 ? v[1] : va;
    vc = n > 2 ? v[2] : vb;
  }
  void GetFaceVertices(const vtkIdType &f, vtkIdType &n, vtkIdType *&vertices)
  {
    const vtkIdType *offsets = this->Polys->GetOffsetsArray64()->GetPointer(0);
    n = offsets[f + 1] - offsets[f];
    vertices = this->Polys->GetConnectivityArray64()->GetPointer(offsets[f]);
  }
  vtkIdType GetThirdPoint(const vtkIdType &f, const vtkIdType &va, const vtkIdType &vb);
  // Crosses the edge va-vb from face f: f2 is the face on the other side, vc its third vertex
  // (both -1 when the edge is missing or has no second face).
  void Conquer(const vtkIdType &f, const vtkIdType &va, const vtkIdType &vb, vtkIdType &f2,
    vtkIdType &vc);

  int GetValence(const vtkIdType &v)
  {
    this->EnsureRings();
    return this->Rings[v].Count;
  }
  vtkIdType GetFirstEdge(const vtkIdType &v)
  {
    this->EnsureRings();
    return this->Rings[v].Count > 0 ? RingEdges(this->Rings[v])[0] : -1;
  }
  vtkIdType GetBoundaryEdge(const vtkIdType &v);
  int GetNumberOfBoundaries(vtkIdType v);
  void GetVertexNeighbourEdges(const vtkIdType &v, vtkIdType &n, int *&edges)
  {
    this->EnsureRings();
    n = this->Rings[v].Count;
    edges = RingEdges(this->Rings[v]);
  }
  void GetVertexNeighbourEdges(vtkIdType v, vtkIdList *edges);
  void GetVertexNeighbourFaces(vtkIdType v, vtkIdList *faces);
  void GetVertexNeighbours(vtkIdType v, vtkIdList *vertices);
  void GetNeighbours(vtkIdList *vertices, vtkIdList *result);
  void GetFaceNeighbours(vtkIdType f, vtkIdList *faces);
  void GetFaceNeighbours(vtkIdType f, vtkIdListCollection *lists);
  // True only for an interior vertex whose faces form one closed fan across manifold edges.
  bool IsVertexManifold(const vtkIdType &v);
  // Prints every missing face edge; true when a problem was found.
  bool CheckStructure();
  double GetValenceEntropy();
  void GetValenceTab(const char *fileName);

  // A mesh built in bulk makes its vertex rings when they are first used: until then a vertex's ring is
  // implied by the edge table (its edges in edge order, as the bulk build would fill it), and readers that
  // take the edge table directly can use that instead (true while the rings are not made).
  bool HasImpliedRings() const { return this->RingsImplied; }
  void EnsureRings()
  {
    if (this->RingsImplied)
    {
      this->MakeImpliedRings();
    }
  }

  // ---- Flags, orientation, trimming ------------------------------------------------------------
  void SetCleanVertices(int state) { this->CleanVertices = state; }
  void SetCleanEdges(int state) { this->CleanEdges = state; }
  int GetCleanVerticesState() { return this->CleanVertices; }
  int GetCleanEdgesState() { return this->CleanEdges; }
  void SetOrientationOn() { this->Orientation = true; }
  void SetOrientationOff() { this->Orientation = false; }
  // Reorients every part connected through manifold edges like its lowest active face.
  void CheckNormals();
  // Reverses face 0 and re-runs CheckNormals.
  void SwitchOrientation();
  // Trims the tables to the element counts; nothing is renumbered.
  virtual void SQueeze();

  // ---- Editing ----------------------------------------------------------------------------------
  void DeleteVertex(vtkIdType v);
  void DeleteEdge(vtkIdType e);
  void DeleteFace(vtkIdType f);
  // Flips the edge between two triangles. Returns -1 when flipped; otherwise the edge that
  // prevents it (the edge itself when it is not interior, or the existing opposite edge).
  vtkIdType FlipEdge(vtkIdType e);
  // Flips e, first flipping the edges that block it. Always terminates: returns -1 when e was
  // flipped, or e when it could not be (a boundary or repeated blocking edge, or more than
  // a bounded number of nested blocks).
  vtkIdType FlipEdgeSure(vtkIdType e);
  // Splits the edge at its midpoint and each adjacent triangle in two; returns the new vertex.
  vtkIdType BisectEdge(vtkIdType e);
  void ChangeFaceVertex(vtkIdType f, vtkIdType oldVertex, vtkIdType newVertex);
  // Merges removed into kept (faces on the edge kept-removed are deleted first).
  void MergeVertices(vtkIdType kept, vtkIdType removed);

protected:
  // Bit id of a bit array, read as vtkBitArray::GetValue reads it (without the call).
  static int Bit(vtkBitArray *bits, vtkIdType id) { return (bits->GetPointer(0)[id / 8] & (0x80 >> (id % 8))) != 0; }

  vtkSurfaceBase();
  ~vtkSurfaceBase() override;

  // A vertex's edges: up to RingInline of them in place, more on the heap. Edge numbers are ints (so are the
  // capacities), which keeps the ring at 56 bytes with room for ten edges.
  static const int RingInline = 10;
  struct VertexRing
  {
    int Count;
    int Capacity;
    int *Heap;
    int Inline[RingInline];
  };
  static int *RingEdges(VertexRing &ring) { return ring.Heap ? ring.Heap : ring.Inline; }

  vtkIdType *FaceIds(vtkIdType f)
  {
    const vtkIdType *offsets = this->Polys->GetOffsetsArray64()->GetPointer(0);
    return this->Polys->GetConnectivityArray64()->GetPointer(offsets[f]);
  }
  vtkIdType FaceSize(vtkIdType f)
  {
    const vtkIdType *offsets = this->Polys->GetOffsetsArray64()->GetPointer(0);
    return offsets[f + 1] - offsets[f];
  }

  vtkIdType AddEdge(vtkIdType va, vtkIdType vb, vtkIdType face);
  void InsertEdgeInRing(vtkIdType e, vtkIdType v);
  void DeleteEdgeInRing(vtkIdType e, vtkIdType v);
  void InsertFaceInRing(vtkIdType f, vtkIdType e);
  void DeleteFaceInRing(vtkIdType f, vtkIdType e);
  // Replaces face oldFace by newFace in the face entries of edge e, keeping its slot.
  void ReplaceFaceInEdge(vtkIdType e, vtkIdType oldFace, vtkIdType newFace);
  void CleanEdge(vtkIdType e);
  void CleanVertex(vtkIdType v);
  // Makes the rings the edge table implies (every vertex's edges in edge order).
  void MakeImpliedRings();
  // Edge e's extra faces, null when it has none.
  vtkIdList *ExtraFacesOf(vtkIdType e) const
  {
    return static_cast<size_t>(e) < this->ExtraFaces.size() ? this->ExtraFaces[e] : nullptr;
  }
  // Edge e's entry in the extra-face table, made (for every edge) when there is none yet.
  vtkIdList *&ExtraFacesSlot(vtkIdType e)
  {
    if (static_cast<size_t>(e) >= this->ExtraFaces.size())
    {
      this->ExtraFaces.resize(
        std::max(static_cast<size_t>(this->EdgesCapacity), static_cast<size_t>(e) + 1), nullptr);
    }
    return this->ExtraFaces[e];
  }
  void ConquerOrientationFromFace(vtkIdType f);
  void SetFace(const vtkIdType &f, const vtkIdType &va, const vtkIdType &vb, const vtkIdType &vc);
  void ReverseFace(vtkIdType f);

  void AllocateVerticesAttributes(int n);
  // Moves the rings to a table of n entries (the first ones kept); false without memory.
  bool ResizeRings(int n);
  void AllocateEdgesAttributes(int n);
  void AllocatePolygonsAttributes(int n);
  void AllocateMoreVerticesAttributes();
  void AllocateMoreEdgesAttributes();
  void AllocateMorePolygonsAttributes();
  // Cell map present (VTK builds it lazily) so that faces can be deleted and restored.
  void EnsureCellMap();
  void ReleaseStorage();
  // Frees the rings (made or implied).
  void ReleaseRings();
  // Takes the points and polygons (those given), drops vertices, lines and strips, and drops the cell map (made
  // again when first needed).
  void ShareGeometry(vtkPoints *points, vtkCellArray *polys);
  // CreateFromTriangles for triangles whose ids are all in range (the polydata's points and polygons are
  // shared), without orienting them; true when they are consistently oriented (no edge of two faces has both
  // run the same way along it).
  bool BuildFromSimpleTriangles(vtkPolyData *input);
  // After a bulk build of triangles: the faces are left as they are when they are consistently oriented (all
  // marked oriented), else oriented by CheckNormals.
  void OrientAfterBulkBuild(bool consistent);
  // CreateFromTriangles with the ids in wide or, when wide is null, in narrow.
  void CreateFromTriangleIds(vtkIdType numberOfPoints, const double *points, vtkIdType numberOfTriangles,
    const vtkIdType *wide, const int *narrow);

  // Per vertex (null while the rings are implied).
  VertexRing *Rings;
  bool RingsImplied = false;
  vtkBitArray *ActiveVertices;
  // Per edge.
  // Ids of 32 bits: vertex, edge and face numbers stay within int (the capacities are ints).
  vtkIntArray *EdgesVertex1;
  vtkIntArray *EdgesVertex2;
  vtkIntArray *EdgesFace1;
  vtkIntArray *EdgesFace2;
  // Per edge from the first edge with a third face on (empty before: no edge has extra faces).
  LargeMemory::Vector<vtkIdList *> ExtraFaces;
  vtkBitArray *ActiveEdges;
  // Per face.
  vtkBitArray *ActiveFaces;
  vtkBitArray *OrientedFaces;

  int NumberOfEdges;
  int VerticesCapacity;
  int EdgesCapacity;
  int PolygonsCapacity;
  int CleanVertices;
  int CleanEdges;
  bool Orientation;
  bool FirstOrientedFace;

  static const int NumberOfFaceQueues = 100;
  std::deque<vtkIdType> FreeVertexQueue;
  std::deque<int> FreeEdgeQueue;
  std::deque<int> FreeFaceQueues[NumberOfFaceQueues];

  // Scratch space of ConquerOrientationFromFace, kept to avoid reallocation.
  std::vector<vtkIdType> OrientationQueue;

private:
  vtkSurfaceBase(const vtkSurfaceBase &) = delete;
  void operator=(const vtkSurfaceBase &) = delete;
};

#endif
