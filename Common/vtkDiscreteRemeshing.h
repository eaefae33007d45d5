#ifndef vtkDiscreteRemeshing_h
#define vtkDiscreteRemeshing_h

#include "vtkSurfaceClustering.h"

#include <vtkIntArray.h>

// Turns a clustering of a mesh's vertices into a new, coarser triangle mesh: one output vertex
// per cluster at the cluster's point, and one output triangle wherever three clusters meet on
// an input face. Before clustering, the input is subdivided until it has at least
// SubsamplingThreshold vertices per requested cluster; optionally a per-vertex density (from
// the curvature or from a 3D image) makes clusters smaller where it is high. After building
// the output it can close open boundaries (BoundaryFixing) and, with ForceManifold, repair
// non-manifold output vertices with spare clusters.
//
// Use: SetInput, the settings (SpareFactor / MinNumberOfSpareClusters before
// SetNumberOfClusters when ForceManifold is on), SetNumberOfClusters, then Remesh; read
// GetOutput and GetClustering. Output vertex c stands for cluster c.
template <class Metric>
class vtkDiscreteRemeshing : public vtkSurfaceClustering<Metric>
{
public:
  vtkAbstractTemplateTypeMacro(vtkDiscreteRemeshing, vtkSurfaceClustering<Metric>);

  // The whole pipeline: subdivision, density, clustering, output building, repairs.
  virtual void Remesh();

  // The remeshed surface, owned by the remesher (valid until it is deleted or rebuilt).
  vtkSurface *GetOutput() { return this->Output; }

  void SetSubsamplingThreshold(int threshold) { this->SubsamplingThreshold = threshold; }
  int GetSubsamplingThreshold() { return this->SubsamplingThreshold; }
  void SetFileLoadSaveOption(int option) { this->FileLoadSaveOption = option; }
  void SetEdgesOptimization(int option) { this->EdgesOptimization = option; }
  void SetBoundaryFixing(int option) { this->BoundaryFixing = option; }
  int GetNumberOfSubdivisions() { return this->NumberOfSubdivisions; }
  // Local refinement before the subdivisions (0, the default, turns it off): edges longer than
  // ratio x the expected output edge length (from the input area per cluster) are split, so
  // that large faces (flat regions of a decimated surface) get enough samples too; the
  // subdivision rule then applies to the refined mesh. The caller's mesh is never changed: a
  // refined copy becomes the Input.
  void SetLocalRefinementRatio(double ratio) { this->LocalRefinementRatio = ratio; }
  double GetLocalRefinementRatio() { return this->LocalRefinementRatio; }
  // Sampling by area before the subdivisions (off by default), in place of the local refinement's
  // edge splitting: the surface is refined by longest-edge bisection
  // (vtkSurface::BisectLargeTriangles) until no triangle is larger than its share of
  // k x SubsamplingThreshold samples spread evenly over the area, no edge is longer than
  // LocalRefinementRatio (0.5 when 0) x the expected output edge, and there are at least
  // k x SubsamplingThreshold vertices; the subdivision rule then finds enough vertices. Large faces
  // (flat regions of a decimated surface) get their share of samples and thin ones are cut along
  // their length. Where cutting the edges would add more vertices than the splitting's budget (a
  // few edges far longer than the rest), the surface is left unrefined as with the splitting
  // ("Long edges not split"). The caller's mesh is never changed.
  void SetAreaSampling(bool on) { this->AreaSampling = on; }
  bool GetAreaSampling() { return this->AreaSampling; }
  // Vertices added by the local refinement.
  vtkIdType GetNumberOfRefinementVertices() { return this->NumberOfRefinementVertices; }
  virtual void SetForceManifold(bool force);
  // The pointer is stored, not the text.
  virtual void SetInputDensityFile(char *fileName);
  virtual void SetMaxCustomDensity(double value);
  virtual void SetMinCustomDensity(double value);
  virtual void SetCustomDensityMultiplicationFactor(double value);

protected:
  vtkDiscreteRemeshing();
  ~vtkDiscreteRemeshing() override;

  void CheckSubsamplingRatio();
  void SamplingPreProcessing();
  void BuildDelaunayTriangulation();
  void FixMeshBoundaries();
  void GetDualItemNeighbourClusters(vtkIdType dualItem, vtkIdList *clusters);
  vtkIdType AddFace(vtkIdType a, vtkIdType b, vtkIdType c);
  void AdjustRemeshedGeometry();
  // Gives spare clusters to clusters around non-manifold output vertices; returns the number
  // of issues found. Stops (with a message) when no spare cluster is left.
  int DetectNonManifoldOutputVertices(double threshold);
  void FixClusteringToVoronoi() {}
  void OptimizeOutputEdges() {}

  RenderWindow *CoarsenedModelWindow;
  RenderWindow *IndicatorWindow;
  vtkSurface *Output;
  int SubsamplingThreshold;
  vtkSurface *UnsubdividedInput;
  int NumberOfSubdivisions;
  vtkIntArray *SubdivisionParents[2];
  int FileLoadSaveOption;
  int EdgesOptimization;
  int BoundaryFixing;
  char *InputDensityFile;
  double MaxCustomDensity;
  double MinCustomDensity;
  double CustomDensityMultiplicationFactor;
  bool ForceManifold;
  double LocalRefinementRatio;
  bool AreaSampling;
  vtkIdType NumberOfRefinementVertices;
  // Set when DetectNonManifoldOutputVertices ran out of spare clusters.
  bool RepairStopped;
  // Items moved to spare clusters by the last DetectNonManifoldOutputVertices.
  int LastRepairMoves;

private:
  vtkDiscreteRemeshing(const vtkDiscreteRemeshing &) = delete;
  void operator=(const vtkDiscreteRemeshing &) = delete;
};

#include "vtkDiscreteRemeshing.txx"

#endif
