// The largest-region step on large surfaces: the flat-array walk the step uses beside VTK's connectivity filter
// on the same input, in the same run. Prints per size: seconds of each, cells kept, and whether the two outputs
// are the same arrays.
//   castrel_largest_region_bench [RESOLUTION ...]     (default 500 1000 2000: a ball of 2 x RESOLUTION^2 triangles
//                                                       and 200 small ones, as the specks of a scan's surface)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include "MeshChecks.h"
#include "vtkLargestRegionFilter.h"

namespace
{
vtkSmartPointer<vtkPolyData> Surface(int resolution)
{
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  for (int i = 0; i < 201; ++i)
  {
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    if (i == 100)
    {
      sphere->SetRadius(20.0);
      sphere->SetThetaResolution(resolution);
      sphere->SetPhiResolution(resolution);
    }
    else
    {
      sphere->SetRadius(0.3);
      sphere->SetCenter(30.0 + (i % 10), (i / 10) % 10, i / 100);
    }
    append->AddInputConnection(sphere->GetOutputPort());
  }
  append->Update();
  // Points and triangles only, as the step gets them from the crop.
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->SetPoints(append->GetOutput()->GetPoints());
  surface->SetPolys(append->GetOutput()->GetPolys());
  return surface;
}

template <typename Filter>
double Run(Filter *filter, vtkPolyData *input)
{
  const auto start = std::chrono::steady_clock::now();
  filter->SetInputData(input);
  filter->SetExtractionModeToLargestRegion();
  filter->Update();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char **argv)
{
  std::vector<int> resolutions;
  for (int i = 1; i < argc; ++i)
    resolutions.push_back(std::atoi(argv[i]));
  if (resolutions.empty())
    resolutions = {500, 1000, 2000};
  for (const int resolution : resolutions)
  {
    auto surface = Surface(resolution);
    auto ours = vtkSmartPointer<vtkLargestRegionFilter>::New();
    auto reference = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
    const double referenceSeconds = Run(reference.Get(), surface);
    const double oursSeconds = Run(ours.Get(), surface);
    if (!ours->GetUsedFlatPath())
      std::printf("the flat walk was not taken\n");
    std::printf("%10lld triangles  flat walk %7.3f s  vtkPolyDataConnectivityFilter %7.3f s  (%.1fx)  kept %lld  "
                "same arrays: %s\n",
                static_cast<long long>(surface->GetNumberOfCells()), oursSeconds, referenceSeconds,
                referenceSeconds / oursSeconds, static_cast<long long>(ours->GetOutput()->GetNumberOfCells()),
                FirstDifference(ours->GetOutput(), reference->GetOutput()).empty() ? "yes" : "NO");
  }
  return 0;
}
