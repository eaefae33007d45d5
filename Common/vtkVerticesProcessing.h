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
  // 1.
  if (this->ConnexityConstraintActive == 0)
  {
    return 0;
  }
  // 2. v's neighbours inside the cluster.
  list->Reset();
  queue.clear();
  vtkIdType n;
  vtkIdType *edges;
  this->Input->GetVertexNeighbourEdges(v, n, edges);
  for (vtkIdType i = 0; i < n; i++)
  {
    vtkIdType a, b;
    this->Input->GetEdgeVertices(edges[i], a, b);
    vtkIdType other = (a == v) ? b : a;
    if (this->Clustering->GetValue(other) == cluster)
    {
      list->InsertNextId(other);
    }
  }
  // 3.-4.
  const vtkIdType count = list->GetNumberOfIds();
  if (count == 0)
  {
    return 0;
  }
  queue.push_back(list->GetId(0));
  list->DeleteId(list->GetId(0));
  vtkIdType reached = 1;
  // 5. Walk among the neighbours through their own rings.
  for (size_t head = 0; head < queue.size(); head++)
  {
    vtkIdType x = queue[head];
    vtkIdType m;
    vtkIdType *ring;
    this->Input->GetVertexNeighbourEdges(x, m, ring);
    for (vtkIdType i = 0; i < m && list->GetNumberOfIds() > 0; i++)
    {
      vtkIdType a, b;
      this->Input->GetEdgeVertices(ring[i], a, b);
      for (vtkIdType j = 0; j < list->GetNumberOfIds(); j++)
      {
        vtkIdType candidate = list->GetId(j);
        if (candidate == a || candidate == b)
        {
          queue.push_back(candidate);
          list->DeleteId(candidate);
          reached++;
          break;
        }
      }
    }
  }
  // 6.
  return reached != count ? 1 : 0;
}

#endif
