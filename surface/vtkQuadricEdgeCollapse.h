#pragma once

#include <vtkPolyDataAlgorithm.h>

// Decimation of a triangle surface by quadric-error edge collapses.
//
// Every vertex carries the sum of the area-weighted plane quadrics of its triangles (plus, on a boundary, the
// quadrics of planes through each boundary edge, perpendicular to its triangle, so the outline stays in place).
// An edge collapses into the point that minimises the merged quadric (damped slightly towards the edge's
// midpoint, so that flat and straight neighbourhoods have one answer); with volume preservation on, that point is
// also held to the plane on which the collapse leaves the enclosed volume unchanged. A collapse is refused when it
// would make the surface non-manifold (the link condition), turn a triangle over or nearly so, leave a needle
// where the triangle was not one, or give a vertex more than MaximumValence neighbours; a surface whose collapses
// are all refused stops short of its target.
//
// The collapses run in passes under a rising error limit: each pass collapses, cheapest first, the edges whose
// error is under the cost of the k-th cheapest edge, k the collapses still wanted, each placed anew on the surface
// as it is at that moment. So no collapse costs more than the limit of its pass, and every one keeps the volume.
//
// Input: triangles (other cells are passed by and dropped). Output: the remaining triangles on the points they
// use, in the input's triangle order; no point or cell data. The same input gives the same output, whatever the
// number of threads (the set-up and each pass's evaluations run in parallel, each vertex and edge into its own
// slots; the collapses themselves run in one thread in an order fixed by the costs and the vertex numbers).
//
// Flat arrays throughout and no priority queue: a surface of millions of triangles (a billion-voxel scan)
// decimates in seconds, where the same collapses kept in linked VTK structures take minutes and can grow
// high-valence fans on the flat parts of a voxel surface.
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
