// Times the volume stage's steps on a generated scan and reports the peak resident memory.
//   castrel_volume_benchmark [columns rows slices [binary|subvoxel]]   (default 512 512 400 binary)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <vtkContourFilter.h>
#include <vtkImageImport.h>
#include <vtkPolyData.h>

#include "DicomSeriesWriter.h"
#include "VolumeSteps.h"

namespace
{
long PeakResidentKiB()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

int main(int argc, char **argv)
{
  PhantomSettings s;
  s.columns = argc > 3 ? std::atoi(argv[1]) : 512;
  s.rows = argc > 3 ? std::atoi(argv[2]) : 512;
  s.slices = argc > 3 ? std::atoi(argv[3]) : 400;
  s.voxelSize = 76.8 / s.columns;
  const std::string folder = (std::filesystem::temp_directory_path() / "castrel-volume-benchmark").string();
  std::filesystem::remove_all(folder);

  // The scan is written by a child process, so that its memory does not count in this process's peak.
  auto t = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0)
    _exit(WritePhantomScan(folder, s) ? 0 : 1);
  int status = 1;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
  {
    std::fprintf(stderr, "cannot write the scan into %s\n", folder.c_str());
    return 1;
  }
  std::fprintf(stderr, "scan written (%dx%dx%d) in %.2f s\n", s.columns, s.rows, s.slices, Seconds(t));
  const long baseline = PeakResidentKiB();

  VolumeContext context;
  std::string error;
  t = std::chrono::steady_clock::now();
  const IntensityRange range = ReadDicomSeries(context, folder, &error);
  const double read = Seconds(t);
  const long afterRead = PeakResidentKiB();
  t = std::chrono::steady_clock::now();
  SegmentVolume(context, 8, range, &error);
  const double segment = Seconds(t);
  const bool subvoxel = argc > 4 && std::string(argv[4]) == "subvoxel";
  t = std::chrono::steady_clock::now();
  if (subvoxel && !PlaceSurfaceOnGreyValues(context, &error))
  {
    std::fprintf(stderr, "no sub-voxel surface: %s\n", error.c_str());
    return 1;
  }
  const double place = Seconds(t);
  t = std::chrono::steady_clock::now();
  context.imageImporter = vtkSmartPointer<vtkImageImport>::New();
  ConnectToVtk(context, &error);
  const double bridge = Seconds(t);
  t = std::chrono::steady_clock::now();
  const long long triangles = ExtractIsoSurface(context);
  const double contour = Seconds(t);
  const long peak = PeakResidentKiB();

  const double voxels = double(s.columns) * s.rows * s.slices;
  vtkPolyData *surface = context.isoSurfaceFilter->GetOutput();
  const double surfaceBytes = surface->GetActualMemorySize() * 1024.0;
  std::printf("\nvolume stage on %.0f voxels, %s surface:\n", voxels, subvoxel ? "subvoxel" : "binary");
  std::printf("  read       %7.2f s\n  segment    %7.2f s\n  place      %7.2f s\n  bridge     %7.2f s\n  iso-surface %6.2f s (%lld triangles)\n",
              read, segment, place, bridge, contour, triangles);
  std::printf("  peak resident memory %.1f MiB (before reading %.1f MiB, after reading %.1f MiB)\n", peak / 1024.0,
              baseline / 1024.0, afterRead / 1024.0);
  std::printf("  stage memory %.2f bytes per voxel; surface %.1f MiB; budget 8 bytes per voxel + surface = %.1f MiB\n",
              (peak - baseline) * 1024.0 / voxels, surfaceBytes / 1048576.0, (8.0 * voxels + surfaceBytes) / 1048576.0);
  std::filesystem::remove_all(folder);
  return 0;
}
