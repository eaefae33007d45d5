/*
 * Builds a triangulated torus as benchmark input, times work against a steady clock and reads the
 * process's memory peak from Linux's /proc. The parts share no state and can be used in any order.
 * The peak covers the whole life of the process, generated input included, so restarting the
 * stopwatch does not lower it.
 */
#ifndef CastrelBenchSupport_h
#define CastrelBenchSupport_h

// Small helpers of the Common benchmarks: generated surfaces, a wall clock and peak memory.

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

namespace BenchSupport
{
// Closed torus of 2 * nu * nv triangles.
inline vtkSmartPointer<vtkPolyData> Torus(int nu, int nv, double R = 10.0, double r = 3.0)
{
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(static_cast<vtkIdType>(nu) * nv);
  for (int i = 0; i < nu; i++)
  {
    // i stops at nu - 1, so u stays short of a full turn and the seam gets no duplicate points; v
    // does the same.
    double u = 2 * vtkMath::Pi() * i / nu;
    for (int j = 0; j < nv; j++)
    {
      double v = 2 * vtkMath::Pi() * j / nv;
      points->SetPoint(static_cast<vtkIdType>(i) * nv + j, (R + r * std::cos(v)) * std::cos(u),
        (R + r * std::cos(v)) * std::sin(u), r * std::sin(v));
    }
  }
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->AllocateExact(2 * static_cast<vtkIdType>(nu) * nv, 6 * static_cast<vtkIdType>(nu) * nv);
  // Wraps both indices to close the seams: with nu = 4 and nv = 3, id(4, 1) is point 1 and id(3,
  // 3) is point 9.
  auto id = [&](int i, int j) { return static_cast<vtkIdType>(i % nu) * nv + (j % nv); };
  for (int i = 0; i < nu; i++)
  {
    for (int j = 0; j < nv; j++)
    {
      // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and wind the same way,
      // facing outward while R > r.
      const vtkIdType a[3] = { id(i, j), id(i + 1, j), id(i + 1, j + 1) };
      const vtkIdType b[3] = { id(i, j), id(i + 1, j + 1), id(i, j + 1) };
      cells->InsertNextCell(3, a);
      cells->InsertNextCell(3, b);
    }
  }
  auto polydata = vtkSmartPointer<vtkPolyData>::New();
  polydata->SetPoints(points);
  polydata->SetPolys(cells);
  return polydata;
}

// Peak resident memory of the process in MiB (VmHWM).
inline double PeakMemoryMiB()
{
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key)
  {
    if (key == "VmHWM:")
    {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    // Skips the rest of the line, with key as scratch space, so that the loop tests only the first
    // word of a line.
    std::getline(status, key);
  }
  // Without a VmHWM entry, or where the file cannot be opened, the result is 0.
  return 0;
}

class Stopwatch
{
public:
  Stopwatch()
    : Start(std::chrono::steady_clock::now())
  {
  }
  double Seconds() const
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - this->Start).count();
  }
  void Restart() { this->Start = std::chrono::steady_clock::now(); }

private:
  std::chrono::steady_clock::time_point Start;
};
}

#endif
