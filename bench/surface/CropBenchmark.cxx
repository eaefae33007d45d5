// The crop step on a large surface with loops of growing length: the binned selection the step uses and, with
// --vtk, VTK's selection loop (a test of the whole loop per point) for comparison. Prints per loop length and
// selection: seconds, cells kept.
//   castrel_crop_bench [--vtk] [LOOP_POINTS ...]     (default 100 10000 999999)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vtkExtractPolyDataGeometry.h>
#include <vtkImplicitSelectionLoop.h>
#include <vtkPlaneSource.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "vtkBinnedSelectionLoop.h"

namespace
{
double Crop(vtkPolyData *surface, vtkImplicitFunction *selection, vtkIdType &kept)
{
  const auto start = std::chrono::steady_clock::now();
  auto crop = vtkSmartPointer<vtkExtractPolyDataGeometry>::New();
  crop->SetImplicitFunction(selection);
  crop->SetInputData(surface);
  crop->ExtractInsideOn();
  crop->ExtractBoundaryCellsOn();
  crop->Update();
  kept = crop->GetOutput()->GetNumberOfCells();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char **argv)
{
  bool withVtk = false;
  std::vector<int> lengths;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--vtk") == 0)
      withVtk = true;
    else
      lengths.push_back(std::atoi(argv[i]));
  }
  if (lengths.empty())
    lengths = {100, 10000, 999999};
  // A surface of a million points, as a scan's iso-surface has them.
  auto plane = vtkSmartPointer<vtkPlaneSource>::New();
  plane->SetOrigin(-40, -40, 0);
  plane->SetPoint1(40, -40, 0);
  plane->SetPoint2(-40, 40, 0);
  plane->SetResolution(999, 999);
  plane->Update();
  vtkPolyData *surface = plane->GetOutput();
  std::printf("surface: %lld points, %lld cells\n", static_cast<long long>(surface->GetNumberOfPoints()),
              static_cast<long long>(surface->GetNumberOfCells()));
  for (const int n : lengths)
  {
    // A wavy loop about the middle.
    auto loop = vtkSmartPointer<vtkPoints>::New();
    const double pi = std::acos(-1.0);
    for (int i = 0; i < n; ++i)
    {
      const double a = 2.0 * pi * i / n, r = 25.0 + 5.0 * std::sin(12.0 * a);
      loop->InsertNextPoint(r * std::cos(a), r * std::sin(a), 0.0);
    }
    auto binned = vtkSmartPointer<vtkBinnedSelectionLoop>::New();
    binned->SetLoop(loop);
    vtkIdType kept = 0;
    const double seconds = Crop(surface, binned, kept);
    std::printf("loop %7d points  binned  %8.3f s  %lld cells kept\n", n, seconds, static_cast<long long>(kept));
    if (withVtk)
    {
      auto reference = vtkSmartPointer<vtkImplicitSelectionLoop>::New();
      reference->SetLoop(loop);
      reference->AutomaticNormalGenerationOff();
      reference->SetNormal(0.0, 0.0, 1.0);
      const double vtkSeconds = Crop(surface, reference, kept);
      std::printf("loop %7d points  vtk     %8.3f s  %lld cells kept\n", n, vtkSeconds, static_cast<long long>(kept));
    }
  }
  return 0;
}
