// Times the default placement on local quadric fits, and both denoising schemes of the guided filter with both
// neighbourhood kinds, on noisy cubes of given face counts (or on surfaces read from STL files) and prints wall time,
// peak memory (VmHWM, reset before each run where the kernel allows it) and a hash of the result's positions (to
// check that a faster version gives the same surface, bit for bit).
//
//   castrel_denoise_bench [--faces 50000,200000] [--input A.stl,B.stl] [--normal-iterations 40]
//                         [--vertex-iterations 60] [--threads 0]
//                         [--runs quadric-fit,local-radius,local-sharing,global-radius,global-sharing]
//                         [--solver automatic|cholesky|lu]   (global scheme's linear solver)
//                         [--smoothness 0.4] [--fidelity 0] [--displacement-bound 1.5]
//                         [--split] [--save DIR] [--compare DIR]
//
// With --input the cubes are replaced by the files' surfaces, read as the denoise step reads them. With --split every
// run is repeated without vertex updates: the time of one normal iteration alone (guidance and filtering) is then
// printed, and the rest of the whole run's time divided by its vertex iterations, so that how each of the two grows
// with the number of faces can be seen. --save writes every result's positions into DIR (one file per run and
// surface, the coordinates as doubles); --compare reads those of an earlier run (of another version) and prints how
// far each result's vertices are from them: largest and mean distance, also in units of the surface's mean edge
// length, so that a change of the arithmetic can be seen to stay within rounding.

#include "DenoiseMesh.h"
#include "DenoisingParameters.h"
#include "FaceQuantities.h"
#include "MD_Algorithm_4_Class.h"
#include "MeshStore.h"
#include "ParallelFor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// A closed cube [0, 1]^3 with n x n cells per side (12 n^2 faces) and Gaussian noise of 0.2 x the
// cell size along the vertex normals.
DenoiseMesh NoisyCube(int n)
{
  DenoiseMesh mesh;
  std::map<std::tuple<int, int, int>, DenoiseMesh::VertexHandle> index;
  auto vertex = [&](int x, int y, int z) {
    auto key = std::make_tuple(x, y, z);
    auto found = index.find(key);
    if (found != index.end())
    {
      return found->second;
    }
    const DenoiseMesh::VertexHandle vh = mesh.add_vertex(OpenMesh::Vec3d(x, y, z) / n);
    index[key] = vh;
    return vh;
  };
  const int sides[6][9] = {{0, 0, n, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0, 1, 0, 0}, {n, 0, 0, 0, 1, 0, 0, 0, 1},
    {0, 0, 0, 0, 0, 1, 0, 1, 0}, {0, n, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 1}};
  for (const auto &s : sides)
  {
    auto at = [&](int a, int b) {
      return vertex(s[0] + a * s[3] + b * s[6], s[1] + a * s[4] + b * s[7], s[2] + a * s[5] + b * s[8]);
    };
    for (int b = 0; b < n; ++b)
    {
      for (int a = 0; a < n; ++a)
      {
        mesh.add_face(at(a, b), at(a + 1, b), at(a + 1, b + 1));
        mesh.add_face(at(a, b), at(a + 1, b + 1), at(a, b + 1));
      }
    }
  }
  mesh.request_vertex_normals();
  ComputeFaceNormals(mesh);
  mesh.update_vertex_normals();
  std::mt19937 random(2024);
  std::normal_distribution<double> gauss(0.0, 0.2 / n);
  for (auto vh : mesh.vertices())
  {
    mesh.set_point(vh, mesh.point(vh) + gauss(random) * mesh.normal(vh));
  }
  return mesh;
}

// FNV-1a over the bytes of every coordinate of the result: equal for equal positions, bit for bit.
unsigned long long PositionHash(const DenoiseMesh &mesh)
{
  unsigned long long hash = 1469598103934665603ull;
  for (DenoiseMesh::VertexHandle vh : mesh.vertices())
  {
    const OpenMesh::Vec3d &p = mesh.point(vh);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(p.data());
    for (size_t b = 0; b < 3 * sizeof(double); ++b)
    {
      hash = (hash ^ bytes[b]) * 1099511628211ull;
    }
  }
  return hash;
}

// Processor time of the whole process (all threads), in seconds: on a shared machine it says what a run cost
// when the wall-clock time also holds the waits for another user's work.
double ProcessorSeconds()
{
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

long PeakMemoryKiB()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
  {
    if (line.compare(0, 6, "VmHWM:") == 0)
    {
      return std::atol(line.c_str() + 6);
    }
  }
  return -1;
}

bool ResetPeakMemory()
{
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

double MeanEdgeLength(const DenoiseMesh &mesh)
{
  double sum = 0.0;
  for (DenoiseMesh::EdgeHandle eh : mesh.edges())
  {
    sum += mesh.calc_edge_length(eh);
  }
  return mesh.n_edges() > 0 ? sum / mesh.n_edges() : 0.0;
}

std::string PositionsFile(const std::string &folder, const std::string &run, size_t faces, size_t surface)
{
  return folder + "/" + run + "-" + std::to_string(surface) + "-" + std::to_string(faces) + ".positions";
}

bool SavePositions(const DenoiseMesh &mesh, const std::string &path)
{
  std::ofstream out(path, std::ios::binary);
  for (DenoiseMesh::VertexHandle vh : mesh.vertices())
  {
    out.write(reinterpret_cast<const char *>(mesh.point(vh).data()), 3 * sizeof(double));
  }
  return static_cast<bool>(out);
}

// Largest and mean distance of the mesh's vertices from the positions in the file; false if it does not fit.
bool ComparePositions(const DenoiseMesh &mesh, const std::string &path, double &largest, double &mean)
{
  std::ifstream in(path, std::ios::binary);
  largest = mean = 0.0;
  for (DenoiseMesh::VertexHandle vh : mesh.vertices())
  {
    double p[3];
    if (!in.read(reinterpret_cast<char *>(p), sizeof p))
    {
      return false;
    }
    const double d = (mesh.point(vh) - OpenMesh::Vec3d(p[0], p[1], p[2])).norm();
    largest = std::max(largest, d);
    mean += d;
  }
  mean /= std::max<size_t>(1, mesh.n_vertices());
  return in.peek() == std::char_traits<char>::eof();
}

std::vector<std::string> Split(const std::string &text)
{
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ','))
  {
    parts.push_back(part);
  }
  return parts;
}
} // namespace

int main(int argc, char **argv)
{
  std::vector<int> faceCounts = {50000, 200000};
  std::vector<std::string> inputs;
  bool split = false;
  std::string saveFolder, compareFolder;
  std::vector<std::string> runs = {"quadric-fit", "local-radius", "local-sharing", "global-radius", "global-sharing"};
  DenoisingParameters defaults;
  int normalIterations = defaults.normalIterations;
  int vertexIterations = defaults.vertexIterations;
  GlobalSolver solver = GlobalSolver::Automatic;
  double smoothness = defaults.smoothness;
  double fidelity = defaults.fidelity;
  double displacementBound = defaults.displacementBound;
  for (int i = 1; i < argc; ++i)
  {
    const std::string option = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--faces")
    {
      faceCounts.clear();
      for (const std::string &count : Split(value))
      {
        faceCounts.push_back(std::atoi(count.c_str()));
      }
      ++i;
    }
    else if (option == "--input")
    {
      inputs = Split(value);
      ++i;
    }
    else if (option == "--fidelity")
    {
      fidelity = std::atof(value.c_str());
      ++i;
    }
    else if (option == "--displacement-bound")
    {
      displacementBound = std::atof(value.c_str());
      ++i;
    }
    else if (option == "--split")
    {
      split = true;
    }
    else if (option == "--save")
    {
      saveFolder = value;
      ++i;
    }
    else if (option == "--compare")
    {
      compareFolder = value;
      ++i;
    }
    else if (option == "--normal-iterations")
    {
      normalIterations = std::atoi(value.c_str());
      ++i;
    }
    else if (option == "--vertex-iterations")
    {
      vertexIterations = std::atoi(value.c_str());
      ++i;
    }
    else if (option == "--threads")
    {
      SetDenoiseThreadCount(std::atoi(value.c_str()));
      ++i;
    }
    else if (option == "--smoothness")
    {
      smoothness = std::atof(value.c_str());
      ++i;
    }
    else if (option == "--solver")
    {
      solver = value == "lu" ? GlobalSolver::SparseLU
                             : (value == "cholesky" ? GlobalSolver::Cholesky : GlobalSolver::Automatic);
      ++i;
    }
    else if (option == "--runs")
    {
      runs = Split(value);
      ++i;
    }
    else
    {
      std::printf("usage: %s [--faces 50000,200000] [--input A.stl,B.stl] [--normal-iterations 40] "
                  "[--vertex-iterations 60] [--threads 0] "
                  "[--runs quadric-fit,local-radius,local-sharing,global-radius,global-sharing] "
                  "[--solver automatic|cholesky|lu] [--smoothness 0.4] [--fidelity 0] [--displacement-bound 1.5] "
                  "[--split] [--save DIR] [--compare DIR]\n",
        argv[0]);
      return option == "--help" ? 0 : 1;
    }
  }

  const char *solverNames[] = {"automatic", "cholesky", "lu"};
  std::printf("threads %d, normal iterations %d, vertex iterations %d, global solver %s, smoothness %g, "
              "fidelity %g, displacement bound %g\n",
    DenoiseThreadCount(), normalIterations, vertexIterations, solverNames[static_cast<int>(solver)], smoothness,
    fidelity, displacementBound);

  // The surfaces: the files when given, otherwise the cubes.
  std::vector<std::pair<std::string, int>> surfaces;
  if (!inputs.empty())
  {
    for (size_t k = 0; k < inputs.size(); ++k)
    {
      surfaces.emplace_back(inputs[k], 0);
    }
  }
  else
  {
    for (int faces : faceCounts)
    {
      surfaces.emplace_back(std::string(), faces);
    }
  }
  for (size_t surfaceIndex = 0; surfaceIndex < surfaces.size(); ++surfaceIndex)
  {
    const auto &surface = surfaces[surfaceIndex];
    DenoiseMesh input;
    if (!surface.first.empty())
    {
      MeshStore store;
      std::string cause;
      if (!store.ReadMesh(surface.first, &cause))
      {
        std::printf("%s: %s\n", surface.first.c_str(), cause.c_str());
        return 1;
      }
      input = store.Mesh(3);
      std::printf("%s\n", surface.first.c_str());
    }
    else
    {
      input = NoisyCube(std::max(1, static_cast<int>(std::lround(std::sqrt(surface.second / 12.0)))));
    }
    for (const std::string &run : runs)
    {
      DenoisingParameters parameters;
      parameters.denoiseType = run.compare(0, 6, "global") == 0 ? 1 : 0;
      parameters.localScheme = run.find("sharing") != std::string::npos ? 1 : 0;
      parameters.normalIterations = normalIterations;
      parameters.vertexIterations = vertexIterations;
      parameters.smoothness = smoothness;
      parameters.fidelity = fidelity;
      parameters.displacementBound = displacementBound;
      // The guided filter's runs with the quadric fit off; "quadric-fit" with the default placement.
      if (run != "quadric-fit")
      {
        parameters.quadricFit = 0.0;
      }
      const bool peakReset = ResetPeakMemory();
      const auto start = std::chrono::steady_clock::now();
      const double processorStart = ProcessorSeconds();
      MD_Algorithm_4_Class algorithm(nullptr, solver);
      const DenoiseMesh result = algorithm.Denoise(input, parameters);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double processor = ProcessorSeconds() - processorStart;
      std::printf("%-15s %7zu faces: %8.2f s total (processor %.2f s), %7.3f s per normal iteration, "
                  "peak memory %7.1f MiB%s, positions %016llx\n",
        run.c_str(), result.n_faces(), seconds, processor,
        normalIterations > 0 && !(parameters.quadricFit > 0.0) ? seconds / normalIterations : 0.0,
        PeakMemoryKiB() / 1024.0, peakReset ? "" : " (process peak)", PositionHash(result));
      std::fflush(stdout);
      if (!saveFolder.empty() && !SavePositions(result, PositionsFile(saveFolder, run, result.n_faces(), surfaceIndex)))
      {
        std::printf("could not write the positions into %s\n", saveFolder.c_str());
      }
      if (!compareFolder.empty())
      {
        double largest = 0.0, mean = 0.0;
        const double edge = MeanEdgeLength(input);
        if (ComparePositions(result, PositionsFile(compareFolder, run, result.n_faces(), surfaceIndex), largest, mean))
        {
          std::printf("%-15s %7zu faces: from the positions in %s: largest %.3g (%.3g edge lengths), mean %.3g "
                      "(%.3g edge lengths)\n",
            run.c_str(), result.n_faces(), compareFolder.c_str(), largest, largest / edge, mean, mean / edge);
        }
        else
        {
          std::printf("%-15s %7zu faces: no matching positions in %s\n", run.c_str(), result.n_faces(),
            compareFolder.c_str());
        }
      }
      if (split && normalIterations > 0 && !(parameters.quadricFit > 0.0))
      {
        // The same run without vertex updates: the normal iterations alone (the surface then stays where it is,
        // which does not change the work of an iteration).
        DenoisingParameters normalsOnly = parameters;
        normalsOnly.vertexIterations = 0;
        const auto normalsStart = std::chrono::steady_clock::now();
        const double normalsProcessorStart = ProcessorSeconds();
        MD_Algorithm_4_Class normalsAlgorithm(nullptr, solver);
        normalsAlgorithm.Denoise(input, normalsOnly);
        const double normalSeconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - normalsStart).count();
        const double normalProcessor = ProcessorSeconds() - normalsProcessorStart;
        const long long vertexUpdates = static_cast<long long>(normalIterations) * vertexIterations;
        const double perUpdate = vertexUpdates > 0 ? 1000.0 / static_cast<double>(vertexUpdates) : 0.0;
        std::printf("%-15s %7zu faces: %8.4f s per normal iteration (processor %.4f s), %8.3f ms per vertex "
                    "iteration (processor %.3f ms); normal iterations alone %.2f s\n",
          run.c_str(), result.n_faces(), normalSeconds / normalIterations, normalProcessor / normalIterations,
          (seconds - normalSeconds) * perUpdate, (processor - normalProcessor) * perUpdate, normalSeconds);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
