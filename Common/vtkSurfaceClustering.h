#ifndef vtkSurfaceClustering_h
#define vtkSurfaceClustering_h

#include "RenderWindow.h"
#include "vtkSurface.h"
#include "vtkUniformClustering.h"

// Binds the clustering engine to a triangle mesh: holds the input vtkSurface, says whether the
// items are its vertices (ClusteringType 1) or its faces (0), builds the metric from the mesh
// and drives the optional display of the clustering (off unless Display > 0).
template <class Metric>
class vtkSurfaceClustering : public vtkUniformClustering<Metric, vtkIdType>
{
public:
  typedef vtkUniformClustering<Metric, vtkIdType> EngineType;
  vtkAbstractTemplateTypeMacro(vtkSurfaceClustering, EngineType);

  // Registers the mesh. A mesh with an active face that is not a triangle is replaced by its
  // triangulation (a new surface owned by this object).
  void SetInput(vtkSurface *mesh);
  vtkSurface *GetInput() { return this->Input; }
  RenderWindow *GetDisplayWindow() { return this->DisplayWindow; }

  vtkIdType GetNumberOfEdges() override { return this->Input ? this->Input->GetNumberOfEdges() : 0; }
  // The items of an edge: its two faces (ClusteringType 0) or its two vertices.
  void GetEdgeItemsSure(vtkIdType edge, vtkIdList *items);
  void BuildMetric() override;
  void CreateWindows() override;
  void Snapshot() override;
  void InteractWithClusteringWindow() override;

  virtual int GetClusteringType() { return this->ClusteringType; }
  virtual int GetNumberOfDualItems() = 0;

protected:
  vtkSurfaceClustering();
  ~vtkSurfaceClustering() override;

  int ClusteringType;
  vtkSurface *Input;
  RenderWindow *DisplayWindow;

private:
  vtkSurfaceClustering(const vtkSurfaceClustering &) = delete;
  void operator=(const vtkSurfaceClustering &) = delete;
};

#include "vtkSurfaceClustering.txx"

#endif
