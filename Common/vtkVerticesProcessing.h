#ifndef vtkVerticesProcessing_h
#define vtkVerticesProcessing_h

#include <vtkIdList.h>
#include <vtkObjectFactory.h>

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
  void AddItemRingToProcess(vtkIdType v) override
  {
    vtkIdType n;
    vtkIdType *edges;
    this->Input->GetVertexNeighbourEdges(v, n, edges);
    for (vtkIdType i = 0; i < n; i++)
    {
      this->EdgeQueue.push_back(edges[i]);
    }
  }
  void GetEdgeItems(vtkIdType e, vtkIdType &first, vtkIdType &second) override
  {
    this->Input->GetEdgeVertices(e, first, second);
  }
  int ConnexityConstraintProblem(
    vtkIdType v, vtkIdType edge, vtkIdType fromCluster, vtkIdType) override
  {
    return this->ConnexityConstraintProblemLocal(
      v, edge, fromCluster, this->ScratchList, this->ScratchQueue);
  }

protected:
  vtkVerticesProcessing();
  ~vtkVerticesProcessing() override;

  // 1 when v's neighbours inside cluster are not connected to each other by mesh edges among
  // themselves (taking v out would cut the cluster there); 0 otherwise, and always 0 before
  // the connectivity test is active.
  int ConnexityConstraintProblemLocal(vtkIdType v, vtkIdType edge, vtkIdType cluster,
    vtkIdList *list, std::vector<vtkIdType> &queue);

  vtkIdList *ScratchList;
  std::vector<vtkIdType> ScratchQueue;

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
  : ScratchList(vtkIdList::New())
{
  this->ClusteringType = 1;
}

template <class Base>
vtkVerticesProcessing<Base>::~vtkVerticesProcessing()
{
  this->ScratchList->Delete();
}

template <class Base>
int vtkVerticesProcessing<Base>::ConnexityConstraintProblemLocal(vtkIdType v, vtkIdType,
  vtkIdType cluster, vtkIdList *list, std::vector<vtkIdType> &queue)
{
  if (this->ConnexityConstraintActive == 0)
  {
    return 0;
  }
  // V's neighbours inside the cluster, kept in the list's own storage.
  vtkIdType n;
  vtkIdType *edges;
  this->Input->GetVertexNeighbourEdges(v, n, edges);
  list->SetNumberOfIds(n);
  vtkIdType *members = list->GetPointer(0);
  vtkIdType count = 0;
  for (vtkIdType i = 0; i < n; i++)
  {
    vtkIdType a, b;
    this->Input->GetEdgeVertices(edges[i], a, b);
    vtkIdType other = (a == v) ? b : a;
    if (this->Clustering->GetValue(other) == cluster)
    {
      members[count++] = other;
    }
  }
  if (count == 0)
  {
    return 0;
  }
  // Walk among the neighbours through their own rings; a neighbour reached leaves the
  // list (swapped with the last one: only whether all are reached matters).
  queue.clear();
  queue.push_back(members[0]);
  vtkIdType remaining = count - 1;
  members[0] = members[remaining];
  vtkIdType reached = 1;
  for (size_t head = 0; head < queue.size() && remaining > 0; head++)
  {
    const vtkIdType x = queue[head];
    vtkIdType m;
    vtkIdType *ring;
    this->Input->GetVertexNeighbourEdges(x, m, ring);
    for (vtkIdType i = 0; i < m && remaining > 0; i++)
    {
      vtkIdType a, b;
      this->Input->GetEdgeVertices(ring[i], a, b);
      const vtkIdType y = (a == x) ? b : a;
      for (vtkIdType j = 0; j < remaining; j++)
      {
        if (members[j] == y)
        {
          queue.push_back(y);
          members[j] = members[--remaining];
          reached++;
          break;
        }
      }
    }
  }
  return reached != count ? 1 : 0;
}

#endif
