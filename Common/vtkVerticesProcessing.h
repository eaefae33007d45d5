#ifndef vtkVerticesProcessing_h
#define vtkVerticesProcessing_h

#include <vtkIdList.h>
#include <vtkObjectFactory.h>

#include <algorithm>
#include <vector>

// Makes the input mesh's vertices the clustering items: item neighbours are adjacent vertices,
// the edges between items are the mesh edges, and the faces are the dual items. Supplies the
// local connectivity test that keeps every cluster one connected region once the first
// convergence has been reached. Base must derive from vtkSurfaceClustering.
template <class Base>
class vtkVerticesProcessing : public Base
{
public:
  vtkTemplateTypeMacro(vtkVerticesProcessing, Base);
  static vtkVerticesProcessing *New();

  int GetNumberOfItems() override
  {
    return this->Input ? static_cast<int>(this->Input->GetNumberOfPoints()) : 0;
  }
  int GetNumberOfDualItems() override
  {
    return this->Input ? static_cast<int>(this->Input->GetNumberOfCells()) : 0;
  }
  void GetItemCoordinates(vtkIdType v, double *point) override
  {
    this->Input->GetPoint(v, point);
  }
  double GetItemArea(vtkIdType v) { return this->Input->GetVertexArea(v); }
  void GetItemNeighbours(vtkIdType v, vtkIdList *list) override
  {
    this->Input->GetVertexNeighbours(v, list);
  }
  void GetItemEdges(vtkIdType v, vtkIdList *list) override
  {
    this->Input->GetVertexNeighbourEdges(v, list);
  }
  void GetEdgeItems(vtkIdType e, vtkIdType &first, vtkIdType &second) override
  {
    this->Input->GetEdgeVertices(e, first, second);
  }
  int ConnexityConstraintProblem(
    vtkIdType v, vtkIdType edge, vtkIdType fromCluster, vtkIdType) override
  {
    return this->ConnexityConstraintProblemLocal(v, edge, fromCluster);
  }
  // The engine's Init, then the marks of the connectivity test.
  void Init() override;
  // The engine's arrays and the marks of the connectivity test.
  void ReleaseLoopMemory() override
  {
    this->Base::ReleaseLoopMemory();
    typename Base::template LargeArray<unsigned int>().swap(this->Marks);
    std::vector<int>().swap(this->ScratchQueue);
  }

protected:
  vtkVerticesProcessing();
  ~vtkVerticesProcessing() override;

  // The flat adjacency read straight from the mesh's edge table and vertex rings (the same
  // contents, in the same order, as the mesh's own neighbour and edge lists). A mesh whose rings
  // are still implied by its edge table is read from the edge table alone: its rings are not made.
  void BuildAdjacency() override;

  // 1 when v's neighbours inside cluster are not connected to each other by mesh edges among
  // themselves (taking v out would cut the cluster there); 0 otherwise, and always 0 before
  // the connectivity test is active. Reads the flat adjacency built by Init.
  int ConnexityConstraintProblemLocal(vtkIdType v, vtkIdType edge, vtkIdType cluster);

  // Marks of the connectivity test, one per item: every test takes two fresh values (a
  // neighbour inside the cluster not reached yet, then reached), so the marks are cleared only
  // when MarkStamp wraps.
  typename Base::template LargeArray<unsigned int> Marks;
  unsigned int MarkStamp;
  std::vector<int> ScratchQueue;

private:
  vtkVerticesProcessing(const vtkVerticesProcessing &) = delete;
  void operator=(const vtkVerticesProcessing &) = delete;
};

template <class Base>
vtkVerticesProcessing<Base> *vtkVerticesProcessing<Base>::New()
{
  vtkObject *made = vtkObjectFactory::CreateInstance("vtkVerticesProcessing");
  if (auto *typed = dynamic_cast<vtkVerticesProcessing<Base> *>(made))
  {
    return typed;
  }
  if (made)
  {
    made->Delete();
  }
  auto *result = new vtkVerticesProcessing<Base>;
  result->InitializeObjectBase();
  return result;
}

template <class Base>
vtkVerticesProcessing<Base>::vtkVerticesProcessing()
  : MarkStamp(0)
{
  this->ClusteringType = 1;
}

template <class Base>
vtkVerticesProcessing<Base>::~vtkVerticesProcessing() = default;

template <class Base>
void vtkVerticesProcessing<Base>::BuildAdjacency()
{
  vtkSurface *mesh = this->Input;
  const int n = this->GetNumberOfItems();
  const vtkIdType numberOfEdges = this->GetNumberOfEdges();
  // An edge's items are its vertices: the mesh's own tables.
  this->EdgeEndStorage.clear();
  this->EdgeFirst = mesh->GetEdgeFirstVertices();
  this->EdgeSecond = mesh->GetEdgeSecondVertices();
  this->NumberOfEdgeEnds = numberOfEdges;
  const int *first = this->EdgeFirst, *second = this->EdgeSecond;
  // A vertex's neighbours are the other vertices of its ring edges, in ring order.
  this->RingOffsets.assign(static_cast<size_t>(n) + 1, 0);
  const bool implied = mesh->HasImpliedRings();
  if (implied)
  {
    for (vtkIdType e = 0; e < numberOfEdges; e++)
    {
      this->RingOffsets[first[e] + 1]++;
      this->RingOffsets[second[e] + 1]++;
    }
    for (int v = 0; v < n; v++)
    {
      this->RingOffsets[v + 1] += this->RingOffsets[v];
    }
  }
  else
  {
    for (int v = 0; v < n; v++)
    {
      this->RingOffsets[v + 1] = this->RingOffsets[v] + mesh->GetValence(v);
    }
  }
  this->RingEdges.resize(static_cast<size_t>(this->RingOffsets[n]));
  this->RingItems.resize(static_cast<size_t>(this->RingOffsets[n]));
  int *packed = this->RingEdges.data();
  int *others = this->RingItems.data();
  if (implied)
  {
    // Each vertex's edges in edge order: as its ring would list them.
    std::vector<int> fill(this->RingOffsets.begin(), this->RingOffsets.end() - 1);
    for (vtkIdType e = 0; e < numberOfEdges; e++)
    {
      const int a = first[e], b = second[e];
      packed[fill[a]] = static_cast<int>(2 * e);
      others[fill[a]++] = b;
      packed[fill[b]] = static_cast<int>(2 * e + 1);
      others[fill[b]++] = a;
    }
  }
  else
  {
    for (int v = 0; v < n; v++)
    {
      vtkIdType count;
      int *edges;
      mesh->GetVertexNeighbourEdges(v, count, edges);
      const int start = this->RingOffsets[v];
      for (vtkIdType i = 0; i < count; i++)
      {
        const vtkIdType e = edges[i];
        const bool isSecond = first[e] != v;
        packed[start + i] = static_cast<int>(2 * e + (isSecond ? 1 : 0));
        others[start + i] = isSecond ? first[e] : second[e];
      }
    }
  }
  this->NeighbourOffsets.clear();
  this->Neighbours.clear();
  this->NeighboursAreRingItems = true;
}

template <class Base>
void vtkVerticesProcessing<Base>::Init()
{
  this->Base::Init();
  this->Marks.assign(static_cast<size_t>(this->GetNumberOfItems()), 0);
  this->MarkStamp = 0;
}

template <class Base>
int vtkVerticesProcessing<Base>::ConnexityConstraintProblemLocal(
  vtkIdType v, vtkIdType, vtkIdType cluster)
{
  if (this->ConnexityConstraintActive == 0)
  {
    return 0;
  }
  // Two fresh stamps; the marks are cleared once when they wrap.
  if (this->MarkStamp >= 0xFFFFFFF0u)
  {
    std::fill(this->Marks.begin(), this->Marks.end(), 0);
    this->MarkStamp = 0;
  }
  const unsigned int member = this->MarkStamp + 1;
  const unsigned int reachedMark = this->MarkStamp + 2;
  this->MarkStamp += 2;
  unsigned int *marks = this->Marks.data();
  const int *values = this->Clustering->GetPointer(0);
  const int *offsets, *neighbours;
  this->GetNeighbourArrays(offsets, neighbours);

  // V's neighbours inside the cluster.
  int count = 0;
  int first = -1;
  for (int i = offsets[v]; i < offsets[v + 1]; i++)
  {
    const int other = neighbours[i];
    if (values[other] == cluster && marks[other] != member)
    {
      marks[other] = member;
      if (count++ == 0)
      {
        first = other;
      }
    }
  }
  if (count <= 1)
  {
    return 0;
  }
  // Walk among them through their own rings.
  std::vector<int> &queue = this->ScratchQueue;
  queue.clear();
  queue.push_back(first);
  marks[first] = reachedMark;
  int reached = 1;
  for (size_t head = 0; head < queue.size() && reached < count; head++)
  {
    const int x = queue[head];
    for (int i = offsets[x]; i < offsets[x + 1]; i++)
    {
      const int y = neighbours[i];
      if (marks[y] == member)
      {
        marks[y] = reachedMark;
        queue.push_back(y);
        reached++;
      }
    }
  }
  return reached != count ? 1 : 0;
}

#endif
