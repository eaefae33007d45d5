// The remesh step beside CGAL's isotropic remeshing, on the same inputs.
//
//   castrel_remesh_vs_cgal [--repeat N] [--remesh N] [--verbose] [--keep FOLDER] [--step-only] [--same-process]
//                          [FILE.stl ...]
//
// (--verbose keeps the step's console text; --keep writes the generated inputs into FOLDER and leaves them
// there, for profiling the step on exactly these surfaces, and keeps the step's files of every input in
// FOLDER/<input name>/ for comparison between versions; --step-only runs only the whole step, N times per
// input, and prints its median time: the run to put under a profiler.)
//
// For every input: the whole RunRemeshStep (load, clustering, output, post-processing, both files written:
// what a user waits for) and its core (the remesher's Remesh on the loaded surface) are timed N times
// (default 3) and the median is printed; then CGAL::Polygon_mesh_processing::isotropic_remeshing, 3
// iterations, is calibrated (its target edge length found by a secant search on the vertex count) to the
// step's number of output vertices within 1 %, and that run is timed N times on the input (its reading and
// conversion not timed); the step's runs after its first alternate with CGAL's, so that a drift of the machine's
// speed meets both sides alike. Each timed run of either side starts a process of its own, as a user's run
// does, so that both pay for the memory they first touch (--same-process times them in this process instead;
// the core is always timed here, after both sides have run).
// Both results are measured with the same code:
//   Q = 2 sqrt(3) area / (longest edge x half perimeter)  (1 for an equilateral triangle),
//   mean and minimum Q, minimum angle, share of all angles below 30 degrees, boundary and non-manifold edges,
//   whether every edge is used once in each direction (consistent orientation), and whether two runs of the
//   step give byte-identical files.
// Without files, the default inputs are surfaces made like the prepared surface of a scan: a bumpy closed
// box extracted from an implicit function and decimated by quadrics, with about 28,000, 75,000 and 200,000
// faces. (The prepared surface of a real scan: run castrel-batch on a copy of a scan folder and pass
// FOLDER/Sequence/1/AS_Algorithm_8_crop_deci_0.9_normal.stl.)
// Times are wall-clock seconds; the machine may be shared, hence the medians.

#include "BenchSupport.h"
#include "LargeMemory.h"
#include "RunRemeshStep.h"
#include "vtkIsotropicDiscreteRemeshing.h"
#include "vtkSurface.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/remesh.h>
#include <CGAL/Surface_mesh.h>

#include <vtkCellData.h>
#include <vtkContourFilter.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkQuadricDecimation.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>
#include <vtkTriangleFilter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// The remesh step on input, writing "smooth_remeshed.stl" and "remeshed.stl" into folder.
bool RunStep(const std::string &input, const std::string &folder, int remeshValue)
{
  RemeshParameters parameters;
  parameters.subsamplingThreshold = remeshValue;
  return RunRemeshStep({input, folder + "/smooth_remeshed.stl", folder + "/remeshed.stl"}, parameters).Ok();
}

namespace fs = std::filesystem;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;

struct Triangles
{
  std::vector<std::array<double, 3>> Points;
  std::vector<std::array<long long, 3>> Faces;
};

struct Figures
{
  long long Vertices = 0, Faces = 0;
  double MeanQ = 0, MinQ = 0, MinAngle = 0, Percent30 = 0;
  long long BoundaryEdges = 0, NonManifoldEdges = 0;
  bool Oriented = false;
};

Triangles FromSurface(vtkSurface *surface)
{
  Triangles t;
  for (vtkIdType v = 0; v < surface->GetNumberOfPoints(); v++)
  {
    std::array<double, 3> p;
    surface->GetPoint(v, p.data());
    t.Points.push_back(p);
  }
  for (vtkIdType f = 0; f < surface->GetNumberOfCells(); f++)
  {
    vtkIdType n;
    vtkIdType *ids;
    if (!surface->IsFaceActive(f))
    {
      continue;
    }
    surface->GetFaceVertices(f, n, ids);
    if (n == 3)
    {
      t.Faces.push_back({ ids[0], ids[1], ids[2] });
    }
  }
  return t;
}

Triangles FromFile(const std::string &file)
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->CreateFromFile(file.c_str());
  return FromSurface(surface);
}

Triangles FromCgal(const Mesh &mesh)
{
  Triangles t;
  std::map<Mesh::Vertex_index, long long> index;
  for (Mesh::Vertex_index v : mesh.vertices())
  {
    index[v] = static_cast<long long>(t.Points.size());
    const auto &p = mesh.point(v);
    t.Points.push_back({ p.x(), p.y(), p.z() });
  }
  for (Mesh::Face_index f : mesh.faces())
  {
    std::array<long long, 3> face{};
    int k = 0;
    for (Mesh::Vertex_index v : CGAL::vertices_around_face(mesh.halfedge(f), mesh))
    {
      if (k < 3)
      {
        face[k] = index[v];
      }
      k++;
    }
    if (k == 3)
    {
      t.Faces.push_back(face);
    }
  }
  return t;
}

Figures Measure(const Triangles &t)
{
  Figures f;
  f.Vertices = static_cast<long long>(t.Points.size());
  f.Faces = static_cast<long long>(t.Faces.size());
  f.MinQ = 1e9;
  f.MinAngle = 180;
  double sumQ = 0;
  long long below30 = 0;
  std::map<std::pair<long long, long long>, int> directed;
  for (const auto &face : t.Faces)
  {
    const double *p[3] = { t.Points[face[0]].data(), t.Points[face[1]].data(), t.Points[face[2]].data() };
    double length[3];
    for (int i = 0; i < 3; i++)
    {
      const double *a = p[(i + 1) % 3], *b = p[(i + 2) % 3]; // the side opposite corner i
      length[i] = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
        (a[2] - b[2]) * (a[2] - b[2]));
    }
    const double u[3] = { p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2] };
    const double w[3] = { p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2] };
    const double cross[3] = { u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0] };
    const double area = 0.5 * std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    const double half = 0.5 * (length[0] + length[1] + length[2]);
    const double longest = std::max({ length[0], length[1], length[2] });
    const double q = longest > 0 ? 2.0 * std::sqrt(3.0) * area / (longest * half) : 0;
    sumQ += q;
    f.MinQ = std::min(f.MinQ, q);
    for (int i = 0; i < 3; i++)
    {
      const double b = length[(i + 1) % 3], c = length[(i + 2) % 3];
      double cosine = (b * b + c * c - length[i] * length[i]) / (2 * b * c);
      cosine = std::max(-1.0, std::min(1.0, cosine));
      const double angle = (b > 0 && c > 0) ? std::acos(cosine) * 180.0 / M_PI : 0;
      f.MinAngle = std::min(f.MinAngle, angle);
      below30 += angle < 30;
    }
    for (int i = 0; i < 3; i++)
    {
      directed[{ face[i], face[(i + 1) % 3] }]++;
    }
  }
  f.MeanQ = t.Faces.empty() ? 0 : sumQ / t.Faces.size();
  f.Percent30 = t.Faces.empty() ? 0 : 100.0 * below30 / (3.0 * t.Faces.size());
  f.Oriented = true;
  std::map<std::pair<long long, long long>, int> undirected;
  for (const auto &entry : directed)
  {
    const long long a = entry.first.first, b = entry.first.second;
    f.Oriented = f.Oriented && entry.second == 1;
    undirected[{ std::min(a, b), std::max(a, b) }] += entry.second;
  }
  for (const auto &entry : undirected)
  {
    f.BoundaryEdges += entry.second == 1;
    f.NonManifoldEdges += entry.second > 2;
  }
  return f;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string Contents(const std::string &file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Mesh ToCgal(const Triangles &t)
{
  Mesh mesh;
  std::vector<Mesh::Vertex_index> vertices;
  for (const auto &p : t.Points)
  {
    vertices.push_back(mesh.add_vertex(Kernel::Point_3(p[0], p[1], p[2])));
  }
  for (const auto &face : t.Faces)
  {
    mesh.add_face(vertices[face[0]], vertices[face[1]], vertices[face[2]]);
  }
  return mesh;
}

long long CgalVertices(const Mesh &input, double length, double *seconds)
{
  Mesh mesh = input;
  BenchSupport::Stopwatch clock;
  CGAL::Polygon_mesh_processing::isotropic_remeshing(
    mesh.faces(), length, mesh, CGAL::parameters::number_of_iterations(3));
  if (seconds)
  {
    *seconds = clock.Seconds();
  }
  return static_cast<long long>(mesh.number_of_vertices());
}

void PrintFigures(const char *who, double seconds, const Figures &f)
{
  std::printf("  %-16s %8.3f s  %7lld v %8lld f  Qavg %.3f  Qmin %.3f  min angle %5.1f  <30: %.3f %%  "
              "boundary %lld  non-manifold %lld  oriented %s\n",
    who, seconds, f.Vertices, f.Faces, f.MeanQ, f.MinQ, f.MinAngle, f.Percent30, f.BoundaryEdges,
    f.NonManifoldEdges, f.Oriented ? "yes" : "NO");
}

bool Verbose = false;

bool StepOnly = false;
// The timed runs of both sides each start a fresh process (this program in a child mode), as a user's run
// does: memory is then first touched by the run itself, for the step and for CGAL alike.
bool Fresh = true;
std::string Self;

// Runs this program with the arguments and the write end of a pipe appended; returns the seconds it
// writes there (negative when it fails).
double SecondsInChild(std::vector<std::string> arguments)
{
  int ends[2];
  if (pipe(ends) != 0)
  {
    return -1;
  }
  arguments.insert(arguments.begin(), Self);
  arguments.push_back(std::to_string(ends[1]));
  const pid_t child = fork();
  if (child == 0)
  {
    close(ends[0]);
    std::vector<char *> list;
    for (std::string &argument : arguments)
    {
      list.push_back(&argument[0]);
    }
    list.push_back(nullptr);
    execv("/proc/self/exe", list.data());
    _exit(127);
  }
  close(ends[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof(buffer))) > 0)
  {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty() ? std::atof(text.c_str()) : -1;
}

void WriteSeconds(int fd, double seconds)
{
  const std::string text = std::to_string(seconds);
  if (write(fd, text.data(), text.size()) < 0)
  {
    _exit(1);
  }
}
std::string Keep;

void Compare(const std::string &input, int repeat, int remeshValue, const fs::path &folder)
{
  std::printf("%s\n", input.c_str());
  auto loaded = vtkSmartPointer<vtkSurface>::New();
  const int faces = loaded->CreateFromFile(input.c_str());
  const Triangles source = FromSurface(loaded);
  const Figures inputFigures = Measure(source);
  std::printf("  input: %lld vertices, %d faces, Qavg %.3f, min angle %.1f\n", inputFigures.Vertices, faces,
    inputFigures.MeanQ, inputFigures.MinAngle);
  std::fflush(stdout);

  // The whole step; its console text is dropped. The first run gives the vertex count that CGAL is
  // calibrated to; the other runs alternate with CGAL's, so that both sides meet the machine in the same
  // state (a shared machine's speed drifts within minutes).
  std::vector<double> whole;
  const fs::path out = Keep.empty() ? folder / "out" : fs::path(Keep) / fs::path(input).stem();
  fs::create_directories(out);
  const std::string result = (out / "remeshed.stl").string();
  std::string first;
  bool identical = true;
  auto runStep = [&]() {
    std::fflush(stdout);
    const int saved = dup(1);
    if (!Verbose)
    {
      std::freopen("/dev/null", "w", stdout);
    }
    bool ok;
    if (Fresh)
    {
      const double seconds = SecondsInChild({ "--child-step", input, out.string(), std::to_string(remeshValue) });
      ok = seconds >= 0;
      whole.push_back(seconds);
    }
    else
    {
      BenchSupport::Stopwatch clock;
      ok = RunStep(input, out.string(), remeshValue);
      whole.push_back(clock.Seconds());
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (!ok)
    {
      std::printf("  the remesh step failed\n");
      return false;
    }
    const std::string contents = Contents(result);
    if (first.empty())
    {
      first = contents;
    }
    identical = identical && contents == first;
    return true;
  };
  if (!runStep())
  {
    return;
  }
  if (StepOnly)
  {
    for (int r = 1; r < repeat; r++)
    {
      if (!runStep())
      {
        return;
      }
    }
    std::printf("  step (whole)     %7.3f s   deterministic over %d runs: %s\n", Median(whole), repeat,
      identical ? "yes" : "NO");
    return;
  }
  const Figures ours = Measure(FromFile(result));

  // CGAL, calibrated to the same vertex count.
  const Mesh mesh = ToCgal(source);
  double area = 0;
  for (Mesh::Face_index f : mesh.faces())
  {
    area += CGAL::Polygon_mesh_processing::face_area(f, mesh);
  }
  const long long wanted = ours.Vertices;
  double length = std::sqrt(2.0 * area / (std::sqrt(3.0) * wanted));
  long long got = 0;
  for (int step = 0; step < 12; step++)
  {
    got = CgalVertices(mesh, length, nullptr);
    if (std::fabs(static_cast<double>(got - wanted)) <= 0.01 * wanted)
    {
      break;
    }
    length *= std::sqrt(static_cast<double>(got) / wanted);
  }
  std::vector<double> cgal;
  Mesh remeshed;
  auto runCgal = [&]() {
    if (Fresh)
    {
      char text[64];
      std::snprintf(text, sizeof(text), "%.17g", length);
      cgal.push_back(SecondsInChild({ "--child-cgal", input, text }));
      return;
    }
    remeshed = mesh;
    BenchSupport::Stopwatch clock;
    CGAL::Polygon_mesh_processing::isotropic_remeshing(
      remeshed.faces(), length, remeshed, CGAL::parameters::number_of_iterations(3));
    cgal.push_back(clock.Seconds());
  };
  runCgal();
  for (int r = 1; r < repeat; r++)
  {
    if (!runStep())
    {
      return;
    }
    runCgal();
  }
  // The figures of CGAL's result from one run here.
  remeshed = mesh;
  CGAL::Polygon_mesh_processing::isotropic_remeshing(
    remeshed.faces(), length, remeshed, CGAL::parameters::number_of_iterations(3));
  remeshed.collect_garbage();
  const Figures theirs = Measure(FromCgal(remeshed));

  // The core: the remesher as the step configures it, on the loaded surface, in this process.
  std::vector<double> core;
  for (int r = 0; r < repeat; r++)
  {
    auto surface = vtkSmartPointer<vtkSurface>::New();
    surface->CreateFromFile(input.c_str());
    surface->GetPointData()->Initialize();
    surface->GetCellData()->Initialize();
    auto remesher = vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
    ConfigureRemesher(remesher, surface, static_cast<int>(0.4 * faces), remeshValue);
    remesher->SetConsoleOutput(0);
    BenchSupport::Stopwatch clock;
    remesher->Remesh();
    core.push_back(clock.Seconds());
    if (r == 0)
    {
      std::printf("  clustering: %lld samples, %d loops\n",
        static_cast<long long>(remesher->GetInput()->GetNumberOfPoints()), remesher->GetNumberOfLoops());
    }
  }

  const double wholeSeconds = Median(whole), coreSeconds = Median(core), cgalSeconds = Median(cgal);
  PrintFigures("step (whole)", wholeSeconds, ours);
  std::printf("  %-16s %8.3f s\n", "step (core)", coreSeconds);
  PrintFigures("CGAL 3 iter.", cgalSeconds, theirs);
  std::printf("  CGAL target edge length %.5g; vertex counts %lld vs %lld (%+.2f %%)\n", length, ours.Vertices,
    theirs.Vertices, 100.0 * (theirs.Vertices - ours.Vertices) / std::max<long long>(ours.Vertices, 1));
  std::printf("  ratio step/CGAL: whole %.2f, core %.2f  (below 1: the step is faster)\n",
    wholeSeconds / cgalSeconds, coreSeconds / cgalSeconds);
  std::printf("  step deterministic over %d runs: %s\n", repeat, identical ? "yes" : "NO");
  std::printf("  quality: Qavg %+.3f vs CGAL, <30 %s 0.3 %%, min angle %s 20\n", ours.MeanQ - theirs.MeanQ,
    ours.Percent30 < 0.3 ? "under" : "NOT under", ours.MinAngle >= 20 ? ">=" : "NOT >=");
  std::fflush(stdout);
}

// A bumpy closed surface extracted from a fine implicit function, decimated like a prepared scan.
std::string MakeDefaultInput(long long faces, const fs::path &folder)
{
  // About four times the wanted faces are extracted (a closed surface across an n^3 grid has about
  // 2 pi n^2 triangles), and the decimation keeps a quarter: large thin faces on the flat sides, as on
  // the prepared surface of a scan (whose decimation keeps a tenth of a far finer surface).
  const double extracted = 4.0 * faces;
  const int n = std::max(32, static_cast<int>(std::sqrt(extracted / (2.0 * M_PI)) * 0.9));
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(n, n, n);
  image->SetSpacing(1.0 / n, 1.0 / n, 1.0 / n);
  image->SetOrigin(-0.5, -0.5, -0.5);
  image->AllocateScalars(VTK_FLOAT, 1);
  float *values = static_cast<float *>(image->GetScalarPointer());
  for (int k = 0; k < n; k++)
  {
    for (int j = 0; j < n; j++)
    {
      for (int i = 0; i < n; i++)
      {
        const double x = -0.5 + (i + 0.5) / n, y = -0.5 + (j + 0.5) / n, z = -0.5 + (k + 0.5) / n;
        // A rounded box (flat sides, as a stone model's base) with bumps on top.
        const double box = std::pow(std::pow(std::fabs(x) / 0.42, 8) + std::pow(std::fabs(y) / 0.3, 8) +
                                      std::pow(std::fabs(z) / 0.22, 8), 1.0 / 8);
        const double bumps = z > 0 ? 0.06 * std::sin(18 * x) * std::cos(14 * y) : 0;
        values[(static_cast<size_t>(k) * n + j) * n + i] = static_cast<float>(box - 1.0 + bumps);
      }
    }
  }
  auto contour = vtkSmartPointer<vtkContourFilter>::New();
  contour->SetInputData(image);
  contour->SetValue(0, 0.0);
  contour->Update();
  const double have = contour->GetOutput()->GetNumberOfCells();
  auto decimation = vtkSmartPointer<vtkQuadricDecimation>::New();
  decimation->SetInputConnection(contour->GetOutputPort());
  decimation->SetTargetReduction(std::max(0.0, std::min(0.95, 1.0 - faces / std::max(have, 1.0))));
  decimation->VolumePreservationOn();
  auto writer = vtkSmartPointer<vtkSTLWriter>::New();
  writer->SetInputConnection(decimation->GetOutputPort());
  const std::string file = (folder / ("generated_" + std::to_string(faces) + ".stl")).string();
  writer->SetFileName(file.c_str());
  writer->SetFileTypeToBinary();
  writer->Write();
  return file;
}
}

int main(int argc, char **argv)
{
  Self = argv[0];
  // Child modes: one timed run, its seconds written to the descriptor given last.
  if (argc == 6 && std::string(argv[1]) == "--child-step")
  {
    std::freopen("/dev/null", "w", stdout);
    // The input read once first, untimed, as the CGAL child reads it: the file is cached and the reading
    // code loaded for both sides.
    FromFile(argv[2]);
    BenchSupport::Stopwatch clock;
    const bool ok = RunStep(argv[2], argv[3], std::atoi(argv[4]));
    const double seconds = clock.Seconds();
    if (!ok)
    {
      return 1;
    }
    WriteSeconds(std::atoi(argv[5]), seconds);
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "--child-cgal")
  {
    Mesh remeshed = ToCgal(FromFile(argv[2]));
    BenchSupport::Stopwatch clock;
    CGAL::Polygon_mesh_processing::isotropic_remeshing(
      remeshed.faces(), std::atof(argv[3]), remeshed, CGAL::parameters::number_of_iterations(3));
    WriteSeconds(std::atoi(argv[4]), clock.Seconds());
    return 0;
  }
  int repeat = 3, remeshValue = 10;
  std::vector<std::string> inputs;
  std::string keep;
  for (int i = 1; i < argc; i++)
  {
    const std::string argument = argv[i];
    if (argument == "--repeat" && i + 1 < argc)
    {
      repeat = std::max(1, std::atoi(argv[++i]));
    }
    else if (argument == "--remesh" && i + 1 < argc)
    {
      remeshValue = std::atoi(argv[++i]);
    }
    else if (argument == "--keep" && i + 1 < argc)
    {
      keep = argv[++i];
      Keep = keep;
    }
    else if (argument == "--step-only")
    {
      StepOnly = true;
    }
    else if (argument == "--verbose")
    {
      Verbose = true;
    }
    else if (argument == "--same-process")
    {
      Fresh = false;
    }
    else if (argument == "--help" || argument == "-h")
    {
      std::printf("usage: castrel_remesh_vs_cgal [--repeat N] [--remesh N] [--verbose] [--keep FOLDER] [--step-only]\n"
                  "                             [--same-process] [FILE.stl ...]\n");
      return 0;
    }
    else
    {
      inputs.push_back(argument);
    }
  }
  const fs::path folder = fs::temp_directory_path() / ("castrel_remesh_vs_cgal_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  if (inputs.empty())
  {
    if (!keep.empty())
    {
      fs::create_directories(keep);
    }
    for (long long size : { 28000LL, 75000LL, 200000LL })
    {
      inputs.push_back(MakeDefaultInput(size, keep.empty() ? folder : fs::path(keep)));
    }
  }
  for (const std::string &input : inputs)
  {
    Compare(input, repeat, remeshValue, folder);
  }
  fs::remove_all(folder);
  return 0;
}
