// Member definitions of vtkSurfaceClustering (included by its header).

#include <vtkCellData.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkTriangleFilter.h>

#include <string>

template <class Metric>
vtkSurfaceClustering<Metric>::vtkSurfaceClustering()
  : ClusteringType(1)
  , Input(nullptr)
  , DisplayWindow(nullptr)
{
  this->AnchorRenderWindow = nullptr;
}

template <class Metric>
vtkSurfaceClustering<Metric>::~vtkSurfaceClustering()
{
  if (this->Input)
  {
    this->Input->UnRegister(this);
  }
  if (this->DisplayWindow)
  {
    this->DisplayWindow->Delete();
  }
}

template <class Metric>
void vtkSurfaceClustering<Metric>::SetInput(vtkSurface *mesh)
{
  if (this->Input)
  {
    this->Input->UnRegister(this);
    this->Input = nullptr;
  }
  if (!mesh)
  {
    return;
  }
  bool triangles = true;
  for (vtkIdType f = 0; f < mesh->GetNumberOfCells() && triangles; f++)
  {
    if (mesh->IsFaceActive(f))
    {
      vtkIdType n;
      vtkIdType *ids;
      mesh->GetFaceVertices(f, n, ids);
      triangles = n == 3;
    }
  }
  if (triangles)
  {
    mesh->Register(this);
    this->Input = mesh;
    return;
  }
  vtkSmartPointer<vtkTriangleFilter> filter = vtkSmartPointer<vtkTriangleFilter>::New();
  filter->SetInputData(mesh);
  filter->Update();
  vtkSurface *triangulated = vtkSurface::New(); // the reference is this object's
  triangulated->CreateFromPolyData(filter->GetOutput());
  this->Input = triangulated;
}

template <class Metric>
void vtkSurfaceClustering<Metric>::GetEdgeItemsSure(vtkIdType edge, vtkIdList *items)
{
  if (this->ClusteringType == 0)
  {
    this->Input->GetEdgeFaces(edge, items);
    return;
  }
  vtkIdType a, b;
  this->Input->GetEdgeVertices(edge, a, b);
  items->Reset();
  items->InsertNextId(a);
  items->InsertNextId(b);
}

template <class Metric>
void vtkSurfaceClustering<Metric>::BuildMetric()
{
  this->MetricContext.MetricBuild(
    this->Clusters, this->Input, this->NumberOfClusters, this->ClusteringType);
}

template <class Metric>
void vtkSurfaceClustering<Metric>::CreateWindows()
{
  if (this->Display == 0)
  {
    return;
  }
  if (this->DisplayWindow)
  {
    this->DisplayWindow->Delete();
  }
  this->DisplayWindow = RenderWindow::New();
  this->DisplayWindow->SetInput(this->Input);
  if (this->AnchorRenderWindow)
  {
    this->DisplayWindow->AttachToRenderWindow(this->AnchorRenderWindow);
  }
  else
  {
    this->AnchorRenderWindow = this->DisplayWindow;
  }
  // Colour by cluster.
  if (this->ClusteringType == 1)
  {
    this->Input->GetPointData()->SetScalars(this->Clustering);
    this->Input->GetCellData()->SetScalars(nullptr);
  }
  else
  {
    this->Input->GetCellData()->SetScalars(this->Clustering);
    this->Input->GetPointData()->SetScalars(nullptr);
  }
  this->DisplayWindow->DisplayRandomColors(this->NumberOfClusters + 1);
  this->DisplayWindow->Render();
  this->DisplayWindow->SetWindowName("Clustering");
  this->DisplayWindow->Interact();
  if (this->Display >= 3)
  {
    std::string name = "movie/mesh" + std::to_string(this->SnapshotCounter + 1000) + ".png";
    this->DisplayWindow->Capture(name.c_str());
    this->SnapshotCounter++;
  }
}

template <class Metric>
void vtkSurfaceClustering<Metric>::Snapshot()
{
  if (this->Display == 0 || !this->DisplayWindow)
  {
    return;
  }
  this->Clustering->Modified();
  this->DisplayWindow->Render();
  if (this->Display >= 3)
  {
    std::string name = "movie/mesh" + std::to_string(this->SnapshotCounter + 1000) + ".png";
    this->DisplayWindow->Capture(name.c_str());
    this->SnapshotCounter++;
  }
}

template <class Metric>
void vtkSurfaceClustering<Metric>::InteractWithClusteringWindow()
{
  if (this->Display == 0 || !this->DisplayWindow)
  {
    return;
  }
  this->DisplayWindow->Render();
  this->DisplayWindow->Interact();
}
