// Times the volume stage's steps on a generated scan beside a bare GDCM decode of the same files, and reports the
// peak resident memory per voxel.
//   castrel_volume_benchmark [columns rows slices [binary|subvoxel [folder]]]   (default 512 512 400 binary)
// The scan is generated into `folder` (default: a folder below the temporary directory) and removed afterwards;
// a folder that already holds "0000.dcm" is read as it is and kept, so a large scan is generated only once
// (castrel-phantom --size C R S --voxel V FOLDER).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gdcmImageReader.h>
#include <vtkContourFilter.h>
#include <vtkFlyingEdges3D.h>
#include <vtkImageData.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkImageImport.h>
#include <vtkPolyData.h>

#include "DicomSeriesWriter.h"
#include "VolumeSteps.h"
#include "vtkTwoValuedSurface.h"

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

// The reference: every slice file decoded by GDCM into one buffer, one after the other, stored values as they
// are. Returns the seconds taken, or a negative value when a file cannot be decoded.
double BareDecode(const std::string &folder)
{
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".dcm")
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> volume;
  std::size_t sliceBytes = 0;
  for (std::size_t k = 0; k < files.size(); ++k)
  {
    gdcm::ImageReader reader;
    reader.SetFileName(files[k].c_str());
    if (!reader.Read())
      return -1.0;
    const gdcm::Image &image = reader.GetImage();
    if (k == 0)
    {
      sliceBytes = image.GetBufferLength();
      volume.resize(sliceBytes * files.size());
    }
    if (image.GetBufferLength() != sliceBytes || !image.GetBuffer(volume.data() + k * sliceBytes))
      return -1.0;
  }
  return Seconds(start);
}

// Runs `work` in a child process (so that its memory does not count in this process's peak) and returns the
// number it reports, or -1 when it fails.
template <typename Work> double InChild(Work work)
{
  int channel[2];
  if (pipe(channel) != 0)
    return -1.0;
  const pid_t child = fork();
  if (child == 0)
  {
    close(channel[0]);
    const double value = work();
    const bool written = write(channel[1], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  double value = -1.0;
  if (read(channel[0], &value, sizeof value) != static_cast<ssize_t>(sizeof value))
    value = -1.0;
  close(channel[0]);
  int status = 1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? value : -1.0;
}
} // namespace

int main(int argc, char **argv)
{
  PhantomSettings s;
  s.columns = argc > 3 ? std::atoi(argv[1]) : 512;
  s.rows = argc > 3 ? std::atoi(argv[2]) : 512;
  s.slices = argc > 3 ? std::atoi(argv[3]) : 400;
  s.voxelSize = 76.8 / s.columns;
  const bool subvoxel = argc > 4 && std::string(argv[4]) == "subvoxel";
  const std::string folder =
    argc > 5 ? std::string(argv[5]) : (std::filesystem::temp_directory_path() / "castrel-volume-benchmark").string();
  const bool existing = std::filesystem::exists(std::filesystem::path(folder) / "0000.dcm");

  auto t = std::chrono::steady_clock::now();
  if (!existing)
  {
    std::filesystem::remove_all(folder);
    if (InChild([&] { return WritePhantomScan(folder, s) ? 0.0 : -1.0; }) < 0.0)
    {
      std::fprintf(stderr, "cannot write the scan into %s\n", folder.c_str());
      return 1;
    }
    std::fprintf(stderr, "scan written (%dx%dx%d) in %.2f s\n", s.columns, s.rows, s.slices, Seconds(t));
  }

  // The reference, in the same run on the same files (twice: the first pass also brings the files into the
  // page cache, as the stage finds them after they were copied into its staging folder).
  InChild([&] { return BareDecode(folder); });
  const double bare = InChild([&] { return BareDecode(folder); });
  if (bare <= 0.0)
  {
    std::fprintf(stderr, "GDCM cannot decode the files in %s\n", folder.c_str());
    return 1;
  }
  const long baseline = PeakResidentKiB();

  VolumeContext context;
  std::string error;
  const auto stageStart = std::chrono::steady_clock::now();
  t = stageStart;
  const IntensityRange range = ReadDicomSeries(context, folder, &error);
  const double read = Seconds(t);
  if (!error.empty())
  {
    std::fprintf(stderr, "reading failed: %s\n", error.c_str());
    return 1;
  }
  const long afterRead = PeakResidentKiB();
  t = std::chrono::steady_clock::now();
  SegmentVolume(context, 8, range, &error);
  const double segment = Seconds(t);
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
  const double whole = Seconds(stageStart);
  const long peak = PeakResidentKiB();

  // The references for the iso-surface, on the same volume in the same run: VTK's flying edges (threaded by its
  // SMP backend) and the contour filter the stage used before, both with normals, gradients and values off.
  t = std::chrono::steady_clock::now();
  long long flyingTriangles = 0;
  {
    auto flying = vtkSmartPointer<vtkFlyingEdges3D>::New();
    flying->SetInputData(context.imageImporter->GetOutput());
    flying->SetValue(0, context.isoLevel);
    flying->ComputeNormalsOff();
    flying->ComputeGradientsOff();
    flying->ComputeScalarsOff();
    flying->Update();
    flyingTriangles = flying->GetOutput()->GetNumberOfCells();
  }
  const double flyingSeconds = Seconds(t);
  t = std::chrono::steady_clock::now();
  long long contourTriangles = 0;
  {
    auto contourFilter = vtkSmartPointer<vtkContourFilter>::New();
    contourFilter->SetInputData(context.imageImporter->GetOutput());
    contourFilter->SetValue(0, context.isoLevel);
    contourFilter->ComputeNormalsOff();
    contourFilter->ComputeScalarsOff();
    contourFilter->Update();
    contourTriangles = contourFilter->GetOutput()->GetNumberOfCells();
  }
  const double contourSeconds = Seconds(t);
  // The stage's extractor once more, after the references (the first run above was the first to touch the
  // volume after the bridge wrote it).
  double values[2];
  context.imageImporter->GetOutput()->GetScalarRange(values);
  t = std::chrono::steady_clock::now();
  {
    auto again = vtkSmartPointer<vtkTwoValuedSurface>::New();
    again->SetInputData(context.imageImporter->GetOutput());
    again->SetLevel(context.isoLevel);
    again->SetValues(values[0], values[1]);
    again->Update();
  }
  const double againSeconds = Seconds(t);

  const double voxels = double(s.columns) * s.rows * s.slices;
  vtkPolyData *surface = context.isoSurfaceFilter->GetOutput();
  const double surfaceBytes = surface->GetActualMemorySize() * 1024.0;
  const double stageBytes = (peak - baseline) * 1024.0;
  std::printf("\nvolume stage on %dx%dx%d = %.0f voxels, %s surface, %s\n", s.columns, s.rows, s.slices, voxels,
              subvoxel ? "subvoxel" : "binary", folder.c_str());
  std::printf("  %-34s %7.2f s\n", "bare GDCM decode (reference)", bare);
  std::printf("  %-34s %7.2f s  %5.2fx decode\n", "read (with value range)", read, read / bare);
  std::printf("  %-34s %7.2f s\n", "segment (threshold, Shanbhag 25)", segment);
  std::printf("  %-34s %7.2f s\n", "place on grey values", place);
  std::printf("  %-34s %7.2f s\n", "bridge to VTK", bridge);
  std::printf("  %-34s %7.2f s  (%lld triangles)\n", "iso-surface", contour, triangles);
  std::printf("  %-34s %7.2f s  (%lld triangles)  iso-surface / this: %.2f\n", "vtkFlyingEdges3D (reference)",
              flyingSeconds, flyingTriangles, contour / flyingSeconds);
  if (!subvoxel)
    std::printf("  %-34s %7.2f s  (after the references)  this / vtkFlyingEdges3D: %.2f\n",
                "iso-surface again (two-valued)", againSeconds, againSeconds / flyingSeconds);
  std::printf("  %-34s %7.2f s  (%lld triangles)  iso-surface / this: %.2f\n", "vtkContourFilter (before)",
              contourSeconds, contourTriangles, contour / contourSeconds);
  std::printf("  %-34s %7.2f s  (segment + bridge)\n", "threshold and binary image", segment + bridge);
  std::printf("  %-34s %7.2f s  %5.2fx decode\n", "whole stage", whole, whole / bare);
  std::printf("  peak resident %.1f MiB (before the stage %.1f MiB, after reading %.1f MiB)\n", peak / 1024.0,
              baseline / 1024.0, afterRead / 1024.0);
  std::printf("  stage memory %.2f bytes per voxel; surface %.1f MiB = %.2f bytes per voxel; without the surface "
              "%.2f bytes per voxel\n",
              stageBytes / voxels, surfaceBytes / 1048576.0, surfaceBytes / voxels,
              (stageBytes - surfaceBytes) / voxels);
  if (!existing)
    std::filesystem::remove_all(folder);
  return 0;
}
