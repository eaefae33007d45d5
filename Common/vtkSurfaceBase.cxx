/*
 * Implements an editable polygon mesh on top of vtkPolyData: VTK's arrays hold the points and
 * faces, while side tables indexed by id hold the edges, each vertex's list of edges (its ring)
 * and the active flags. Faces arrive one by one through AddPolygon, which files them on their
 * edges through AddEdge, or all together through CreateFromPolyData, which has a bulk path for
 * plain triangles. An edit must keep three records in step: the ids in a face, the faces on an
 * edge and the edges in a ring. Deleted ids wait in queues and are handed out again before a table
 * grows. Code that reads a ring calls EnsureRings first, because the bulk path leaves the rings
 * unmade.
 */
#include "vtkSurfaceBase.h"

#include "LargeMemory.h"

#include <vtkDoubleArray.h>
#include <vtkIdListCollection.h>
#include <vtkObjectFactory.h>
#include <vtkPolyDataInternals.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>

#include "ConsoleLog.h"

vtkObjectFactoryNewMacro(vtkSurfaceBase);

namespace
{
// Gives the array storage for n (uninitialised) values from LargeMemory (huge pages for large arrays); VTK
// frees it with LargeMemory::Free, and moves it to the ordinary heap if it ever grows.
template <class Array>
void UseLargeStorage(Array *array, vtkIdType n)
{
  using Value = typename Array::ValueType;
  // At least one value is requested, so n = 0 still asks for a real block and a null result can be
  // treated as running out of memory.
  void *block = LargeMemory::Allocate(sizeof(Value) * static_cast<size_t>(std::max<vtkIdType>(n, 1)));
  if (!block)
  {
    throw std::bad_alloc();
  }
  // The 0 lets the array release the block, and the user-defined delete method makes it do so
  // through the function set on the next line. Both calls are needed, or VTK would release the
  // block with an allocator that did not make it. Whatever the array held before is lost.
  array->SetArray(static_cast<Value *>(block), n, 0, vtkAbstractArray::VTK_DATA_ARRAY_USER_DEFINED);
  array->SetArrayFreeFunction(&LargeMemory::Free);
}

// A new array of n values on LargeMemory.
template <class Array>
vtkSmartPointer<Array> NewLargeArray(vtkIdType n)
{
  vtkSmartPointer<Array> array = vtkSmartPointer<Array>::New();
  UseLargeStorage(array.GetPointer(), n);
  return array;
}

int CellTypeForSize(int n)
{
  // Sizes 1 and 2 also become VTK_POLYGON; AddPolygon accepts them.
  return n == 3 ? VTK_TRIANGLE : (n == 4 ? VTK_QUAD : VTK_POLYGON);
}

// Position of v in the n ids of a face, -1 when absent.
int IndexInFace(const vtkIdType *ids, vtkIdType n, vtkIdType v)
{
  // The first match wins, so for a face that lists v twice the later position is not reported.
  for (vtkIdType i = 0; i < n; i++)
  {
    if (ids[i] == v)
    {
      return static_cast<int>(i);
    }
  }
  return -1;
}
}

// Sets the table pointers to null before Init runs, because Init releases the old storage and
// tells an existing table from a missing one by its pointer. The sizes 50, 100 and 150 are
// starting capacities for vertices, faces and edges, not counts. With CleanVertices at 0 and
// CleanEdges at 1, an edge that loses its last face is deleted, while a vertex that loses its last
// edge stays.
vtkSurfaceBase::vtkSurfaceBase()
  : Rings(nullptr)
  , ActiveVertices(nullptr)
  , EdgesVertex1(nullptr)
  , EdgesVertex2(nullptr)
  , EdgesFace1(nullptr)
  , EdgesFace2(nullptr)
  , ActiveEdges(nullptr)
  , ActiveFaces(nullptr)
  , OrientedFaces(nullptr)
  , NumberOfEdges(0)
  , VerticesCapacity(0)
  , EdgesCapacity(0)
  , PolygonsCapacity(0)
  , CleanVertices(0)
  , CleanEdges(1)
  , Orientation(true)
  , FirstOrientedFace(true)
{
  this->Init(50, 100, 150);
}

vtkSurfaceBase::~vtkSurfaceBase()
{
  this->ReleaseStorage();
}

// Frees the heap part of each ring and then the table itself. The loop runs to VerticesCapacity,
// so this must happen before that capacity is reset. Clearing RingsImplied as well means that the
// next AllocateVerticesAttributes makes real, empty rings.
void vtkSurfaceBase::ReleaseRings()
{
  if (this->Rings)
  {
    for (int i = 0; i < this->VerticesCapacity; i++)
    {
      free(this->Rings[i].Heap);
    }
    LargeMemory::Free(this->Rings);
    this->Rings = nullptr;
  }
  this->RingsImplied = false;
}

void vtkSurfaceBase::ReleaseStorage()
{
  this->ReleaseRings();
  // The extra-face lists belong to the surface, and entries are null for edges with at most two
  // faces.
  for (vtkIdList *list : this->ExtraFaces)
  {
    if (list)
    {
      list->Delete();
    }
  }
  this->ExtraFaces.clear();
  vtkDataArray **arrays[] = { reinterpret_cast<vtkDataArray **>(&this->EdgesVertex1),
    reinterpret_cast<vtkDataArray **>(&this->EdgesVertex2),
    reinterpret_cast<vtkDataArray **>(&this->EdgesFace1),
    reinterpret_cast<vtkDataArray **>(&this->EdgesFace2),
    reinterpret_cast<vtkDataArray **>(&this->ActiveEdges),
    reinterpret_cast<vtkDataArray **>(&this->ActiveVertices),
    reinterpret_cast<vtkDataArray **>(&this->ActiveFaces),
    reinterpret_cast<vtkDataArray **>(&this->OrientedFaces) };
  // The pointers are nulled as well as deleted, because the Allocate methods create a table only
  // where its pointer is null.
  for (vtkDataArray **a : arrays)
  {
    if (*a)
    {
      (*a)->Delete();
      *a = nullptr;
    }
  }
  // With capacities back at zero, the next allocation treats each slot as new and clears its
  // active bit.
  this->VerticesCapacity = 0;
  this->EdgesCapacity = 0;
  this->PolygonsCapacity = 0;
}

// Starts an empty mesh. The arguments are capacities to reserve, raised to at least 1, so Init(0,
// 0, 0) is valid; the counts start at zero and the tables grow later when needed.
void vtkSurfaceBase::Init(int numberOfVertices, int numberOfFaces, int numberOfEdges)
{
  numberOfVertices = std::max(numberOfVertices, 1);
  numberOfFaces = std::max(numberOfFaces, 1);
  numberOfEdges = std::max(numberOfEdges, 1);

  vtkCellArray *polys = vtkCellArray::New();
  // The editing methods read and write face ids in place through vtkIdType pointers, which
  // requires cells stored with 64-bit ids.
  polys->Use64BitStorage();
  // Room for four ids per face: 100 faces reserve 400 ids, enough for triangles and quads without
  // growing.
  polys->AllocateExact(numberOfFaces, 4 * static_cast<vtkIdType>(numberOfFaces));
  this->SetPolys(polys);
  polys->Delete();

  vtkPoints *points = vtkPoints::New();
  // GetDoubleCoordinates gives a direct pointer only when the points are stored as doubles.
  points->SetDataTypeToDouble();
  points->Allocate(numberOfVertices, 1000);
  this->SetPoints(points);
  points->Delete();

  // Fresh tables and queues: Init starts a new mesh.
  this->ReleaseStorage();
  this->NumberOfEdges = 0;
  this->FreeVertexQueue.clear();
  this->FreeEdgeQueue.clear();
  for (auto &queue : this->FreeFaceQueues)
  {
    queue.clear();
  }
  this->FirstOrientedFace = true;
  // The old map describes the previous polygons. Dropping it makes EnsureCellMap start an empty
  // one, since the new cell array has no polygons yet.
  this->Cells = nullptr;
  this->EnsureCellMap();
  this->Cells->SetCapacity(numberOfFaces);

  this->AllocateVerticesAttributes(numberOfVertices);
  this->AllocateEdgesAttributes(numberOfEdges);
  this->AllocatePolygonsAttributes(numberOfFaces);
}

// Reserves as much room as the model uses but copies none of its geometry. The model's edge count
// includes ids of deleted edges, so the reserve can exceed what a copy of the live edges needs.
void vtkSurfaceBase::Init(vtkSurfaceBase *model)
{
  this->Init(static_cast<int>(model->GetNumberOfPoints()),
    static_cast<int>(model->GetNumberOfCells()), model->GetNumberOfEdges());
}

// Makes VTK's map from cell id to cell type and position if it is missing. ShareGeometry leaves it
// null, so this must run before a face is added to the map or deleted through VTK.
void vtkSurfaceBase::EnsureCellMap()
{
  if (!this->Cells)
  {
    if (this->GetNumberOfPolys() == 0)
    {
      this->Cells = vtkSmartPointer<CellMap>::New();
    }
    else
    {
      this->BuildCells();
    }
  }
}

// Direct access to the coordinates as consecutive x, y, z values. Returns null when there are no
// points or they are not stored as doubles, so callers need another way for that case. The pointer
// stops being valid when the point array is reallocated, which AddVertex can cause.
const double *vtkSurfaceBase::GetDoubleCoordinates()
{
  vtkPoints *points = this->GetPoints();
  vtkDoubleArray *data = points ? vtkDoubleArray::SafeDownCast(points->GetData()) : nullptr;
  return data && data->GetNumberOfComponents() == 3 && data->GetNumberOfTuples() > 0 ? data->GetPointer(0) : nullptr;
}

// ---- Table growth ---------------------------------------------------------------------------

namespace
{
// Sets bits [first, last) of a bit array to value (whole bytes at once) and tells the array once.
void FillBits(vtkBitArray *bits, vtkIdType first, vtkIdType last, bool value)
{
  if (first >= last)
  {
    return;
  }
  unsigned char *bytes = bits->GetPointer(0);
  auto setBit = [&](vtkIdType id) {
    // vtkBitArray keeps the lowest id in the highest bit of a byte: id 10 is byte 1, mask 0x80 >>
    // 2 = 0x20.
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (id % 8));
    bytes[id / 8] = static_cast<unsigned char>(value ? bytes[id / 8] | mask : bytes[id / 8] & ~mask);
  };
  // Single bits up to a byte boundary, then whole bytes, then the remaining bits. For first = 5
  // and last = 20, bits 5 to 7 are set singly, (20 - 8) / 8 = 1 byte covers bits 8 to 15, and bits
  // 16 to 19 are set singly. Neighbouring bits outside the range keep their values.
  vtkIdType id = first;
  for (; id < last && id % 8 != 0; id++)
  {
    setBit(id);
  }
  const vtkIdType wholeBytes = (last - id) / 8;
  std::memset(bytes + id / 8, value ? 0xFF : 0, static_cast<size_t>(wholeBytes));
  for (id += 8 * wholeBytes; id < last; id++)
  {
    setBit(id);
  }
  // The bits were written through the raw pointer, so the array has to be told that its values
  // changed.
  bits->DataChanged();
}
}

// Grows the vertex tables to n slots and does nothing when they already fit, so it never shrinks
// them. Existing slots keep their content; new ones start inactive with an empty ring. If the ring
// table cannot be enlarged, the capacity stays as it was.
void vtkSurfaceBase::AllocateVerticesAttributes(int n)
{
  if (n <= this->VerticesCapacity && (this->Rings || this->RingsImplied))
  {
    return;
  }
  // Implied rings are made for the whole table when they are first used.
  if (!this->RingsImplied)
  {
    if (!this->ResizeRings(n))
    {
      vtkErrorMacro("Out of memory while growing the vertex table");
      return;
    }
    // ResizeRings fills only the entries it copies, so the added ones must be set here before a
    // ring is read or freed.
    for (int i = this->VerticesCapacity; i < n; i++)
    {
      this->Rings[i].Count = 0;
      this->Rings[i].Capacity = RingInline;
      this->Rings[i].Heap = nullptr;
    }
  }
  if (!this->ActiveVertices)
  {
    this->ActiveVertices = vtkBitArray::New();
  }
  this->ActiveVertices->SetNumberOfValues(n);
  FillBits(this->ActiveVertices, this->VerticesCapacity, n, false);
  this->VerticesCapacity = n;
}

// Moves the ring table to a block of n entries. Entries are copied bitwise, so their heap pointers
// move with them and only the old table is freed. When shrinking, the caller must first free the
// heap parts of the rings that are dropped, as SQueeze does. VerticesCapacity must still hold the
// old size here, since it bounds the copy; the caller updates it afterwards. On failure the old
// table is left as it was.
bool vtkSurfaceBase::ResizeRings(int n)
{
  VertexRing *rings = static_cast<VertexRing *>(LargeMemory::Allocate(sizeof(VertexRing) * std::max(n, 1)));
  if (!rings)
  {
    return false;
  }
  if (this->Rings)
  {
    std::memcpy(static_cast<void *>(rings), this->Rings, sizeof(VertexRing) * std::min(n, this->VerticesCapacity));
    LargeMemory::Free(this->Rings);
  }
  this->Rings = rings;
  return true;
}

// Grows the edge tables to n slots. Only the active bits of new slots are cleared; their vertices
// and faces have no meaning until an edge takes the id, so loops must stop at NumberOfEdges and
// not at the capacity.
void vtkSurfaceBase::AllocateEdgesAttributes(int n)
{
  if (n <= this->EdgesCapacity && this->EdgesVertex1)
  {
    return;
  }
  // The extra-face lists are a table only once an edge has a third face.
  if (!this->ExtraFaces.empty())
  {
    // Once in use, the table of extra-face lists has to grow with the others, because it is
    // indexed by edge id too.
    this->ExtraFaces.resize(n, nullptr);
  }
  vtkIntArray **arrays[] = { &this->EdgesVertex1, &this->EdgesVertex2, &this->EdgesFace1,
    &this->EdgesFace2 };
  for (vtkIntArray **a : arrays)
  {
    if (!*a)
    {
      *a = vtkIntArray::New();
    }
    (*a)->SetNumberOfValues(n);
  }
  if (!this->ActiveEdges)
  {
    this->ActiveEdges = vtkBitArray::New();
  }
  this->ActiveEdges->SetNumberOfValues(n);
  FillBits(this->ActiveEdges, this->EdgesCapacity, n, false);
  this->EdgesCapacity = n;
}

// Grows the two bit tables for faces. New slots are inactive and not oriented until AddPolygon or
// a build from polydata sets them.
void vtkSurfaceBase::AllocatePolygonsAttributes(int n)
{
  if (n <= this->PolygonsCapacity && this->ActiveFaces)
  {
    return;
  }
  if (!this->ActiveFaces)
  {
    this->ActiveFaces = vtkBitArray::New();
  }
  if (!this->OrientedFaces)
  {
    this->OrientedFaces = vtkBitArray::New();
  }
  this->ActiveFaces->SetNumberOfValues(n);
  this->OrientedFaces->SetNumberOfValues(n);
  FillBits(this->ActiveFaces, this->PolygonsCapacity, n, false);
  FillBits(this->OrientedFaces, this->PolygonsCapacity, n, false);
  this->PolygonsCapacity = n;
}

void vtkSurfaceBase::AllocateMoreVerticesAttributes()
{
  // Grows by about a tenth: a capacity of 50 becomes 55 + 1 = 56. The + 1 matters below 10, where
  // the product rounds back to the old size and the loops that call this until an id fits would
  // not end.
  this->AllocateVerticesAttributes(static_cast<int>(this->VerticesCapacity * 1.1) + 1);
}

void vtkSurfaceBase::AllocateMoreEdgesAttributes()
{
  this->AllocateEdgesAttributes(static_cast<int>(this->EdgesCapacity * 1.1) + 1);
}

void vtkSurfaceBase::AllocateMorePolygonsAttributes()
{
  this->AllocatePolygonsAttributes(static_cast<int>(this->PolygonsCapacity * 1.1) + 1);
}

// ---- Rings and face registration --------------------------------------------------------------

void vtkSurfaceBase::InsertEdgeInRing(vtkIdType e, vtkIdType v)
{
  // Adds e to the ring of v, growing the vertex tables if v is beyond them. The ids sit inside the
  // ring entry until that room is full and then move to a heap block.
  this->EnsureRings();
  while (v >= this->VerticesCapacity)
  {
    this->AllocateMoreVerticesAttributes();
  }
  VertexRing &ring = this->Rings[v];
  int *edges = RingEdges(ring);
  // An edge may appear only once in a ring: the valence and the walk in IsVertexManifold both rely
  // on Count being the number of different edges.
  for (int i = 0; i < ring.Count; i++)
  {
    if (edges[i] == e)
    {
      return;
    }
  }
  if (ring.Count == ring.Capacity)
  {
    // Grow by exactly one slot.
    int capacity = ring.Capacity + 1;
    int *grown;
    // On the first overflow the inline ids are copied to a new block; later overflows extend that
    // block. If memory runs out, the ring keeps its old content and e is not added.
    if (ring.Heap)
    {
      grown = static_cast<int *>(realloc(ring.Heap, sizeof(int) * capacity));
    }
    else
    {
      grown = static_cast<int *>(malloc(sizeof(int) * capacity));
      if (grown)
      {
        std::memcpy(grown, ring.Inline, sizeof(int) * ring.Count);
      }
    }
    if (!grown)
    {
      vtkErrorMacro("Out of memory while growing a vertex ring");
      return;
    }
    ring.Heap = grown;
    ring.Capacity = capacity;
  }
  // The ids are looked up again because growing may have moved them, which leaves the pointer
  // taken above out of date.
  RingEdges(ring)[ring.Count++] = static_cast<int>(e);
}

// Fills the gap with the last edge, so the order of the ring changes: removing 4 from 4, 7, 9
// leaves 9, 7. Code that deletes while walking a ring should therefore walk a copy. An edge that
// is not in the ring is ignored, and the ring keeps its room for later insertions.
void vtkSurfaceBase::DeleteEdgeInRing(vtkIdType e, vtkIdType v)
{
  this->EnsureRings();
  VertexRing &ring = this->Rings[v];
  int *edges = RingEdges(ring);
  for (int i = 0; i < ring.Count; i++)
  {
    if (edges[i] == e)
    {
      edges[i] = edges[ring.Count - 1];
      ring.Count--;
      return;
    }
  }
}

// Files f in the first free place of e: EdgesFace1, then EdgesFace2, then the extra list. Other
// methods depend on this filling order: a negative EdgesFace1 means no face at all, and a negative
// EdgesFace2 means at most one. Unlike AddEdge, this ignores a face that is already on the edge.
void vtkSurfaceBase::InsertFaceInRing(vtkIdType f, vtkIdType e)
{
  vtkIdType f1 = this->EdgesFace1->GetValue(e);
  if (f1 < 0)
  {
    this->EdgesFace1->SetValue(e, f);
    this->EdgesFace2->SetValue(e, -1);
    return;
  }
  vtkIdType f2 = this->EdgesFace2->GetValue(e);
  if (f1 == f || f2 == f)
  {
    return;
  }
  if (f2 < 0)
  {
    this->EdgesFace2->SetValue(e, f);
    return;
  }
  vtkIdList *&extra = this->ExtraFacesSlot(e);
  if (!extra)
  {
    extra = vtkIdList::New();
  }
  if (extra->IsId(f) < 0)
  {
    extra->InsertNextId(f);
  }
}

// Takes f off the edge e while keeping the places filled from the front. With faces 3 and 8,
// removing 3 moves 8 to the first place and empties the second. Without an extra list f must
// really be on e, because the second place is emptied in either case. The edge itself is not
// deleted; that is left to CleanEdge.
void vtkSurfaceBase::DeleteFaceInRing(vtkIdType f, vtkIdType e)
{
  if (!this->ExtraFacesOf(e))
  {
    if (this->EdgesFace1->GetValue(e) == f)
    {
      this->EdgesFace1->SetValue(e, this->EdgesFace2->GetValue(e));
    }
    this->EdgesFace2->SetValue(e, -1);
    return;
  }
  vtkIdList *&extra = this->ExtraFaces[e];
  vtkIdType position = extra->IsId(f);
  if (position >= 0)
  {
    extra->DeleteId(f);
  }
  else
  {
    // An extra face takes over the freed place, so the first two places stay full while extra
    // faces exist: with faces 3 and 8 and extra face 5, removing 3 leaves 5 and 8. The list has at
    // least one entry here, since emptied lists are deleted below.
    vtkIdType last = extra->GetId(extra->GetNumberOfIds() - 1);
    extra->SetNumberOfIds(extra->GetNumberOfIds() - 1);
    if (this->EdgesFace1->GetValue(e) == f)
    {
      this->EdgesFace1->SetValue(e, last);
    }
    else if (this->EdgesFace2->GetValue(e) == f)
    {
      this->EdgesFace2->SetValue(e, last);
    }
    else
    {
      // f was not on this edge: put the taken face back.
      extra->InsertNextId(last);
    }
  }
  // An empty list must not remain: a list that exists is taken to mean that the edge has more than
  // two faces.
  if (extra->GetNumberOfIds() == 0)
  {
    extra->Delete();
    extra = nullptr;
  }
}

// Exchanges a face in the place it occupies, so the number of faces on the edge does not change
// and the edge is never without faces in between. Nothing happens if oldFace is not on e. FlipEdge
// uses it for the side edges that pass from one triangle to the other.
void vtkSurfaceBase::ReplaceFaceInEdge(vtkIdType e, vtkIdType oldFace, vtkIdType newFace)
{
  if (this->EdgesFace1->GetValue(e) == oldFace)
  {
    this->EdgesFace1->SetValue(e, newFace);
  }
  else if (this->EdgesFace2->GetValue(e) == oldFace)
  {
    this->EdgesFace2->SetValue(e, newFace);
  }
  else if (this->ExtraFacesOf(e))
  {
    vtkIdType position = this->ExtraFaces[e]->IsId(oldFace);
    if (position >= 0)
    {
      this->ExtraFaces[e]->SetId(position, newFace);
    }
  }
}

// ---- Element creation ----------------------------------------------------------------------

vtkIdType vtkSurfaceBase::AddVertex(double x, double y, double z)
{
  const double point[3] = { x, y, z };
  return this->AddVertex(point);
}

vtkIdType vtkSurfaceBase::AddVertex(const double *point)
{
  this->EnsureRings();
  vtkIdType v;
  if (!this->FreeVertexQueue.empty())
  {
    // The id deleted longest ago is used first, so the id returned is not always the highest one
    // and the number of points may stay the same.
    v = this->FreeVertexQueue.front();
    this->FreeVertexQueue.pop_front();
    // The previous vertex's edges are forgotten, but the ring's heap block and its capacity are
    // kept for reuse.
    this->Rings[v].Count = 0;
    this->Points->SetPoint(v, point);
  }
  else
  {
    v = this->Points->InsertNextPoint(point);
    while (v >= this->VerticesCapacity)
    {
      this->AllocateMoreVerticesAttributes();
    }
  }
  this->ActiveVertices->SetValue(v, 1);
  this->Points->Modified();
  return v;
}

// Writes the coordinates only. Neither the points nor the surface is marked as modified, so bounds
// that VTK has cached are recomputed only after Modified is called on the points.
void vtkSurfaceBase::SetPointCoordinates(const vtkIdType &v, const double *xyz)
{
  this->Points->SetPoint(v, xyz);
}

vtkIdType vtkSurfaceBase::AddEdge(const vtkIdType &va, const vtkIdType &vb)
{
  // A face of -1 gives an edge without faces, or finds the existing edge and leaves its faces as
  // they are.
  return this->AddEdge(va, vb, static_cast<vtkIdType>(-1));
}

// Finds or creates the edge between va and vb and files the face on it. A pair has one edge
// whatever the order of its vertices; a new edge stores va first. Returns -1 for a negative id or
// when va equals vb. The face is not compared with those already on the edge, so passing the same
// face twice files it twice.
vtkIdType vtkSurfaceBase::AddEdge(vtkIdType va, vtkIdType vb, vtkIdType face)
{
  this->EnsureRings();
  if (va < 0 || vb < 0)
  {
    return -1;
  }
  // Both vertex ids must fit in the tables.
  while (std::max(va, vb) >= this->VerticesCapacity)
  {
    this->AllocateMoreVerticesAttributes();
  }
  vtkIdType edge = this->IsEdge(va, vb);
  if (va == vb)
  {
    ConsoleOut() << "Error : creation of a self-loop for vertex " << va << endl;
    return -1;
  }
  if (edge < 0)
  {
    // A new edge, on a recycled id when one is free.
    if (!this->FreeEdgeQueue.empty())
    {
      // A recycled id still carries the values of the deleted edge, so its vertices, faces and
      // extra list are all reset below.
      edge = this->FreeEdgeQueue.front();
      this->FreeEdgeQueue.pop_front();
    }
    else
    {
      // NumberOfEdges counts the ids handed out so far, not the live edges: reusing an id leaves
      // it unchanged and DeleteEdge does not lower it. Loops over edges have to check the active
      // flag.
      if (this->NumberOfEdges >= this->EdgesCapacity)
      {
        this->AllocateMoreEdgesAttributes();
      }
      edge = this->NumberOfEdges++;
    }
    this->EdgesVertex1->SetValue(edge, va);
    this->EdgesVertex2->SetValue(edge, vb);
    this->EdgesFace1->SetValue(edge, face);
    this->EdgesFace2->SetValue(edge, -1);
    if (this->ExtraFacesOf(edge))
    {
      this->ExtraFaces[edge]->Delete();
      this->ExtraFaces[edge] = nullptr;
    }
    this->ActiveEdges->SetValue(edge, 1);
    this->InsertEdgeInRing(edge, va);
    this->InsertEdgeInRing(edge, vb);
    return edge;
  }
  // The existing edge gets the face.
  if (face >= 0)
  {
    if (this->EdgesFace1->GetValue(edge) < 0)
    {
      this->EdgesFace1->SetValue(edge, face);
    }
    else if (this->EdgesFace2->GetValue(edge) < 0)
    {
      this->EdgesFace2->SetValue(edge, face);
    }
    else
    {
      vtkIdList *&extra = this->ExtraFacesSlot(edge);
      if (!extra)
      {
        extra = vtkIdList::New();
      }
      extra->InsertNextId(face);
    }
  }
  return edge;
}

vtkIdType vtkSurfaceBase::AddFace(const vtkIdType &va, const vtkIdType &vb, const vtkIdType &vc)
{
  const vtkIdType vertices[3] = { va, vb, vc };
  return this->AddPolygon(3, vertices);
}

// Adds a face and returns its id, or -1 with the mesh unchanged when there are no vertices or an
// id is out of range. The edges must exist before the orientation step, which reaches the
// neighbouring faces through them. With Orientation on, the face may end up stored in the reverse
// of the order given, to agree with its neighbours.
vtkIdType vtkSurfaceBase::AddPolygon(int n, const vtkIdType *vertices)
{
  this->EnsureRings();
  // Every vertex must exist; refuse the face otherwise.
  vtkIdType numberOfPoints = this->GetNumberOfPoints();
  bool valid = n >= 1;
  for (int i = 0; i < n; i++)
  {
    if (vertices[i] < 0 || vertices[i] >= numberOfPoints)
    {
      valid = false;
    }
  }
  if (!valid)
  {
    ConsoleOut() << "ERROR : attempt to create the Cell with vertices : ";
    for (int i = 0; i < n; i++)
    {
      ConsoleOut() << vertices[i] << " ";
    }
    ConsoleOut() << endl;
    ConsoleOut() << "But Only " << numberOfPoints << " vertices have been created." << endl;
    return -1;
  }

  // A free id of the same size, or a new cell.
  this->EnsureCellMap();
  VTKCellType type = static_cast<VTKCellType>(CellTypeForSize(n));
  vtkIdType face;
  if (n < NumberOfFaceQueues && !this->FreeFaceQueues[n].empty())
  {
    // Free ids are kept by face size because ReplaceCellAtId overwrites the ids in place, which
    // works only for a cell with the same number of vertices.
    face = this->FreeFaceQueues[n].front();
    this->FreeFaceQueues[n].pop_front();
    // Deleting the face marked its map entry as an empty cell; a new tag gives it a type again.
    this->Cells->GetTag(face) = vtkPolyData_detail::TaggedCellId(face, type);
    this->Polys->ReplaceCellAtId(face, n, vertices);
  }
  else
  {
    // The cell array and the map each gain one entry, so both use the same id for this face. The
    // map has to exist before this insertion: built afterwards, it would already contain the new
    // cell and the next line would add it a second time.
    face = this->Polys->InsertNextCell(n, vertices);
    this->Cells->InsertNextCell(face, type);
    while (face >= this->PolygonsCapacity)
    {
      this->AllocateMorePolygonsAttributes();
    }
  }
  this->Polys->Modified();

  // Edges.
  for (int i = 0; i < n; i++)
  {
    this->AddEdge(vertices[i], vertices[(i + 1) % n], face);
  }

  // Orientation.
  if (this->FirstOrientedFace && face == 0)
  {
    // The first face of a new mesh keeps the direction it was given and becomes the reference for
    // the faces added next to it. Other faces start unmarked, which is what allows
    // ConquerOrientationFromFace to turn them. A face that touches no marked face stays unmarked
    // until a later one connects it.
    this->OrientedFaces->SetValue(face, 1);
    this->FirstOrientedFace = false;
  }
  else
  {
    this->OrientedFaces->SetValue(face, 0);
  }
  this->ActiveFaces->SetValue(face, 1);
  if (this->Orientation)
  {
    this->ConquerOrientationFromFace(face);
  }
  return face;
}

// The arrays are shared, not copied, so later edits of this surface also change the object that
// supplied them. A null argument leaves the current points or polygons in place.
void vtkSurfaceBase::ShareGeometry(vtkPoints *points, vtkCellArray *polys)
{
  if (points)
  {
    this->SetPoints(points);
  }
  if (polys)
  {
    this->SetPolys(polys);
  }
  // vtkPolyData numbers vertex cells and lines before polygons. Removing them makes a cell id
  // equal to the polygon's position, and the face tables depend on that.
  if (this->GetNumberOfVerts() || this->GetNumberOfLines() || this->GetNumberOfStrips())
  {
    this->SetVerts(nullptr);
    this->SetLines(nullptr);
    this->SetStrips(nullptr);
  }
  this->Modified();
  // The cell map is made when something first needs it (VTK's cell queries, deleting or adding a face).
  this->Cells = nullptr;
}

// Builds the surface from the input by one of two paths: in bulk when the cells are all triangles
// with valid ids, otherwise cell by cell through AddEdge. The input itself can change, because its
// cells may be converted to 64-bit storage and turning a face rewrites the shared ids.
void vtkSurfaceBase::CreateFromPolyData(vtkPolyData *input)
{
  // Share the input's points and polygons.
  vtkCellArray *polys = input->GetPolys();
  if (polys && !polys->IsStorage64Bit())
  {
    polys->ConvertTo64BitStorage();
  }
  vtkPoints *points = input->GetPoints();
  // Triangles only, every id in range: built in bulk, the same mesh (see CreateFromTriangles).
  if (points && polys && polys->GetNumberOfCells() > 0)
  {
    const vtkIdType cells = polys->GetNumberOfCells();
    const vtkIdType *offsets = polys->GetOffsetsArray64()->GetPointer(0);
    const vtkIdType *ids = polys->GetConnectivityArray64()->GetPointer(0);
    const vtkIdType numberOfPoints = points->GetNumberOfPoints();
    // Triangles stored one after another have offsets 0, 3, 6 and so on. The last offset alone
    // does not prove it: sizes 2 and 4 give 0, 2, 6, which ends like two triangles, so the loop
    // below checks each cell.
    bool triangles = offsets[0] == 0 && offsets[cells] == 3 * cells;
    for (vtkIdType f = 0; f < cells && triangles; f++)
    {
      triangles = offsets[f + 1] == 3 * (f + 1);
    }
    for (vtkIdType k = 0; k < 3 * cells && triangles; k++)
    {
      // The bulk build uses the ids as table indices without checking them, so one id outside the
      // points sends the whole mesh down the other path.
      triangles = ids[k] >= 0 && ids[k] < numberOfPoints;
    }
    if (triangles)
    {
      const bool consistent = this->BuildFromSimpleTriangles(input);
      if (this->Orientation)
      {
        this->OrientAfterBulkBuild(consistent);
      }
      return;
    }
  }
  input->BuildCells();
  this->ShareGeometry(points, polys);

  // Capacities.
  vtkIdType numberOfPoints = this->GetNumberOfPoints();
  vtkIdType numberOfCells = this->GetNumberOfCells();
  this->AllocateVerticesAttributes(static_cast<int>(std::max<vtkIdType>(numberOfPoints, 1)));
  // A first guess for the number of edges. A closed mesh without handles has points + faces - 2
  // edges: a cube cut into triangles has 8 + 12 - 2 = 18. AddEdge grows the tables when a mesh
  // needs more.
  this->AllocateEdgesAttributes(static_cast<int>(numberOfPoints + numberOfCells + 1000));
  this->AllocatePolygonsAttributes(static_cast<int>(std::max<vtkIdType>(numberOfCells, 1)));
  for (vtkIdType v = 0; v < numberOfPoints; v++)
  {
    this->ActiveVertices->SetValue(v, 1);
  }

  // Edges of every usable cell.
  for (vtkIdType i = 0; i < numberOfCells; i++)
  {
    vtkIdType n;
    vtkIdType *v;
    this->GetFaceVertices(i, n, v);
    // DeleteFace leaves a cell with all its ids equal, so an equal first pair marks an unused
    // cell. Such a cell gets no edges, stays inactive, and its id is offered for reuse by a face
    // of the same size.
    if (n < 2 || v[0] == v[1])
    {
      this->ActiveFaces->SetValue(i, 0);
      if (n < NumberOfFaceQueues)
      {
        this->FreeFaceQueues[n].push_back(static_cast<int>(i));
      }
      continue;
    }
    for (vtkIdType j = 0; j < n; j++)
    {
      // The ids are re-read: the pointer stays valid, AddEdge does not touch the cells.
      this->AddEdge(v[j], v[(j + 1) % n], i);
    }
    this->ActiveFaces->SetValue(i, 1);
  }

  if (this->Orientation)
  {
    this->CheckNormals();
  }
}

// Builds the edge tables of a triangle mesh without searching any ring: corners that run along the
// same pair of vertices are grouped, and the groups are then numbered as edges. The caller must
// have checked that each cell has three ids, all in range. Returns true when no edge with exactly
// two different faces is run in the same direction by both, which means that no face needs
// turning.
bool vtkSurfaceBase::BuildFromSimpleTriangles(vtkPolyData *input)
{
  // The input's points and polygons are shared, as in CreateFromPolyData.
  this->ShareGeometry(input->GetPoints(), input->GetPolys());
  const vtkIdType numberOfPoints = this->GetNumberOfPoints();
  const vtkIdType numberOfTriangles = this->GetNumberOfCells();
  const vtkIdType numberOfCorners = 3 * numberOfTriangles;
  const vtkIdType *t = this->Polys->GetConnectivityArray64()->GetPointer(0);
  // Corner c starts edge t[c] -> t[next(c)]. A triangle whose first two ids are equal stays inactive and
  // its id free for reuse; a corner whose edge would join a vertex to itself makes no edge (with the
  // message that adding the triangle gives).
  auto next = [](vtkIdType c) { return c % 3 == 2 ? c - 2 : c + 1; };
  auto active = [&](vtkIdType c) { return t[c - c % 3] != t[c - c % 3 + 1]; };
  // The vertex where the first corner of face f along edge {a, b} starts (a or b).
  auto firstStart = [&](vtkIdType f, vtkIdType a, vtkIdType b) {
    for (vtkIdType c = 3 * f; c < 3 * f + 3; c++)
    {
      if ((t[c] == a && t[next(c)] == b) || (t[c] == b && t[next(c)] == a))
      {
        return t[c];
      }
    }
    return vtkIdType(-1);
  };
  vtkIdType sameWay = 0;
  for (vtkIdType c = 0; c < numberOfCorners; c++)
  {
    // In an active triangle the first two ids differ, so a loop can only come from the second or
    // third edge: (4, 7, 7) has one at its second corner. That corner joins no group below and
    // keeps -1.
    if (active(c) && t[c] == t[next(c)])
    {
      ConsoleOut() << "Error : creation of a self-loop for vertex " << t[c] << endl;
    }
  }

  // The working lists hold corner, edge and vertex numbers: 32 bits where they fit (half the memory), else 64.
  auto build = [&](auto zero) {
    using Index = decltype(zero);
    // Corners around each vertex, in corner order.
    LargeMemory::Vector<Index> firstCorner(numberOfPoints + 1, 0), cornersAround(numberOfCorners);
    // A counting sort of the corners by vertex. Counts are stored one place further on, and the
    // running sum turns them into start positions: counts 2, 1, 3 give 0, 2, 3, 6, so vertex 1
    // owns position 2 only.
    for (vtkIdType c = 0; c < numberOfCorners; c++)
    {
      firstCorner[t[c] + 1] += active(c) ? 1 : 0;
    }
    for (vtkIdType v = 0; v < numberOfPoints; v++)
    {
      firstCorner[v + 1] += firstCorner[v];
    }
    {
      // A separate copy of the start positions advances while the corners are placed, because the
      // grouping loop still needs the original ones.
      LargeMemory::Vector<Index> fill(firstCorner.begin(), firstCorner.end() - 1);
      for (vtkIdType c = 0; c < numberOfCorners; c++)
      {
        if (active(c))
        {
          cornersAround[fill[t[c]]++] = static_cast<Index>(c);
        }
      }
    }
    // Each undirected edge is found from its lower vertex: the corners that start it form a group;
    // groupOfCorner[c] is the group of the edge that corner c starts. Around vertex a, the group of the edge to
    // a higher vertex b is groupOfVertex[b] while seenFrom[b] is a. (Group numbers only tell edges apart: the
    // edges are numbered below, in the order of their first corner.)
    LargeMemory::Vector<Index> groupOfCorner(numberOfCorners, -1);
    vtkIdType numberOfEdges = 0;
    {
      LargeMemory::Vector<Index> seenFrom(numberOfPoints, -1), groupOfVertex(numberOfPoints);
      auto join = [&](vtkIdType a, vtkIdType b, vtkIdType corner) {
        // The mark in seenFrom saves clearing groupOfVertex for each new vertex a: an entry left
        // by an earlier vertex carries another mark and is replaced.
        if (seenFrom[b] != a)
        {
          seenFrom[b] = static_cast<Index>(a);
          groupOfVertex[b] = static_cast<Index>(numberOfEdges++);
        }
        groupOfCorner[corner] = groupOfVertex[b];
      };
      // For triangles (0, 1, 2) and (2, 1, 3), the corners are numbered 0 to 5. Vertex 0 makes
      // groups for 0-1 at corner 0 and 0-2 at corner 2. Vertex 1 makes the group 1-2 at corner 1,
      // then 1-3 at corner 4, and corner 3, which runs 2 to 1, joins the group 1-2. Vertex 2 adds
      // 2-3 at corner 5. The result is five edges, one of them shared.
      for (vtkIdType a = 0; a < numberOfPoints; a++)
      {
        for (vtkIdType j = firstCorner[a]; j < firstCorner[a + 1]; j++)
        {
          const vtkIdType c = cornersAround[j];
          const vtkIdType out = next(c), in = next(out);  // a -> t[out] starts at c; t[in] -> a starts at in
          if (t[out] > a)
          {
            join(a, t[out], c);
          }
          if (t[in] > a)
          {
            join(a, t[in], in);
          }
        }
      }
    }
    // The sorted corners are no longer needed. Swapping with an empty vector gives their memory
    // back before the edge tables are allocated, which lowers the peak use.
    LargeMemory::Vector<Index>().swap(cornersAround);
    LargeMemory::Vector<Index>().swap(firstCorner);

    // The rings are left implied by the edge table (made on first use).
    this->ReleaseRings();
    // The order matters: ReleaseRings clears this flag, so it is set afterwards, and it must be
    // set before the next call so that no ring table is made there.
    this->RingsImplied = true;
    this->AllocateVerticesAttributes(static_cast<int>(std::max<vtkIdType>(numberOfPoints, 1)));
    // The capacity covers the counted edges even when they exceed the usual estimate, because the
    // loop below writes through raw pointers and does not grow the tables.
    this->AllocateEdgesAttributes(static_cast<int>(std::max(numberOfEdges, numberOfPoints + numberOfTriangles) + 1000));
    this->AllocatePolygonsAttributes(static_cast<int>(std::max<vtkIdType>(numberOfTriangles, 1)));
    // The edge tables on large memory, as many values as the tables hold now.
    for (vtkIntArray *table : { this->EdgesVertex1, this->EdgesVertex2, this->EdgesFace1, this->EdgesFace2 })
    {
      // This replaces the blocks just allocated and discards their content. Nothing is lost, since
      // the loop below writes the vertices and faces of each edge it numbers.
      UseLargeStorage(table, table->GetNumberOfValues());
    }
    FillBits(this->ActiveVertices, 0, numberOfPoints, true);
    FillBits(this->ActiveFaces, 0, numberOfTriangles, true);
    for (vtkIdType f = 0; f < numberOfTriangles; f++)
    {
      if (!active(3 * f))
      {
        this->ActiveFaces->SetValue(f, 0);
        this->FreeFaceQueues[3].push_back(static_cast<int>(f));
      }
    }
    // Edges are numbered in the order of their first use, as adding the triangles in order does: the
    // first corner along an edge gives its vertices and first face, the second its second face, the
    // others its extra faces, in corner order. On the way, the edges of two faces that both run the same way
    // along them are counted: the faces are consistently oriented when there are none (an edge of more faces,
    // or used twice by one face, orients nothing).
    int *vertex1 = this->EdgesVertex1->GetPointer(0), *vertex2 = this->EdgesVertex2->GetPointer(0);
    int *face1 = this->EdgesFace1->GetPointer(0), *face2 = this->EdgesFace2->GetPointer(0);
    LargeMemory::Vector<Index> edgeOfGroup(numberOfEdges, -1);
    vtkIdType edges = 0;
    // Continuing with triangles (0, 1, 2) and (2, 1, 3): corners 0, 1 and 2 open edges 0, 1 and 2,
    // corner 3 finds edge 1 and makes triangle 1 its second face, and corners 4 and 5 open edges 3
    // and 4.
    for (vtkIdType c = 0; c < numberOfCorners; c++)
    {
      const vtkIdType g = groupOfCorner[c];
      if (g < 0)
      {
        continue;
      }
      const int face = static_cast<int>(c / 3);
      const vtkIdType known = edgeOfGroup[g];
      if (known < 0)
      {
        const vtkIdType e = edges++;
        edgeOfGroup[g] = static_cast<Index>(e);
        vertex1[e] = static_cast<int>(t[c]);
        vertex2[e] = static_cast<int>(t[next(c)]);
        face1[e] = face;
        face2[e] = -1;
        if (vtkIdList *stale = this->ExtraFacesOf(e))
        {
          stale->Delete();
          this->ExtraFaces[e] = nullptr;
        }
      }
      else if (face2[known] < 0)
      {
        face2[known] = face;
        // Two neighbours that agree run their shared edge in opposite directions. Starting at
        // vertex1 again means that this face runs it the same way as the first one, so one of them
        // would have to be turned.
        if (face != face1[known] && t[c] == vertex1[known])
        {
          sameWay++;
        }
      }
      else
      {
        vtkIdList *&extra = this->ExtraFacesSlot(known);
        if (!extra)
        {
          // The third face creates the list, and only then is the earlier count taken back; a
          // fourth face finds the list and does not subtract again.
          extra = vtkIdList::New();
          // The edge's first two faces no longer count (the second face's first corner along it was counted).
          if (face2[known] != face1[known] && firstStart(face2[known], vertex1[known], vertex2[known]) == vertex1[known])
          {
            sameWay--;
          }
        }
        extra->InsertNextId(face);
      }
    }
    this->NumberOfEdges = static_cast<int>(numberOfEdges);
    FillBits(this->ActiveEdges, 0, numberOfEdges, true);
  };
  // The argument only selects the index type. 32-bit lists serve up to about 357 million
  // triangles, since three corners each must stay below half the int range.
  if (numberOfCorners < std::numeric_limits<int>::max() / 2 && numberOfPoints < std::numeric_limits<int>::max())
  {
    build(0);
  }
  else
  {
    build(vtkIdType(0));
  }
  return sameWay == 0;
}

// Builds the rings from the edge table in two passes, first counting the edges at each vertex and
// then filling them in. Filling by edge id gives the order that adding the edges one at a time
// would have given. It treats every id below NumberOfEdges as a live edge; this holds because
// DeleteEdge and AddEdge call EnsureRings before they change anything.
void vtkSurfaceBase::MakeImpliedRings()
{
  // Every vertex's edges in edge order, each ring with room for exactly its edges beyond the inline ones.
  this->RingsImplied = false;
  const int capacity = std::max(this->VerticesCapacity, 1);
  if (!this->ResizeRings(capacity))
  {
    vtkErrorMacro("Out of memory while building the vertex rings");
    return;
  }
  std::vector<int> valence(static_cast<size_t>(capacity), 0);
  for (int e = 0; e < this->NumberOfEdges; e++)
  {
    valence[this->EdgesVertex1->GetValue(e)]++;
    valence[this->EdgesVertex2->GetValue(e)]++;
  }
  for (int v = 0; v < capacity; v++)
  {
    VertexRing &ring = this->Rings[v];
    ring.Heap = nullptr;
    ring.Count = 0;
    ring.Capacity = RingInline;
    // Only a vertex with more edges than fit in the entry gets a heap block, sized exactly, so the
    // next edge inserted there grows it.
    if (valence[v] > RingInline)
    {
      ring.Heap = static_cast<int *>(malloc(sizeof(int) * valence[v]));
      if (!ring.Heap)
      {
        // Rings made so far keep what they hold; the rest stay empty.
        for (int w = v + 1; w < capacity; w++)
        {
          this->Rings[w] = VertexRing{ 0, RingInline, nullptr, {} };
        }
        vtkErrorMacro("Out of memory while building the vertex rings");
        return;
      }
      ring.Capacity = valence[v];
    }
  }
  for (int e = 0; e < this->NumberOfEdges; e++)
  {
    for (int v : { this->EdgesVertex1->GetValue(e), this->EdgesVertex2->GetValue(e) })
    {
      VertexRing &ring = this->Rings[v];
      RingEdges(ring)[ring.Count++] = e;
    }
  }
}

void vtkSurfaceBase::CreateFromTriangles(vtkIdType numberOfPoints, const double *points,
  vtkIdType numberOfTriangles, const vtkIdType *triangles)
{
  this->CreateFromTriangleIds(numberOfPoints, points, numberOfTriangles, triangles, nullptr);
}

void vtkSurfaceBase::CreateFromTriangles(vtkIdType numberOfPoints, const double *points,
  vtkIdType numberOfTriangles, const int *triangles)
{
  this->CreateFromTriangleIds(numberOfPoints, points, numberOfTriangles, nullptr, triangles);
}

// Common part of the two CreateFromTriangles forms; the one of wide and narrow that is not null
// supplies the ids. Points and ids are copied, so the caller may free its buffers on return.
void vtkSurfaceBase::CreateFromTriangleIds(vtkIdType numberOfPoints, const double *points,
  vtkIdType numberOfTriangles, const vtkIdType *wide, const int *narrow)
{
  vtkSmartPointer<vtkDoubleArray> coordinates = NewLargeArray<vtkDoubleArray>(3 * numberOfPoints);
  // The storage already holds 3 x numberOfPoints values, so dividing it into tuples of three needs
  // no reallocation and it stays on the large block.
  coordinates->SetNumberOfComponents(3);
  coordinates->SetNumberOfTuples(numberOfPoints);
  if (numberOfPoints > 0)
  {
    std::memcpy(coordinates->GetPointer(0), points, sizeof(double) * 3 * numberOfPoints);
  }
  vtkSmartPointer<vtkPoints> pointSet = vtkSmartPointer<vtkPoints>::New();
  pointSet->SetData(coordinates);
  vtkSmartPointer<vtkIdTypeArray> offsets = NewLargeArray<vtkIdTypeArray>(numberOfTriangles + 1);
  vtkIdType *offset = offsets->GetPointer(0);
  // There is one offset more than there are triangles, the last being the total number of ids: two
  // triangles give 0, 3, 6.
  for (vtkIdType f = 0; f <= numberOfTriangles; f++)
  {
    offset[f] = 3 * f;
  }
  vtkSmartPointer<vtkIdTypeArray> connectivity = NewLargeArray<vtkIdTypeArray>(3 * numberOfTriangles);
  vtkIdType *triangles = connectivity->GetPointer(0);
  if (wide && numberOfTriangles > 0)
  {
    std::memcpy(triangles, wide, sizeof(vtkIdType) * 3 * numberOfTriangles);
  }
  else if (narrow)
  {
    std::copy(narrow, narrow + 3 * numberOfTriangles, triangles);
  }
  vtkSmartPointer<vtkCellArray> polys = vtkSmartPointer<vtkCellArray>::New();
  polys->SetData(offsets, connectivity);
  vtkSmartPointer<vtkPolyData> input = vtkSmartPointer<vtkPolyData>::New();
  input->SetPoints(pointSet);
  input->SetPolys(polys);

  // Built as any polydata of triangles is: in bulk when every id is in range.
  this->CreateFromPolyData(input);
}

// Finishes the orientation after a bulk build. When the build found no disagreement, the walk over
// the mesh would turn nothing, so only the marks are written.
void vtkSurfaceBase::OrientAfterBulkBuild(bool consistent)
{
  if (consistent)
  {
    // What CheckNormals leaves: every active face marked oriented, none turned.
    const vtkIdType numberOfCells = this->GetNumberOfCells();
    const vtkIdType wholeBytes = numberOfCells / 8;
    // Both bit arrays use the same layout, so eight flags are copied per byte. For 20 faces, two
    // bytes cover faces 0 to 15, and the loop sets 16 to 19 singly without touching the bits that
    // follow.
    std::memcpy(this->OrientedFaces->GetPointer(0), this->ActiveFaces->GetPointer(0), static_cast<size_t>(wholeBytes));
    for (vtkIdType f = 8 * wholeBytes; f < numberOfCells; f++)
    {
      this->OrientedFaces->SetValue(f, this->IsFaceActive(f));
    }
    this->OrientedFaces->DataChanged();
    this->Orientation = true;
  }
  else
  {
    this->CheckNormals();
  }
}

// ---- Queries ------------------------------------------------------------------------------

void vtkSurfaceBase::GetEdgeFaces(vtkIdType e, vtkIdList *faces)
{
  // The order is the first face, the second, then the extra faces from the newest back. The list
  // is emptied first, so an edge without faces gives an empty list.
  faces->Reset();
  vtkIdType f1 = this->EdgesFace1->GetValue(e);
  if (f1 < 0)
  {
    return;
  }
  faces->InsertNextId(f1);
  vtkIdType f2 = this->EdgesFace2->GetValue(e);
  if (f2 < 0)
  {
    return;
  }
  faces->InsertNextId(f2);
  vtkIdList *extra = this->ExtraFacesOf(e);
  if (extra)
  {
    for (vtkIdType i = extra->GetNumberOfIds() - 1; i >= 0; i--)
    {
      if (extra->GetId(i) < 0)
      {
        return;
      }
      faces->InsertNextId(extra->GetId(i));
    }
  }
}

int vtkSurfaceBase::GetEdgeNumberOfAdjacentFaces(vtkIdType e)
{
  // An extra list exists only when both ordinary places are taken, hence the 2.
  if (vtkIdList *extra = this->ExtraFacesOf(e))
  {
    return 2 + static_cast<int>(extra->GetNumberOfIds());
  }
  if (this->EdgesFace2->GetValue(e) >= 0)
  {
    return 2;
  }
  return this->EdgesFace1->GetValue(e) >= 0 ? 1 : 0;
}

// Searches the ring of va only, which is enough because an edge is listed in the rings of both its
// vertices. The cost grows with the number of edges at va, so passing the vertex with fewer edges
// first is cheaper. Returns -1 when va is outside the tables or the two are not joined.
vtkIdType vtkSurfaceBase::IsEdge(const vtkIdType &va, const vtkIdType &vb)
{
  this->EnsureRings();
  // There is never an edge from a vertex to itself (every ring edge would match).
  if (va < 0 || va >= this->VerticesCapacity || va == vb)
  {
    return -1;
  }
  VertexRing &ring = this->Rings[va];
  const int *edges = RingEdges(ring);
  for (int i = ring.Count - 1; i >= 0; i--)
  {
    vtkIdType e = edges[i];
    if (this->EdgesVertex1->GetValue(e) == vb || this->EdgesVertex2->GetValue(e) == vb)
    {
      return e;
    }
  }
  return -1;
}

// Finds a face with these three vertices by looking only at the faces on the edge va-vb, so the
// order of the vertices in the face does not matter. For larger faces only the first id other than
// va and vb is compared: the quad (1, 2, 3, 4) is found for 1, 2, 3 but not for 1, 2, 4.
vtkIdType vtkSurfaceBase::IsFace(vtkIdType va, vtkIdType vb, vtkIdType vc)
{
  this->EnsureRings();
  vtkIdType e = this->IsEdge(va, vb);
  if (e < 0 || this->EdgesFace1->GetValue(e) < 0)
  {
    return -1;
  }
  auto matches = [&](vtkIdType f) {
    if (f < 0)
    {
      return false;
    }
    vtkIdType n;
    vtkIdType *ids;
    this->GetFaceVertices(f, n, ids);
    for (vtkIdType i = 0; i < n; i++)
    {
      if (ids[i] != va && ids[i] != vb)
      {
        return ids[i] == vc;
      }
    }
    return false;
  };
  vtkIdType f1 = this->EdgesFace1->GetValue(e);
  if (matches(f1))
  {
    return f1;
  }
  vtkIdType f2 = this->EdgesFace2->GetValue(e);
  if (matches(f2))
  {
    return f2;
  }
  vtkIdList *extra = this->ExtraFacesOf(e);
  if (extra)
  {
    for (vtkIdType i = extra->GetNumberOfIds() - 1; i >= 0; i--)
    {
      if (matches(extra->GetId(i)))
      {
        return extra->GetId(i);
      }
    }
  }
  return -1;
}

// Takes the first two vertices of f1 that f2 also has and returns the edge joining them. The
// result is -1 when they share fewer than two vertices, or when those two are not joined by an
// edge.
vtkIdType vtkSurfaceBase::IsEdgeBetweenFaces(vtkIdType f1, vtkIdType f2)
{
  vtkIdType n1, n2;
  vtkIdType *ids1, *ids2;
  this->GetFaceVertices(f1, n1, ids1);
  this->GetFaceVertices(f2, n2, ids2);
  vtkIdType common[2] = { -1, -1 };
  int found = 0;
  for (vtkIdType i = 0; i < n1 && found < 2; i++)
  {
    if (IndexInFace(ids2, n2, ids1[i]) >= 0)
    {
      common[found++] = ids1[i];
    }
  }
  if (found < 2)
  {
    return -1;
  }
  return this->IsEdge(common[0], common[1]);
}

// Reads the first three ids only, so the face must have at least three, and the result is the
// opposite vertex for triangles. Returns -1 when all three are va or vb.
vtkIdType vtkSurfaceBase::GetThirdPoint(const vtkIdType &f, const vtkIdType &va, const vtkIdType &vb)
{
  const vtkIdType *ids = this->FaceIds(f);
  for (int i = 0; i < 3; i++)
  {
    if (ids[i] != va && ids[i] != vb)
    {
      return ids[i];
    }
  }
  return -1;
}

// Steps from f across the edge va-vb to the face on the other side, and gives that face and its
// opposite vertex. Both are -1 when the edge does not exist or has no second face. Extra faces are
// not considered: on an edge with three faces the step leads to one of the first two.
void vtkSurfaceBase::Conquer(const vtkIdType &f, const vtkIdType &va, const vtkIdType &vb,
  vtkIdType &f2, vtkIdType &vc)
{
  vtkIdType e = this->IsEdge(va, vb);
  if (e < 0 || this->EdgesFace2->GetValue(e) < 0)
  {
    f2 = -1;
    vc = -1;
    return;
  }
  f2 = this->EdgesFace2->GetValue(e);
  if (f2 == f)
  {
    f2 = this->EdgesFace1->GetValue(e);
  }
  vc = this->GetThirdPoint(f2, va, vb);
}

// Returns the first edge in the ring with exactly one face. When there is none, it returns the
// vertex's first edge instead, so the result alone does not prove that v lies on a boundary.
vtkIdType vtkSurfaceBase::GetBoundaryEdge(const vtkIdType &v)
{
  this->EnsureRings();
  VertexRing &ring = this->Rings[v];
  const int *edges = RingEdges(ring);
  for (int i = 0; i < ring.Count; i++)
  {
    if (this->EdgesFace1->GetValue(edges[i]) >= 0 && this->EdgesFace2->GetValue(edges[i]) < 0)
    {
      return edges[i];
    }
  }
  return this->GetFirstEdge(v);
}

int vtkSurfaceBase::GetNumberOfBoundaries(vtkIdType v)
{
  this->EnsureRings();
  VertexRing &ring = this->Rings[v];
  const int *edges = RingEdges(ring);
  int count = 0;
  for (int i = 0; i < ring.Count; i++)
  {
    if (this->EdgesFace2->GetValue(edges[i]) < 0)
    {
      count++;
    }
  }
  // Each gap in the faces around v is bordered by two open edges, so four open edges mean two
  // boundaries. Edges without faces are counted too, and an odd count is rounded down.
  return count / 2;
}

// The list is a copy of the ring, so the caller can change the ring while going through it, as
// MergeVertices does.
void vtkSurfaceBase::GetVertexNeighbourEdges(vtkIdType v, vtkIdList *edges)
{
  this->EnsureRings();
  VertexRing &ring = this->Rings[v];
  edges->SetNumberOfIds(ring.Count);
  const int *ids = RingEdges(ring);
  for (int i = 0; i < ring.Count; i++)
  {
    edges->SetId(i, ids[i]);
  }
}

// A face usually lies on two of the edges at v, hence the unique insertion. Faces are found
// through the edges, so an isolated vertex gives an empty list.
void vtkSurfaceBase::GetVertexNeighbourFaces(vtkIdType v, vtkIdList *faces)
{
  this->EnsureRings();
  faces->Reset();
  VertexRing &ring = this->Rings[v];
  const int *edges = RingEdges(ring);
  for (int i = 0; i < ring.Count; i++)
  {
    vtkIdType e = edges[i];
    vtkIdType f1 = this->EdgesFace1->GetValue(e);
    vtkIdType f2 = this->EdgesFace2->GetValue(e);
    if (f1 >= 0)
    {
      faces->InsertUniqueId(f1);
    }
    if (f2 >= 0)
    {
      faces->InsertUniqueId(f2);
    }
    vtkIdList *extra = this->ExtraFacesOf(e);
    if (extra)
    {
      for (vtkIdType j = 0; j < extra->GetNumberOfIds(); j++)
      {
        if (extra->GetId(j) >= 0)
        {
          faces->InsertUniqueId(extra->GetId(j));
        }
      }
    }
  }
}

// Entry i is the far end of ring edge i, so this list runs parallel to the one from
// GetVertexNeighbourEdges.
void vtkSurfaceBase::GetVertexNeighbours(vtkIdType v, vtkIdList *vertices)
{
  this->EnsureRings();
  VertexRing &ring = this->Rings[v];
  vertices->SetNumberOfIds(ring.Count);
  const int *edges = RingEdges(ring);
  for (int i = 0; i < ring.Count; i++)
  {
    vtkIdType a = this->EdgesVertex1->GetValue(edges[i]);
    vertices->SetId(i, a == v ? this->EdgesVertex2->GetValue(edges[i]) : a);
  }
}

// The result contains the given vertices as well as their neighbours, each once. The two lists
// must be different objects, because the result is emptied before the input is read.
void vtkSurfaceBase::GetNeighbours(vtkIdList *vertices, vtkIdList *result)
{
  this->EnsureRings();
  result->Reset();
  for (vtkIdType i = 0; i < vertices->GetNumberOfIds(); i++)
  {
    vtkIdType v = vertices->GetId(i);
    result->InsertUniqueId(v);
    VertexRing &ring = this->Rings[v];
    const int *edges = RingEdges(ring);
    for (int j = 0; j < ring.Count; j++)
    {
      vtkIdType a = this->EdgesVertex1->GetValue(edges[j]);
      result->InsertUniqueId(a == v ? this->EdgesVertex2->GetValue(edges[j]) : a);
    }
  }
}

// Since f lies on its own edges, the result contains f itself along with the faces that share an
// edge with it.
void vtkSurfaceBase::GetFaceNeighbours(vtkIdType f, vtkIdList *faces)
{
  faces->Reset();
  vtkIdList *edgeFaces = vtkIdList::New();
  vtkIdType n = this->FaceSize(f);
  for (vtkIdType i = 0; i < n; i++)
  {
    const vtkIdType *ids = this->FaceIds(f);
    vtkIdType e = this->IsEdge(ids[i], ids[(i + 1) % n]);
    if (e < 0)
    {
      continue;
    }
    this->GetEdgeFaces(e, edgeFaces);
    for (vtkIdType j = 0; j < edgeFaces->GetNumberOfIds(); j++)
    {
      faces->InsertUniqueId(edgeFaces->GetId(j));
    }
  }
  edgeFaces->Delete();
}

// For triangles: adds one list per edge, in the order a-b, a-c, b-c, and each list includes f. An
// edge that does not exist is skipped, so positions shift. The collection holds its own reference,
// so the local one is released.
void vtkSurfaceBase::GetFaceNeighbours(vtkIdType f, vtkIdListCollection *lists)
{
  vtkIdType a, b, c;
  this->GetFaceVertices(f, a, b, c);
  const vtkIdType pairs[3][2] = { { a, b }, { a, c }, { b, c } };
  for (const auto &pair : pairs)
  {
    vtkIdType e = this->IsEdge(pair[0], pair[1]);
    if (e >= 0)
    {
      vtkIdList *list = vtkIdList::New();
      this->GetEdgeFaces(e, list);
      lists->AddItem(list);
      list->Delete();
    }
  }
}

// True when the faces around v form one closed fan. A vertex with fewer than two edges, or with an
// edge that IsEdgeManifold rejects, fails before the walk starts.
bool vtkSurfaceBase::IsVertexManifold(const vtkIdType &v)
{
  this->EnsureRings();
  VertexRing &ring = this->Rings[v];
  if (ring.Count < 2)
  {
    return false;
  }
  const int *edges = RingEdges(ring);
  for (int i = 0; i < ring.Count; i++)
  {
    if (!this->IsEdgeManifold(edges[i]))
    {
      return false;
    }
  }
  // Walk around v face by face from the first ring edge; every edge has two faces here, so
  // the walk is a cycle that must pass through all ring edges before it closes.
  const vtkIdType start = edges[0];
  vtkIdType edge = start;
  vtkIdType face = this->EdgesFace1->GetValue(start);
  for (int steps = 1; steps <= ring.Count; steps++)
  {
    vtkIdType n;
    vtkIdType *ids;
    this->GetFaceVertices(face, n, ids);
    int position = IndexInFace(ids, n, v);
    if (position < 0)
    {
      return false;
    }
    vtkIdType previous = ids[(position + n - 1) % n];
    vtkIdType next = ids[(position + 1) % n];
    vtkIdType ea = this->IsEdge(v, previous);
    vtkIdType eb = this->IsEdge(v, next);
    // Within a face, v has two edges; the walk arrived by one and leaves by the other.
    vtkIdType other = (ea == edge) ? eb : ea;
    if (other < 0 || other == edge)
    {
      return false;
    }
    if (other == start)
    {
      // Back at the start, the walk must have used the whole ring. Where two cones of 4 and 5
      // edges meet at v, the ring has 9 edges but the walk closes after 4 or 5 steps, so v is
      // rejected.
      return steps == ring.Count;
    }
    vtkIdType f1 = this->EdgesFace1->GetValue(other);
    vtkIdType f2 = this->EdgesFace2->GetValue(other);
    face = (f1 == face) ? f2 : f1;
    edge = other;
    if (face < 0)
    {
      return false;
    }
  }
  return false;
}

// Checks that the sides of each active face exist as edges and prints those that do not. Note the
// sense of the result: true means that a problem was found.
bool vtkSurfaceBase::CheckStructure()
{
  this->EnsureRings();
  bool problem = false;
  vtkIdType numberOfCells = this->GetNumberOfCells();
  for (vtkIdType f = 0; f < numberOfCells; f++)
  {
    if (!this->IsFaceActive(f))
    {
      continue;
    }
    vtkIdType n;
    vtkIdType *ids;
    this->GetFaceVertices(f, n, ids);
    for (vtkIdType i = 0; i < n; i++)
    {
      vtkIdType a = ids[i];
      vtkIdType b = ids[(i + 1) % n];
      if (this->IsEdge(a, b) < 0)
      {
        ConsoleOut() << "Problem ! Face " << f << " misses edge [" << a << " " << b << "]" << endl;
        problem = true;
      }
    }
  }
  return problem;
}

namespace
{
// The number of different faces along v's ring edges (GetVertexNeighbourFaces' count).
int CountVertexFaces(vtkSurfaceBase *mesh, vtkIdType v, vtkIdList *scratch)
{
  vtkIdType n;
  int *edges;
  mesh->GetVertexNeighbourEdges(v, n, edges);
  // Around a vertex of at most 32 edges, none with more than two faces: the faces counted in place.
  vtkIdType seen[64];
  int count = 0;
  // With at most 32 edges and two faces read from each, seen needs no more than 64 places. An edge
  // with extra faces ends the loop, and the count is then taken again from the complete list.
  bool simple = n <= 32;
  for (vtkIdType i = 0; i < n && simple; i++)
  {
    vtkIdType faces[2];
    mesh->GetEdgeFaces(edges[i], faces[0], faces[1]);
    simple = mesh->IsEdgeManifold(edges[i]) || mesh->GetEdgeNumberOfAdjacentFaces(edges[i]) <= 2;
    for (vtkIdType f : faces)
    {
      if (f >= 0 && std::find(seen, seen + count, f) == seen + count)
      {
        seen[count++] = f;
      }
    }
  }
  if (simple)
  {
    return count;
  }
  mesh->GetVertexNeighbourFaces(v, scratch);
  return static_cast<int>(scratch->GetNumberOfIds());
}

// Fills one bin per number of faces around a vertex; bin 999 also takes everything above it. All
// point ids are counted, so isolated vertices land in bin 0.
void ValenceHistogram(vtkSurfaceBase *mesh, std::vector<long long> &bins)
{
  bins.assign(1000, 0);
  vtkIdList *scratch = vtkIdList::New();
  for (vtkIdType v = 0; v < mesh->GetNumberOfPoints(); v++)
  {
    int valence = CountVertexFaces(mesh, v, scratch);
    bins[std::min(valence, 999)]++;
  }
  scratch->Delete();
}
}

// Shannon entropy of the valence distribution in bits per vertex: 0 when all vertices have the
// same valence, 1 when half have 5 and half have 6. Empty bins are skipped because log2(0) is not
// finite, which also makes a mesh without points return 0 without dividing by zero.
double vtkSurfaceBase::GetValenceEntropy()
{
  this->EnsureRings();
  std::vector<long long> bins;
  ValenceHistogram(this, bins);
  double total = static_cast<double>(this->GetNumberOfPoints());
  double entropy = 0;
  for (long long count : bins)
  {
    if (count > 0)
    {
      double p = count / total;
      entropy -= p * std::log2(p);
    }
  }
  return entropy;
}

void vtkSurfaceBase::GetValenceTab(const char *fileName)
{
  this->EnsureRings();
  std::vector<long long> bins;
  ValenceHistogram(this, bins);
  int first = 0;
  for (int j = 0; j < 999; j++)
  {
    if (bins[j] == 0 && bins[j + 1] != 0)
    {
      first = j;
      break;
    }
  }
  int end = 0;
  for (int k = 0; k < 999; k++)
  {
    if (bins[k] != 0 && bins[k + 1] == 0)
    {
      end = k + 2;
    }
  }
  ConsoleOut() << first << endl;
  ConsoleOut() << end << endl;
  std::ofstream file(fileName ? fileName : "", std::ios::trunc);
  if (!file)
  {
    ConsoleOut() << "Cannot write the file " << (fileName ? fileName : "(none)") << endl;
    return;
  }
  for (int bin = first; bin < end && bin < 1000; bin++)
  {
    if (bins[bin] != 0)
    {
      file << "Degree " << bin << " : " << bins[bin] + 1 << "\n";
    }
    else
    {
      file << "Degree " << bin << " : 0\n";
    }
  }
}

// ---- Orientation ------------------------------------------------------------------------------

void vtkSurfaceBase::ReverseFace(vtkIdType f)
{
  // Turns the face over by reversing its ids in place: (0, 1, 2) becomes (2, 1, 0). The same pairs
  // of vertices stay adjacent, so the edge tables and rings need no change.
  vtkIdType n;
  vtkIdType *ids;
  this->GetFaceVertices(f, n, ids);
  std::reverse(ids, ids + n);
  this->Polys->Modified();
}

// Spreads the orientation outward from f, edge by edge, across the edges that IsEdgeManifold
// accepts. The face f may itself be unmarked, in which case it takes its direction from a marked
// neighbour. A face is marked when it is reached and not turned again, so the walk also ends on a
// surface that cannot be oriented consistently, such as a Moebius strip; some edge there keeps two
// faces that disagree.
void vtkSurfaceBase::ConquerOrientationFromFace(vtkIdType f)
{
  std::vector<vtkIdType> &queue = this->OrientationQueue;
  queue.clear();
  size_t head = 0;
  auto queueFaceEdges = [&](vtkIdType face, vtkIdType except) {
    vtkIdType n;
    vtkIdType *ids;
    this->GetFaceVertices(face, n, ids);
    for (vtkIdType i = 0; i < n; i++)
    {
      vtkIdType e = this->IsEdge(ids[i], ids[(i + 1) % n]);
      if (e >= 0 && e != except && this->IsEdgeManifold(e))
      {
        queue.push_back(e);
      }
    }
  };
  queueFaceEdges(f, -1);
  while (head < queue.size())
  {
    vtkIdType e = queue[head++];
    vtkIdType f1 = this->EdgesFace1->GetValue(e);
    vtkIdType f2 = this->EdgesFace2->GetValue(e);
    if (f2 < 0 || f1 < 0)
    {
      continue;
    }
    int o1 = this->OrientedFaces->GetValue(f1);
    int o2 = this->OrientedFaces->GetValue(f2);
    // Two marked faces are settled already, and two unmarked ones give no reference, so an edge is
    // used only when exactly one of its faces is marked.
    if (o1 == o2)
    {
      continue;
    }
    vtkIdType reference = o1 ? f1 : f2;
    vtkIdType target = o1 ? f2 : f1;
    vtkIdType a = this->EdgesVertex1->GetValue(e);
    vtkIdType b = this->EdgesVertex2->GetValue(e);
    auto runsAtoB = [&](vtkIdType face) {
      vtkIdType n;
      vtkIdType *ids;
      this->GetFaceVertices(face, n, ids);
      int i = IndexInFace(ids, n, a);
      return i >= 0 && ids[(i + 1) % n] == b;
    };
    // Neighbours that agree run the shared edge in opposite directions: (0, 1, 2) goes from 1 to 2
    // and (2, 1, 3) from 2 to 1. If both go the same way, the unmarked face is reversed.
    if (runsAtoB(reference) == runsAtoB(target))
    {
      this->ReverseFace(target);
    }
    this->OrientedFaces->SetValue(target, 1);
    queueFaceEdges(target, e);
  }
  // Keep the scratch space bounded after a large walk.
  if (queue.capacity() > (1u << 20))
  {
    std::vector<vtkIdType>().swap(queue);
  }
}

// Orients the whole mesh again from nothing. In each part that the walk can cover, the active face
// with the lowest id keeps its direction and the others are turned to match it. It also switches
// Orientation on, so faces added later are aligned too.
void vtkSurfaceBase::CheckNormals()
{
  vtkIdType numberOfCells = this->GetNumberOfCells();
  for (vtkIdType f = 0; f < numberOfCells; f++)
  {
    this->OrientedFaces->SetValue(f, 0);
  }
  for (vtkIdType f = 0; f < numberOfCells; f++)
  {
    if (this->ActiveFaces->GetValue(f) && !this->OrientedFaces->GetValue(f))
    {
      this->OrientedFaces->SetValue(f, 1);
      this->ConquerOrientationFromFace(f);
    }
  }
  this->Orientation = true;
}

// Turns face 0 over, and CheckNormals then makes the faces reachable from it follow. Parts that
// are not connected to face 0 start from their own first face and are not switched.
void vtkSurfaceBase::SwitchOrientation()
{
  if (this->GetNumberOfCells() == 0)
  {
    return;
  }
  this->ReverseFace(0);
  this->CheckNormals();
}

// Overwrites the ids of an existing triangle and nothing else. The edges, the faces on them and
// the rings are the caller's to update, as FlipEdge and BisectEdge do.
void vtkSurfaceBase::SetFace(
  const vtkIdType &f, const vtkIdType &va, const vtkIdType &vb, const vtkIdType &vc)
{
  vtkIdType *ids = this->FaceIds(f);
  ids[0] = va;
  ids[1] = vb;
  ids[2] = vc;
  this->Polys->Modified();
}

// ---- Trimming -----------------------------------------------------------------------------

void vtkSurfaceBase::SQueeze()
{
  // Cuts the tables down to the ids handed out so far. No element is renumbered and deleted ids
  // keep their slots, so ids held by callers and those in the free queues remain valid.
  this->EnsureRings();
  int edges = this->NumberOfEdges;
  int vertices = static_cast<int>(this->GetNumberOfPoints());
  int faces = static_cast<int>(this->GetNumberOfCells());
  if (edges > this->EdgesCapacity || vertices > this->VerticesCapacity)
  {
    ConsoleOut() << "Problem while squeezing!!!!!" << endl;
    return;
  }
  // Edges.
  for (int e = edges; e < this->EdgesCapacity; e++)
  {
    // Lists in the slots about to be cut off must be deleted first, since resizing drops only the
    // pointers to them.
    if (this->ExtraFacesOf(e))
    {
      this->ExtraFaces[e]->Delete();
    }
  }
  int edgeSize = std::max(edges, 1);
  if (!this->ExtraFaces.empty())
  {
    this->ExtraFaces.resize(edgeSize);
    this->ExtraFaces.shrink_to_fit();
  }
  vtkIntArray *arrays[] = { this->EdgesVertex1, this->EdgesVertex2, this->EdgesFace1,
    this->EdgesFace2 };
  for (vtkIntArray *a : arrays)
  {
    a->Resize(edgeSize);
    a->SetNumberOfValues(edgeSize);
  }
  this->ActiveEdges->Resize(edgeSize);
  this->ActiveEdges->SetNumberOfValues(edgeSize);
  this->EdgesCapacity = edgeSize;
  // Vertices.
  int vertexSize = std::max(vertices, 1);
  for (int v = vertexSize; v < this->VerticesCapacity; v++)
  {
    // ResizeRings copies the kept entries and forgets the others, so the heap parts of the dropped
    // rings are freed before it runs.
    free(this->Rings[v].Heap);
  }
  this->ResizeRings(vertexSize);
  this->ActiveVertices->Resize(vertexSize);
  this->ActiveVertices->SetNumberOfValues(vertexSize);
  this->VerticesCapacity = vertexSize;
  // Faces.
  if (faces <= this->PolygonsCapacity)
  {
    int faceSize = std::max(faces, 1);
    this->OrientedFaces->Resize(faceSize);
    this->OrientedFaces->SetNumberOfValues(faceSize);
    this->ActiveFaces->Resize(faceSize);
    this->ActiveFaces->SetNumberOfValues(faceSize);
    this->PolygonsCapacity = faceSize;
  }
  this->Squeeze();
}

// ---- Editing ------------------------------------------------------------------------------

void vtkSurfaceBase::DeleteVertex(vtkIdType v)
{
  // Retires the id only: the point stays in the array and the number of points does not change.
  // The vertex should have no edges left and should still be active, because a second call would
  // put the id in the queue twice and two later vertices would share it.
  this->EnsureRings();
  this->FreeVertexQueue.push_back(v);
  this->ActiveVertices->SetValue(v, 0);
}

void vtkSurfaceBase::DeleteEdge(vtkIdType e)
{
  this->EnsureRings();
  if (this->EdgesFace1->GetValue(e) >= 0)
  {
    ConsoleOut() << "ERROR: Trying to remove an edge which is not free !" << endl;
  }
  this->ActiveEdges->SetValue(e, 0);
  this->FreeEdgeQueue.push_back(static_cast<int>(e));
  vtkIdType va = this->EdgesVertex1->GetValue(e);
  vtkIdType vb = this->EdgesVertex2->GetValue(e);
  // The edge leaves both rings before the vertices are examined, since CleanVertex removes only a
  // vertex whose ring is empty.
  this->DeleteEdgeInRing(e, va);
  this->DeleteEdgeInRing(e, vb);
  if (this->CleanVertices)
  {
    this->CleanVertex(va);
    if (vb != va)
    {
      this->CleanVertex(vb);
    }
  }
  // With both ends equal, the unused slot no longer looks like an edge between va and vb to code
  // that reads the vertex tables.
  this->EdgesVertex2->SetValue(e, va);
}

void vtkSurfaceBase::CleanEdge(vtkIdType e)
{
  this->EnsureRings();
  // Called after a face has been taken off e. An empty first place means that no face is left, and
  // with CleanEdges off the edge then stays.
  if (this->CleanEdges && this->EdgesFace1->GetValue(e) < 0)
  {
    this->DeleteEdge(e);
  }
}

void vtkSurfaceBase::CleanVertex(vtkIdType v)
{
  this->EnsureRings();
  // The test of the active flag keeps an id that is already retired from being queued again.
  if (this->CleanVertices && this->Rings[v].Count == 0 && this->ActiveVertices->GetValue(v))
  {
    this->DeleteVertex(v);
  }
}

// Removes f from its edges, drops the edges this leaves without faces, and retires the id. The
// cell keeps its slot, so the number of cells and the other ids do not change. An id that is out
// of range or already deleted is ignored, so repeated calls do no harm.
void vtkSurfaceBase::DeleteFace(vtkIdType f)
{
  this->EnsureRings();
  if (f < 0 || f >= this->GetNumberOfCells() || !this->ActiveFaces->GetValue(f))
  {
    return;
  }
  vtkIdType n = this->FaceSize(f);
  for (vtkIdType i = 0; i < n; i++)
  {
    const vtkIdType *ids = this->FaceIds(f);
    vtkIdType e = this->IsEdge(ids[i], ids[(i + 1) % n]);
    if (e < 0)
    {
      continue;
    }
    this->DeleteFaceInRing(f, e);
    this->CleanEdge(e);
  }
  vtkIdType *ids = this->FaceIds(f);
  for (vtkIdType i = 1; i < n; i++)
  {
    // The ids are overwritten only after the loop above has used them to find the edges. Equal ids
    // mark the cell as unused for CreateFromPolyData.
    ids[i] = ids[0];
  }
  this->Polys->Modified();
  // DeleteCell writes to the cell map, which may not have been made yet.
  this->EnsureCellMap();
  this->vtkPolyData::DeleteCell(f);
  if (n < NumberOfFaceQueues)
  {
    this->FreeFaceQueues[n].push_back(static_cast<int>(f));
  }
  this->ActiveFaces->SetValue(f, 0);
}

// Replaces the edge va-vb between two triangles by one between their opposite vertices; e, f1 and
// f2 keep their ids. Returns -1 when done, e itself when the flip is impossible, or the id of the
// edge that already joins the opposite vertices. FlipEdgeSure depends on telling these three
// results apart.
vtkIdType vtkSurfaceBase::FlipEdge(vtkIdType e)
{
  this->EnsureRings();
  vtkIdType f1 = this->EdgesFace1->GetValue(e);
  vtkIdType f2 = this->EdgesFace2->GetValue(e);
  // Only an edge between exactly two triangles can be flipped.
  if (f1 < 0 || f2 < 0 || this->ExtraFacesOf(e) || this->FaceSize(f1) != 3 ||
    this->FaceSize(f2) != 3)
  {
    return e;
  }
  vtkIdType va = this->EdgesVertex1->GetValue(e);
  vtkIdType vb = this->EdgesVertex2->GetValue(e);
  vtkIdType o1 = this->GetThirdPoint(f1, va, vb);
  vtkIdType o2 = this->GetThirdPoint(f2, va, vb);
  if (o1 < 0 || o2 < 0 || o1 == o2)
  {
    return e;
  }
  // The flipped edge must not exist yet.
  vtkIdType existing = this->IsEdge(o1, o2);
  if (existing >= 0)
  {
    return existing;
  }
  // After the flip f1 holds va and f2 holds vb. The side va-o2 therefore passes from f2 to f1 and
  // the side vb-o1 from f1 to f2, while the other two sides keep their faces.
  vtkIdType eVaO2 = this->IsEdge(va, o2);
  vtkIdType eVbO1 = this->IsEdge(vb, o1);
  // Move the edge.
  this->DeleteEdgeInRing(e, va);
  this->DeleteEdgeInRing(e, vb);
  this->EdgesVertex1->SetValue(e, o1);
  this->EdgesVertex2->SetValue(e, o2);
  this->InsertEdgeInRing(e, o1);
  this->InsertEdgeInRing(e, o2);
  // Rewrite the triangles in f1's direction.
  const vtkIdType *ids = this->FaceIds(f1);
  int i = IndexInFace(ids, 3, va);
  // The direction of f1 decides the new order, so the normals are kept. For f1 = (0, 1, 2) and f2
  // = (1, 0, 3), with va = 0 and vb = 1, the result is f1 = (0, 3, 2) and f2 = (3, 1, 2), which
  // run the new edge 2-3 in opposite directions.
  bool runsVaToVb = ids[(i + 1) % 3] == vb;
  if (runsVaToVb)
  {
    this->SetFace(f1, va, o2, o1);
    this->SetFace(f2, o2, vb, o1);
  }
  else
  {
    this->SetFace(f1, va, o1, o2);
    this->SetFace(f2, o2, o1, vb);
  }
  // The two side edges change faces.
  if (eVaO2 >= 0)
  {
    this->ReplaceFaceInEdge(eVaO2, f2, f1);
  }
  if (eVbO1 >= 0)
  {
    this->ReplaceFaceInEdge(eVbO1, f1, f2);
  }
  return -1;
}

// Flips e even when another edge already joins the opposite vertices, by flipping that edge out of
// the way first and then trying again. Returns -1 on success and e on failure. Blocking edges
// flipped before a failure stay flipped.
vtkIdType vtkSurfaceBase::FlipEdgeSure(vtkIdType e)
{
  this->EnsureRings();
  // Each blocking edge is flipped first; a boundary edge, an edge met twice or a chain deeper
  // than the bound means the flip cannot be done, and the loop ends there.
  const size_t maxDepth = 64;
  std::vector<vtkIdType> stack(1, e);
  while (!stack.empty())
  {
    vtkIdType top = stack.back();
    vtkIdType result = this->FlipEdge(top);
    if (result == -1)
    {
      stack.pop_back();
      continue;
    }
    if (result == top || std::find(stack.begin(), stack.end(), result) != stack.end() ||
      stack.size() >= maxDepth)
    {
      return e;
    }
    stack.push_back(result);
  }
  return -1;
}

// Puts a new vertex m in the middle of e and cuts the triangles on it in two. The edge e keeps its
// id and becomes m-vb, and each triangle f keeps the half at vb, while AddFace makes the half at
// va together with the edge va-m. Returns m.
vtkIdType vtkSurfaceBase::BisectEdge(vtkIdType e)
{
  this->EnsureRings();
  vtkIdList *faces = vtkIdList::New();
  // The faces are copied to a list first, because the edge's own records change while the
  // triangles are cut.
  this->GetEdgeFaces(e, faces);
  vtkIdType va = this->EdgesVertex1->GetValue(e);
  vtkIdType vb = this->EdgesVertex2->GetValue(e);
  double pa[3], pb[3];
  this->GetPointCoordinates(va, pa);
  this->GetPointCoordinates(vb, pb);
  const double middle[3] = { 0.5 * (pa[0] + pb[0]), 0.5 * (pa[1] + pb[1]),
    0.5 * (pa[2] + pb[2]) };
  vtkIdType m = this->AddVertex(middle);
  this->DeleteEdgeInRing(e, va);
  this->EdgesVertex1->SetValue(e, m);
  this->EdgesVertex2->SetValue(e, vb);
  for (vtkIdType i = 0; i < faces->GetNumberOfIds(); i++)
  {
    vtkIdType f = faces->GetId(i);
    if (this->FaceSize(f) != 3)
    {
      continue;
    }
    vtkIdType o = this->GetThirdPoint(f, va, vb);
    vtkIdType eVaO = this->IsEdge(va, o);
    if (eVaO >= 0)
    {
      // The side va-o now belongs to the new half. It may be left without faces for a moment;
      // CleanEdge is not called, so the edge survives and AddFace below files the new triangle on
      // it.
      this->DeleteFaceInRing(f, eVaO);
    }
    const vtkIdType *ids = this->FaceIds(f);
    int position = IndexInFace(ids, 3, va);
    bool runsVaToVb = ids[(position + 1) % 3] == vb;
    if (runsVaToVb)
    {
      // f is rewritten before the new triangle is added, because AddFace may compare the
      // directions of neighbours. Both halves keep the direction of f: (va, vb, o) becomes (m, vb,
      // o) and (va, m, o).
      this->SetFace(f, m, vb, o);
      this->AddFace(va, m, o);
    }
    else
    {
      this->SetFace(f, m, o, vb);
      this->AddFace(o, m, va);
    }
    // AddFace has just made this edge, so the call only looks it up. The remaining half f is then
    // filed next to the new triangle.
    vtkIdType eOM = this->AddEdge(o, m);
    if (eOM >= 0)
    {
      this->InsertFaceInRing(f, eOM);
    }
  }
  // e stayed in the ring of vb all along; now its new end lists it too.
  this->InsertEdgeInRing(e, m);
  faces->Delete();
  return m;
}

// Replaces one vertex of f and repairs the two sides that met there. Nothing happens when
// oldVertex is not in f or equals newVertex.
void vtkSurfaceBase::ChangeFaceVertex(vtkIdType f, vtkIdType oldVertex, vtkIdType newVertex)
{
  this->EnsureRings();
  vtkIdType n;
  vtkIdType *ids;
  this->GetFaceVertices(f, n, ids);
  int position = IndexInFace(ids, n, oldVertex);
  if (position < 0 || oldVertex == newVertex)
  {
    return;
  }
  vtkIdType next = ids[(position + 1) % n];
  vtkIdType previous = ids[(position + n - 1) % n];
  ids[position] = newVertex;
  this->Polys->Modified();
  const vtkIdType neighbours[2] = { next, previous };
  for (vtkIdType neighbour : neighbours)
  {
    vtkIdType e = this->IsEdge(oldVertex, neighbour);
    if (e < 0)
    {
      this->AddEdge(newVertex, neighbour, f);
      continue;
    }
    // The edge can move only if f is its single face and newVertex is not yet joined to this
    // neighbour. Otherwise another face still needs the old edge, or moving it would give two
    // edges for one pair, so f leaves it and goes to the edge that AddEdge finds or makes.
    if (this->EdgesFace2->GetValue(e) < 0 && this->IsEdge(newVertex, neighbour) < 0)
    {
      // The edge moves with the face.
      if (this->EdgesVertex1->GetValue(e) == oldVertex)
      {
        this->EdgesVertex1->SetValue(e, newVertex);
      }
      else
      {
        this->EdgesVertex2->SetValue(e, newVertex);
      }
      this->DeleteEdgeInRing(e, oldVertex);
      this->InsertEdgeInRing(e, newVertex);
      this->CleanVertex(oldVertex);
    }
    else
    {
      this->DeleteFaceInRing(f, e);
      this->CleanEdge(e);
      this->AddEdge(newVertex, neighbour, f);
    }
  }
  // The neighbours of f may be different now. Clearing its mark allows the walk to turn it to
  // match them.
  this->OrientedFaces->SetValue(f, 0);
  this->ConquerOrientationFromFace(f);
}

// Moves the faces and edges of removed over to kept, which keeps its position, and then retires
// removed. The steps depend on their order: faces that have both vertices must go first, since
// they would otherwise list kept twice, and the ids in the faces are rewritten before the edges
// move.
void vtkSurfaceBase::MergeVertices(vtkIdType kept, vtkIdType removed)
{
  this->EnsureRings();
  if (kept == removed)
  {
    return;
  }
  vtkIdList *list = vtkIdList::New();
  // Faces on the edge kept-removed go.
  vtkIdType shared = this->IsEdge(kept, removed);
  if (shared >= 0)
  {
    this->GetEdgeFaces(shared, list);
    for (vtkIdType i = 0; i < list->GetNumberOfIds(); i++)
    {
      this->DeleteFace(list->GetId(i));
    }
  }
  // Faces around removed now use kept.
  this->GetVertexNeighbourFaces(removed, list);
  for (vtkIdType i = 0; i < list->GetNumberOfIds(); i++)
  {
    vtkIdType n;
    vtkIdType *ids;
    this->GetFaceVertices(list->GetId(i), n, ids);
    for (vtkIdType j = 0; j < n; j++)
    {
      if (ids[j] == removed)
      {
        ids[j] = kept;
      }
    }
  }
  this->Polys->Modified();
  // Edges of removed move to kept, or merge into kept's edges.
  vtkIdList *ring = vtkIdList::New();
  vtkIdList *faces = vtkIdList::New();
  // A copy of the ring is used because the loop takes edges out of it.
  this->GetVertexNeighbourEdges(removed, ring);
  for (vtkIdType i = 0; i < ring->GetNumberOfIds(); i++)
  {
    vtkIdType c = ring->GetId(i);
    vtkIdType a = this->EdgesVertex1->GetValue(c);
    vtkIdType w = (a == removed) ? this->EdgesVertex2->GetValue(c) : a;
    if (w == kept)
    {
      // The joining edge left without faces (CleanEdges off): it would become a loop.
      this->GetEdgeFaces(c, faces);
      for (vtkIdType j = 0; j < faces->GetNumberOfIds(); j++)
      {
        this->DeleteFaceInRing(faces->GetId(j), c);
      }
      this->DeleteEdge(c);
      continue;
    }
    vtkIdType d = this->IsEdge(kept, w);
    if (d >= 0)
    {
      this->GetEdgeFaces(c, faces);
      for (vtkIdType j = 0; j < faces->GetNumberOfIds(); j++)
      {
        // Both vertices were joined to w, so the two edges become one. With kept = 2, removed = 5
        // and w = 9, the faces of 5-9 move to 2-9, and 5-9 is deleted once it has no faces.
        this->DeleteFaceInRing(faces->GetId(j), c);
        this->InsertFaceInRing(faces->GetId(j), d);
      }
      this->DeleteEdge(c);
    }
    else
    {
      if (a == removed)
      {
        this->EdgesVertex1->SetValue(c, kept);
      }
      else
      {
        this->EdgesVertex2->SetValue(c, kept);
      }
      this->DeleteEdgeInRing(c, removed);
      this->InsertEdgeInRing(c, kept);
    }
  }
  // With CleanVertices on, deleting its last edge may already have retired this vertex; the test
  // keeps its id from being queued twice.
  if (this->ActiveVertices->GetValue(removed))
  {
    this->DeleteVertex(removed);
  }
  ring->Delete();
  faces->Delete();
  list->Delete();
}

void vtkSurfaceBase::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  // This figure includes the ids of deleted edges that have not been reused.
  os << indent << "Number of edges: " << this->NumberOfEdges << "\n";
  os << indent << "Clean vertices: " << this->CleanVertices << "\n";
  os << indent << "Clean edges: " << this->CleanEdges << "\n";
  os << indent << "Orientation: " << (this->Orientation ? "on" : "off") << "\n";
}
