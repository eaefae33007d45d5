// Decimation of the surface stage on a voxel surface like the pipeline's: the generated stone model is
// voxelised at the given size (two-valued, as the segmentation leaves it), contoured at 128, and decimated by
// 0.9 with volume preservation, by the step's edge-collapse filter and, with --vtk, by vtkQuadricDecimation for
// comparison. Prints per decimator: seconds, triangles kept, peak memory, whether the result is closed and
// manifold, and the distance of its vertices to the exact model surface (mean and maximum, mm).
// With --repeat N each of the step's filter and meshoptimizer runs N times, in turn, and the medians are printed
// (with their minimum and maximum); the surfaces described are the last run's.
// With --grey the model is voxelised with grey values instead (inside 1800, outside -1000, blurred across the
// surface over about a voxel, as a scan's values are) and contoured at 400.37: the iso-surface then has its
// vertices placed within the voxels, smooth, with no flat staircase, like a surface drawn on a scan's values.
// With --input the surfaces are read from STL files instead (points merged; for example a run's prepared file with
// decimation 0), and no distance to a model is given.
//   castrel_decimation_bench [--vtk] [--grey] [--repeat N] [VOXELS_PER_SIDE ...]     (default 200 400)
//   castrel_decimation_bench [--vtk] [--repeat N] --input FILE.stl [FILE.stl ...]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkContourFilter.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkQuadricDecimation.h>
#include <vtkSmartPointer.h>
#include <vtkTypeInt32Array.h>
#include <vtkUnsignedCharArray.h>

#include <meshoptimizer.h>

#include "PhantomModel.h"
#include "vtkQuadricEdgeCollapse.h"

namespace
{
// Processor time of the process (all threads), in seconds: on a machine shared with other work the wall-clock
// time varies with the load, the processor time far less.
double ProcessorSeconds()
{
  // User and system time are added, and the microsecond fields scaled by 1e-6, so 2 s plus 500000
  // us reads as 2.5. Only differences between two calls mean anything for a single run.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double PeakMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in KiB on Linux, hence the division. It is the high-water mark of the whole
  // process since its start, so it never falls from one printed row to the next.
  return usage.ru_maxrss / 1024.0;
}

// The model voxelised at `side` voxels a side: two-valued (255 inside, 0 outside, contoured at 128), or with
// grey values, a step from outside to inside blurred over about a voxel by the complementary error function of
// the signed distance (32-bit integers, contoured at a level between the two).
vtkSmartPointer<vtkPolyData> VoxelSurface(const PhantomModel &model, int side, bool grey)
{
  double centre[3], half[3];
  model.Bounds(centre, half);
  const double extent = 2.4 * std::max({half[0], half[1], half[2]});
  const double voxel = extent / side;
  const int slices = static_cast<int>(std::ceil(2.4 * half[2] / voxel));
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(side, side, slices);
  image->SetSpacing(voxel, voxel, voxel);
  image->SetOrigin(centre[0] - 0.5 * side * voxel, centre[1] - 0.5 * side * voxel, centre[2] - 0.5 * slices * voxel);
  const vtkIdType count = static_cast<vtkIdType>(side) * side * slices;
  vtkSmartPointer<vtkDataArray> values;
  if (grey)
  {
    auto ints = vtkSmartPointer<vtkTypeInt32Array>::New();
    ints->SetNumberOfTuples(count);
    values = ints;
  }
  else
  {
    auto bytes = vtkSmartPointer<vtkUnsignedCharArray>::New();
    bytes->SetNumberOfTuples(count);
    values = bytes;
  }
  const double inside = 1800, outside = -1000, blur = voxel;
  double origin[3];
  image->GetOrigin(origin);
  for (int k = 0; k < slices; ++k)
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i)
      {
        const double d = model.SignedDistance(origin[0] + i * voxel, origin[1] + j * voxel, origin[2] + k * voxel);
        const vtkIdType index = (static_cast<vtkIdType>(k) * side + j) * side + i;
        if (grey)
          vtkTypeInt32Array::FastDownCast(values)->SetValue(
            index, static_cast<std::int32_t>(std::lround(outside + (inside - outside) * 0.5 * std::erfc(d / blur))));
        else
          vtkUnsignedCharArray::FastDownCast(values)->SetValue(index, d < 0 ? 255 : 0);
      }
  image->GetPointData()->SetScalars(values);
  auto contour = vtkSmartPointer<vtkContourFilter>::New();
  contour->SetInputData(image);
  contour->SetValue(0, grey ? 400.37 : 128);
  contour->ComputeNormalsOff();
  contour->ComputeScalarsOff();
  contour->Update();
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->SetPoints(contour->GetOutput()->GetPoints());
  surface->SetPolys(contour->GetOutput()->GetPolys());
  return surface;
}

// Enclosed volume of a triangle surface (divergence theorem, signed; mm3).
double EnclosedVolume(vtkPolyData *surface)
{
  double sum = 0;
  auto iter = vtk::TakeSmartPointer(surface->GetPolys()->NewIterator());
  for (iter->GoToFirstCell(); !iter->IsDoneWithTraversal(); iter->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType *ids;
    iter->GetCurrentCell(n, ids);
    double p[3], q[3], r[3];
    // A polygon is split into a fan around its first point; a triangle gives one pass.
    for (vtkIdType k = 1; k + 1 < n; ++k)
    {
      surface->GetPoint(ids[0], p);
      surface->GetPoint(ids[k], q);
      surface->GetPoint(ids[k + 1], r);
      // The triple product p . (q x r) is six times the signed volume of the tetrahedron with the
      // origin, hence the final division. For the three unit points it is 1, so the volume is 1/6.
      // The sum is the enclosed volume only for a closed surface with consistent orientation.
      sum += p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) + p[2] * (q[0] * r[1] - q[1] * r[0]);
    }
  }
  return sum / 6.0;
}

// Must be set before Describe is called for a result of the same surface. At zero the volume
// change is printed as 0.
double InputVolume = 0;  // the voxel surface's, for the volume change of each result

void Describe(const char *name, double seconds, double processor, vtkPolyData *result, const PhantomModel *model)
{
  std::map<std::pair<vtkIdType, vtkIdType>, int> edges;
  auto iter = vtk::TakeSmartPointer(result->GetPolys()->NewIterator());
  for (iter->GoToFirstCell(); !iter->IsDoneWithTraversal(); iter->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType *ids;
    iter->GetCurrentCell(n, ids);
    for (vtkIdType k = 0; k < n; ++k)
      ++edges[{std::min(ids[k], ids[(k + 1) % n]), std::max(ids[k], ids[(k + 1) % n])}];
  }
  long open = 0, nonManifold = 0;
  for (const auto &e : edges)
  {
    open += e.second == 1;
    nonManifold += e.second > 2;
  }
  // A checksum of the result (points and triangles, in order), so that two versions of a decimator can be seen to
  // give the same surface.
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const void *data, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
      hash = (hash ^ static_cast<const unsigned char *>(data)[i]) * 1099511628211ull;
  };
  iter = vtk::TakeSmartPointer(result->GetPolys()->NewIterator());
  for (iter->GoToFirstCell(); !iter->IsDoneWithTraversal(); iter->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType *ids;
    iter->GetCurrentCell(n, ids);
    mix(ids, sizeof(vtkIdType) * static_cast<size_t>(n));
  }
  double sum = 0, worst = 0;
  for (vtkIdType i = 0; i < result->GetNumberOfPoints(); ++i)
  {
    double p[3];
    result->GetPoint(i, p);
    mix(p, sizeof p);
    const double d = model ? std::abs(model->SignedDistance(p[0], p[1], p[2])) : 0.0;
    sum += d;
    worst = std::max(worst, d);
  }
  std::printf("  %-26s %8.3f s (processor %6.3f s)  %9lld triangles  peak %7.0f MiB  open edges %ld  non-manifold edges %ld  "
              "distance mean %.4f max %.4f mm  volume change %+.4f %%  checksum %016llx\n",
    name, seconds, processor, static_cast<long long>(result->GetNumberOfCells()), PeakMiB(), open, nonManifold,
    result->GetNumberOfPoints() ? sum / result->GetNumberOfPoints() : 0.0, worst,
    InputVolume != 0 ? 100.0 * (EnclosedVolume(result) - InputVolume) / InputVolume : 0.0,
    static_cast<unsigned long long>(hash));
  std::fflush(stdout);
}
vtkSmartPointer<vtkPolyData> EdgeCollapse(vtkPolyData *surface)
{
  auto ours = vtkSmartPointer<vtkQuadricEdgeCollapse>::New();
  ours->SetInputData(surface);
  ours->SetTargetReduction(0.9f);
  ours->VolumePreservationOn();
  ours->Update();
  return ours->GetOutput();
}

// The reference: meshoptimizer's edge collapse to the same triangle count (no error bound), on the same surface,
// from the VTK surface to the VTK result like the step.
vtkSmartPointer<vtkPolyData> MeshoptSimplify(vtkPolyData *surface)
{
  const vtkIdType n = surface->GetNumberOfPoints();
  std::vector<float> positions(3 * static_cast<size_t>(n));
  for (vtkIdType i = 0; i < n; ++i)
  {
    double p[3];
    surface->GetPoint(i, p);
    for (int k = 0; k < 3; ++k)
      positions[3 * static_cast<size_t>(i) + k] = static_cast<float>(p[k]);
  }
  std::vector<unsigned int> indices;
  indices.reserve(3 * static_cast<size_t>(surface->GetNumberOfCells()));
  auto iter = vtk::TakeSmartPointer(surface->GetPolys()->NewIterator());
  for (iter->GoToFirstCell(); !iter->IsDoneWithTraversal(); iter->GoToNextCell())
  {
    vtkIdType size;
    const vtkIdType *ids;
    iter->GetCurrentCell(size, ids);
    for (vtkIdType k = 0; k < size; ++k)
      indices.push_back(static_cast<unsigned int>(ids[k]));
  }
  const size_t triangles = indices.size() / 3;
  const size_t target = 3 * (triangles - static_cast<size_t>(std::floor(double(0.9f) * double(triangles))));
  std::vector<unsigned int> kept(indices.size());
  kept.resize(meshopt_simplify(kept.data(), indices.data(), indices.size(), positions.data(), static_cast<size_t>(n),
    3 * sizeof(float), target, 1.0f, 0, nullptr));
  std::vector<vtkIdType> newId(static_cast<size_t>(n), -1);
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (size_t t = 0; t < kept.size() / 3; ++t)
  {
    vtkIdType ids[3];
    for (int k = 0; k < 3; ++k)
    {
      const unsigned int v = kept[3 * t + k];
      if (newId[v] < 0)
        newId[v] = points->InsertNextPoint(surface->GetPoint(v));
      ids[k] = newId[v];
    }
    polys->InsertNextCell(3, ids);
  }
  auto result = vtkSmartPointer<vtkPolyData>::New();
  result->SetPoints(points);
  result->SetPolys(polys);
  return result;
}

struct Timing
{
  std::vector<double> seconds, processor;

  template <typename Run>
  vtkSmartPointer<vtkPolyData> Measure(Run &&run)
  {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessorSeconds();
    vtkSmartPointer<vtkPolyData> result = run();
    this->seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    this->processor.push_back(ProcessorSeconds() - cpu);
    return result;
  }
  static double Median(std::vector<double> v)
  {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }
  double Seconds() const { return Median(this->seconds); }
  double Processor() const { return Median(this->processor); }
  void Print(const char *name) const
  {
    if (this->seconds.size() < 2)
      return;
    std::printf("  %-26s median of %zu: %.3f s (min %.3f, max %.3f; processor %.3f s)\n", name, this->seconds.size(),
      this->Seconds(), *std::min_element(this->seconds.begin(), this->seconds.end()),
      *std::max_element(this->seconds.begin(), this->seconds.end()), this->Processor());
  }
};
} // namespace

int main(int argc, char **argv)
{
  bool withVtk = false, grey = false;
  int repeat = 1;
  std::vector<int> sides;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i)
  {
    if (!std::strcmp(argv[i], "--input"))
    {
      for (; i + 1 < argc && argv[i + 1][0] != '-'; ++i)
        inputs.push_back(argv[i + 1]);
    }
    else if (!std::strcmp(argv[i], "--vtk"))
      withVtk = true;
    else if (!std::strcmp(argv[i], "--grey"))
      grey = true;
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc && std::atoi(argv[i + 1]) >= 1)
      repeat = std::atoi(argv[++i]);
    else if (std::atoi(argv[i]) >= 16)
      sides.push_back(std::atoi(argv[i]));
    else
    {
      std::fprintf(stderr, "usage: castrel_decimation_bench [--vtk] [--grey] [--repeat N] [VOXELS_PER_SIDE ...] "
                           "[--input FILE.stl ...]\n");
      return 2;
    }
  }
  if (sides.empty() && inputs.empty())
    sides = {200, 400};
  const PhantomModel stone(PhantomKind::Stone, true);
  // The generated surfaces first, then the files.
  const size_t runs = sides.size() + inputs.size();
  for (size_t run = 0; run < runs; ++run)
  {
    const bool generated = run < sides.size();
    const PhantomModel *model = generated ? &stone : nullptr;
    vtkSmartPointer<vtkPolyData> surface;
    if (generated)
    {
      const int side = sides[run];
      surface = VoxelSurface(stone, side, grey);
      std::printf("%s surface of the stone model, %d voxels a side: %lld triangles\n", grey ? "grey-value" : "voxel",
        side, static_cast<long long>(surface->GetNumberOfCells()));
    }
    else
    {
      const std::string &file = inputs[run - sides.size()];
      auto reader = vtkSmartPointer<vtkSTLReader>::New();
      reader->SetFileName(file.c_str());
      reader->MergingOn();
      reader->Update();
      surface = reader->GetOutput();
      if (surface->GetNumberOfCells() == 0)
      {
        std::fprintf(stderr, "castrel_decimation_bench: no triangles read from %s\n", file.c_str());
        return 1;
      }
      std::printf("%s: %lld triangles (distances: none, no model)\n", file.c_str(),
        static_cast<long long>(surface->GetNumberOfCells()));
    }
    InputVolume = EnclosedVolume(surface);
    // The two decimators in turn, so that a change in the machine's load falls on both alike.
    Timing ours, meshopt;
    vtkSmartPointer<vtkPolyData> oursResult, meshoptResult;
    for (int r = 0; r < repeat; ++r)
    {
      oursResult = ours.Measure([&] { return EdgeCollapse(surface); });
      meshoptResult = meshopt.Measure([&] { return MeshoptSimplify(surface); });
    }
    Describe("edge collapse (the step)", ours.Seconds(), ours.Processor(), oursResult, model);
    Describe("meshopt_simplify (ref.)", meshopt.Seconds(), meshopt.Processor(), meshoptResult, model);
    ours.Print("edge collapse (the step)");
    meshopt.Print("meshopt_simplify (ref.)");
    std::printf("  ratio edge collapse / meshopt_simplify: %.2f (processor time %.2f)\n",
      ours.Seconds() / meshopt.Seconds(), ours.Processor() / meshopt.Processor());
    if (withVtk)
    {
      Timing vtk;
      auto result = vtk.Measure([&] {
        auto decimate = vtkSmartPointer<vtkQuadricDecimation>::New();
        decimate->SetInputData(surface);
        decimate->SetTargetReduction(0.9f);
        decimate->VolumePreservationOn();
        decimate->Update();
        return vtkSmartPointer<vtkPolyData>(decimate->GetOutput());
      });
      Describe("vtkQuadricDecimation", vtk.Seconds(), vtk.Processor(), result, model);
      std::printf("  ratio vtkQuadricDecimation / edge collapse: %.1f\n", vtk.Seconds() / ours.Seconds());
    }
  }
  return 0;
}
