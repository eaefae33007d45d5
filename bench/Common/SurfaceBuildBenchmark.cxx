// Timing program: builds a vtkSurface from a 1,000,000-triangle polydata and runs the vertex
// areas and the mesh report on it. Prints the seconds per step and the peak memory.
#include "BenchSupport.h"
#include "vtkSurface.h"

#include <vtkDoubleArray.h>

#include <cstdio>
#include <sstream>

int main()
{
  BenchSupport::Stopwatch clock;
  auto polydata = BenchSupport::Torus(1000, 500);
  std::printf("generate polydata      : %8.3f s  (%lld triangles, %lld points)  peak %.1f MiB\n",
    clock.Seconds(), static_cast<long long>(polydata->GetNumberOfCells()),
    static_cast<long long>(polydata->GetNumberOfPoints()), BenchSupport::PeakMemoryMiB());

  clock.Restart();
  vtkSurface *surface = vtkSurface::New();
  surface->CreateFromPolyData(polydata);
  std::printf("CreateFromPolyData     : %8.3f s  (%d edges)  peak %.1f MiB\n", clock.Seconds(),
    surface->GetNumberOfEdges(), BenchSupport::PeakMemoryMiB());

  clock.Restart();
  vtkDoubleArray *areas = surface->GetVerticesAreas();
  std::printf("GetVerticesAreas       : %8.3f s  (area of vertex 0: %g)  peak %.1f MiB\n",
    clock.Seconds(), areas->GetValue(0), BenchSupport::PeakMemoryMiB());

  clock.Restart();
  std::stringstream report;
  surface->GetMeshProperties(report);
  std::printf("GetMeshProperties      : %8.3f s  peak %.1f MiB\n", clock.Seconds(),
    BenchSupport::PeakMemoryMiB());
  std::printf("%s", report.str().c_str());
  surface->Delete();
  return 0;
}
