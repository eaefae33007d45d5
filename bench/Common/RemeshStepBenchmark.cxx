// Timing program for the remesh step: for each argument, an STL file or a size (faces; default 50000
// and 200000: a closed torus of about that many triangles is written to a temporary STL), it times
// the stages of the step one by one (load, refinement and subdivision, clustering, output building, quadric
// post-processing, writing) and then the whole RunRemeshStep, and prints seconds and peak
// memory (VmHWM, cumulative over the process: run one size per process for separate peaks).
// castrel_remesh_vs_cgal sets the step beside CGAL's isotropic remeshing on the same inputs.
// The figures go to standard error; the step's own console text goes to standard output.
// --output DIR keeps the whole step's two STL files of each input in DIR/<input name>/ (to compare
// the files of two builds with cmp).
#include "BenchSupport.h"
#include "LargeMemory.h"
#include "RunRemeshStep.h"
#include "vtkIsotropicDiscreteRemeshing.h"
#include "vtkQuadricTools.h"
#include "vtkSurface.h"

#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkSTLWriter.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
// The remesher with its stages callable one at a time.
class StagedRemesher : public vtkIsotropicDiscreteRemeshing
{
public:
  static StagedRemesher *New() { return new StagedRemesher; }
  void Subdivision() { this->CheckSubsamplingRatio(); }
  void Clustering() { this->ProcessClustering(nullptr); }
  void OutputBuilding() { this->BuildDelaunayTriangulation(); }
};

void Report(const char *stage, double seconds)
{
  std::fprintf(stderr, "  %-28s %9.3f s   peak %8.1f MiB\n", stage, seconds,
    BenchSupport::PeakMemoryMiB());
}

std::string MakeTorus(long long faces, const std::string &folder)
{
  // A torus with nu x nv quads (2 nu nv triangles), nu = 2 nv.
  int nv = std::max(4, static_cast<int>(std::lround(std::sqrt(faces / 4.0))));
  int nu = 2 * nv;
  auto polydata = BenchSupport::Torus(nu, nv);
  const std::string input = folder + "/prepared_" + std::to_string(faces) + ".stl";
  auto writer = vtkSmartPointer<vtkSTLWriter>::New();
  writer->SetInputData(polydata);
  writer->SetFileName(input.c_str());
  writer->SetFileTypeToBinary();
  writer->Write();
  std::fprintf(stderr, "input: %lld faces, %lld vertices (%s)\n",
    static_cast<long long>(polydata->GetNumberOfCells()),
    static_cast<long long>(polydata->GetNumberOfPoints()), input.c_str());
  return input;
}

void RunInput(const std::string &input, const std::string &folder, const std::string &stepFolder)
{
  std::fprintf(stderr, "%s\n", input.c_str());

  // Stages.
  BenchSupport::Stopwatch clock;
  auto surface = vtkSmartPointer<vtkSurface>::New();
  int read = surface->CreateFromFile(input.c_str());
  surface->GetPointData()->Initialize();
  surface->GetCellData()->Initialize();
  Report("load", clock.Seconds());
  const int goal = static_cast<int>(0.4 * read);

  auto remesher = vtkSmartPointer<StagedRemesher>::Take(StagedRemesher::New());
  ConfigureRemesher(remesher, surface, goal, 10); // as the remesh step sets it
  remesher->SetConsoleOutput(0);
  clock.Restart();
  remesher->Subdivision();
  Report("sampling + subdivision", clock.Seconds());
  std::fprintf(stderr, "  (%lld vertices added by sampling, %d subdivisions, %lld vertices clustered into %d)\n",
    static_cast<long long>(remesher->GetNumberOfRefinementVertices()),
    remesher->GetNumberOfSubdivisions(),
    static_cast<long long>(remesher->GetInput()->GetNumberOfPoints()), goal);
  clock.Restart();
  remesher->Clustering();
  Report("clustering", clock.Seconds());
  std::fprintf(stderr, "  (%d loops, %d convergences)\n", remesher->GetNumberOfLoops(),
    remesher->GetNumberOfConvergences());
  clock.Restart();
  remesher->OutputBuilding();
  Report("output building", clock.Seconds());

  clock.Restart();
  vtkSurface *clustered = remesher->GetInput();
  vtkSurface *output = remesher->GetOutput();
  vtkIntArray *clustering = remesher->GetClustering();
  std::vector<double> quadrics(9 * static_cast<size_t>(goal), 0.0);
  auto faceList = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType v = 0; v < clustered->GetNumberOfPoints(); v++)
  {
    int c = clustering->GetValue(v);
    if (c < 0 || c >= goal)
    {
      continue;
    }
    clustered->GetVertexNeighbourFaces(v, faceList);
    for (vtkIdType i = 0; i < faceList->GetNumberOfIds(); i++)
    {
      vtkQuadricTools::AddTriangleQuadric(&quadrics[9 * static_cast<size_t>(c)], clustered,
        static_cast<int>(faceList->GetId(i)), false);
    }
  }
  for (int c = 0; c < goal; c++)
  {
    double p[3], d[3];
    output->GetPoint(c, p);
    vtkQuadricTools::ComputeDisplacement(&quadrics[9 * static_cast<size_t>(c)], p, d, 1, 0.001);
    for (int k = 0; k < 3; k++)
    {
      p[k] += d[k];
    }
    output->SetPointCoordinates(c, p);
  }
  Report("quadric post-processing", clock.Seconds());
  clock.Restart();
  output->WriteToFile((folder + "/staged.stl").c_str());
  Report("writing", clock.Seconds());
  std::fprintf(stderr, "  output: %lld vertices, %lld triangles\n",
    static_cast<long long>(output->GetNumberOfPoints()),
    static_cast<long long>(output->GetNumberOfCells()));
  remesher = nullptr;
  surface = nullptr;

  // The whole step, with its console text.
  clock.Restart();
  const std::string into = stepFolder.empty() ? folder : stepFolder;
  bool ok = RunRemeshStep({input, into + "/smooth_remeshed.stl", into + "/remeshed.stl"}, RemeshParameters()).Ok();
  Report(ok ? "RunRemeshStep (whole)" : "RunRemeshStep FAILED", clock.Seconds());
}
}

int main(int argc, char **argv)
{
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("castrel_remesh_bench_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<std::string> inputs;
  std::string kept;
  for (int i = 1; i < argc; i++)
  {
    const std::string argument = argv[i];
    if (argument == "--output" && i + 1 < argc)
    {
      kept = argv[++i];
      continue;
    }
    // A number is a torus of that many faces; anything else is an STL file.
    const bool number = argument.find_first_not_of("0123456789") == std::string::npos;
    inputs.push_back(number ? MakeTorus(std::atoll(argv[i]), folder.string()) : argument);
  }
  if (inputs.empty())
  {
    inputs = { MakeTorus(50000, folder.string()), MakeTorus(200000, folder.string()) };
  }
  for (const std::string &input : inputs)
  {
    std::string stepFolder;
    if (!kept.empty())
    {
      stepFolder = (fs::path(kept) / fs::path(input).stem()).string();
      fs::create_directories(stepFolder);
    }
    RunInput(input, folder.string(), stepFolder);
  }
  fs::remove_all(folder);
  return 0;
}
