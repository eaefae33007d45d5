#pragma once

#include <vtkPolyDataConnectivityFilter.h>

// The connectivity filter in its largest-region mode, for a surface of polygons without point or cell data:
// exactly vtkPolyDataConnectivityFilter's output (the same points in the same order, the same cells in the same
// order on the same point numbers, the same region sizes), drawn over flat arrays.
//
// The connectivity filter walks every region wave by wave from its first cell and numbers each point the first
// time the walk reaches it; the output keeps every numbered point and the cells of the largest region (the first
// of the largest, on a tie) in their input order. That walk is done here the same way, over a point-to-cells table
// built once in cell order, instead of VTK's cell links and id lists: a scan's surface of millions of triangles
// takes a fraction of a second where the generic filter takes seconds.
//
// Every other setting (another extraction mode, scalar connectivity, region colours, marked points, a chosen
// point precision) and every other input (vertices, lines or strips, point or cell data) is handed to
// vtkPolyDataConnectivityFilter itself.
class vtkLargestRegionFilter : public vtkPolyDataConnectivityFilter
{
public:
  static vtkLargestRegionFilter *New();
  vtkTypeMacro(vtkLargestRegionFilter, vtkPolyDataConnectivityFilter);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // Whether the last update took the flat-array path (false: it went through the connectivity filter).
  vtkGetMacro(UsedFlatPath, bool);

protected:
  vtkLargestRegionFilter();
  ~vtkLargestRegionFilter() override = default;
  int RequestData(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;

  bool UsedFlatPath = false;

private:
  vtkLargestRegionFilter(const vtkLargestRegionFilter &) = delete;
  void operator=(const vtkLargestRegionFilter &) = delete;
};
