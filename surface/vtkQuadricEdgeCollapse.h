#pragma once

#include <vtkPolyDataAlgorithm.h>

// Decimation of a triangle surface by quadric-error edge collapses.
//
// Every vertex carries the sum of the area-weighted plane quadrics of its triangles (plus, on a boundary, the
// quadrics of planes through each boundary edge, perpendicular to its triangle, so the outline stays in place).
// Edges are collapsed cheapest first, each into the point that minimises the merged quadric; with volume
// preservation on, that point is also held to the plane on which the collapse leaves the enclosed volume
// unchanged. A collapse is refused when it would make the surface non-manifold (the link condition), turn a
// triangle over or nearly so, leave a needle where the triangle was not one, or give a vertex more than
// MaximumValence neighbours; a surface whose collapses are all refused stops short of its target.
//
// Input: triangles (other cells are passed by and dropped). Output: the remaining triangles on the points they
// use, in the input's triangle order; no point or cell data. The same input gives the same output, whatever the
// number of threads (the first costs are computed in parallel, each edge into its own slot).
//
// The work is proportional to the number of triangles times log of it, with flat arrays: a surface of millions
// of triangles (a billion-voxel scan) decimates in seconds, where the same collapse order kept in linked VTK
// structures takes minutes and can grow high-valence fans on the flat parts of a voxel surface.
class vtkQuadricEdgeCollapse : public vtkPolyDataAlgorithm
{
public:
  static vtkQuadricEdgeCollapse *New();
  vtkTypeMacro(vtkQuadricEdgeCollapse, vtkPolyDataAlgorithm);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // Fraction of the triangles to remove, 0..1 (default 0.9).
  vtkSetClampMacro(TargetReduction, double, 0.0, 1.0);
  vtkGetMacro(TargetReduction, double);

  // Hold each collapse to the enclosed volume (default on).
  vtkSetMacro(VolumePreservation, bool);
  vtkGetMacro(VolumePreservation, bool);
  vtkBooleanMacro(VolumePreservation, bool);

  // Fraction actually removed by the last update.
  vtkGetMacro(ActualReduction, double);

  static constexpr int MaximumValence = 40;

protected:
  vtkQuadricEdgeCollapse() = default;
  ~vtkQuadricEdgeCollapse() override = default;
  int RequestData(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;

  double TargetReduction = 0.9;
  bool VolumePreservation = true;
  double ActualReduction = 0.0;

private:
  vtkQuadricEdgeCollapse(const vtkQuadricEdgeCollapse &) = delete;
  void operator=(const vtkQuadricEdgeCollapse &) = delete;
};
