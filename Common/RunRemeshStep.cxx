// The remesh step of the surface stage.
//
// Loads the prepared surface, clusters its vertices into goal = 0.4 x (number of faces)
// regions of equal area with vtkIsotropicDiscreteRemeshing (one output vertex per region), then
// moves every output vertex along its region's main normal onto the region's best-fit plane
// (quadric post-processing, rank 1). Writes the remesher's output to files.smoothOutput and the same after
// post-processing (the denoise step's input) to files.output.
// Both files face outward: every part of the output is turned so (OrientPartsOutward).
// Before clustering, the surface is sampled by area (longest-edge bisection until there are about
// Re-Mesh samples per output vertex, spread by area, and no edge is longer than half the expected
// output edge), so that large flat faces left by the decimation are sampled finely enough and no
// part gets far more samples than it needs. The output vertices are relaxed twice within their tangent
// planes before both files are written.
// With fewer than 3 faces read (an unreadable file included), a surface without area, a Re-Mesh value
// that asks for more samples than MaximumRemeshSamples, or a remeshed surface without a triangle, neither
// file is written.
// The shuffles of the clustering use a fixed seed: the same input gives the same files.

#include "RunRemeshStep.h"

#include "LargeMemory.h"
#include "OrientPartsOutward.h"
#include "vtkIsotropicDiscreteRemeshing.h"
#include "vtkQuadricTools.h"
#include "vtkSurface.h"

#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <iostream>
#include <sstream>
#include <vector>

#include "AtomicFile.h"
#include "ConsoleLog.h"

namespace
{
// Writes the surface whole or not at all (see WriteFileAtomically): a run stopped during the write, or a full
// disk, never leaves a truncated file under the final name. Always as binary STL: the temporary's random part or
// the scan's folder may contain ".vtk" or ".ply", which would choose other writers by name.
StepResult WriteWhole(vtkSurface *surface, const std::string &path)
{
  return WriteFileAtomically(path,
    [surface](const std::string &temporary) { return surface->WriteToStlFile(temporary.c_str()) == 1; },
    BinaryStlSizeProblem);
}
const double LocalRefinementRatio = 0.5;
// The clustering runs until a loop moves nothing: stopping once loops move fewer than one sample in
// 2000 saved a third of the loops but left a non-manifold output vertex on a decimated test surface.
const double SettledMovesRatio = 0.0;
const int RelaxationRounds = 2;
const double RelaxationStep = 0.5;

// The quadric of every cluster: the planes of the faces around its vertices, each face counted once for every
// corner of it in the cluster. Reads the clustered surface and the clustering only.
struct ClusterQuadrics
{
  std::vector<double> Quadrics;  // 9 values per cluster
  long long Wrong = 0;           // vertices without a valid cluster
};

// Sums the quadrics of clusters first to last - 1 into sums (9 values per cluster, zero before): every cluster gets
// the same faces in the same order whatever the range, so ranges summed apart (on two threads) give the sums of one
// pass. Returns the number of vertices without a valid cluster (counted by the range that starts at 0).
long long SumClusterQuadrics(vtkSurface *clustered, vtkIntArray *clustering, int goal, int first, int last,
  double *sums)
{
  long long wrong = 0;
  const vtkIdType numberOfPoints = clustered->GetNumberOfPoints();
  const vtkIdType numberOfValues = clustering->GetNumberOfValues();
  const int *clusters = numberOfValues > 0 ? clustering->GetPointer(0) : nullptr;
  auto clusterOf = [&](vtkIdType v) {
    const int c = v < numberOfValues ? clusters[v] : -1;
    return c >= 0 && c < goal ? c : -1;
  };
  auto inRange = [&](int c) { return c >= first && c < last; };
  // The coordinates straight from their array when they are doubles.
  const double *xyz = clustered->GetDoubleCoordinates();
  auto pointOf = [&](vtkIdType v, double *p) {
    if (xyz)
    {
      p[0] = xyz[3 * v];
      p[1] = xyz[3 * v + 1];
      p[2] = xyz[3 * v + 2];
    }
    else
    {
      clustered->GetPoint(v, p);
    }
  };
  for (vtkIdType v = 0; v < numberOfPoints && first == 0; v++)
  {
    if (clusterOf(v) < 0)
    {
      wrong++;
    }
  }
  const vtkIdType numberOfCells = clustered->GetNumberOfCells();
  for (vtkIdType f = 0; f < numberOfCells; f++)
  {
    vtkIdType n;
    vtkIdType *ids;
    if (!clustered->IsFaceActive(f))
    {
      continue;
    }
    clustered->GetFaceVertices(f, n, ids);
    if (n < 3)
    {
      continue;
    }
    bool ours = false;
    for (vtkIdType i = 0; i < n && !ours; i++)
    {
      ours = inRange(clusterOf(ids[i]));
    }
    if (!ours)
    {
      continue;
    }
    // Each face's quadric is made once and added to its corners' clusters.
    double x1[3], x2[3], x3[3];
    pointOf(ids[0], x1);
    pointOf(ids[1], x2);
    pointOf(ids[2], x3);
    double face[9] = { 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    if (!vtkQuadricTools::AddTriangleQuadric(face, x1, x2, x3, false))
    {
      continue;
    }
    for (vtkIdType i = 0; i < n; i++)
    {
      const int c = clusterOf(ids[i]);
      if (inRange(c))
      {
        double *quadric = sums + 9 * static_cast<size_t>(c);
        for (int k = 0; k < 9; k++)
        {
          quadric[k] += face[k];
        }
      }
    }
  }
  return wrong;
}

// Moves every output vertex onto the plane that best fits the faces of its cluster. The steps of the first half of
// the vertices are found on a thread of their own.
void QuadricPostProcessing(ClusterQuadrics sums, vtkSurface *output, int goal)
{
  std::vector<double> &quadrics = sums.Quadrics;
  if (sums.Wrong > 0)
  {
    ConsoleOut() << sums.Wrong << " Items with wrong cluster association" << std::endl;
  }
  // Rank 1: only the dominant direction, so vertices do not slide along the surface.
  const int moved = static_cast<int>(std::min<vtkIdType>(goal, output->GetNumberOfPoints()));
  std::vector<double> points(3 * static_cast<size_t>(std::max(moved, 0)));
  auto step = [&](int from, int to) {
    for (int c = from; c < to; c++)
    {
      double *p = &points[3 * static_cast<size_t>(c)], d[3];
      vtkQuadricTools::ComputeDisplacement(&quadrics[9 * static_cast<size_t>(c)], p, d, 1, 0.001);
      for (int k = 0; k < 3; k++)
      {
        p[k] += d[k];
      }
    }
  };
  for (int c = 0; c < moved; c++)
  {
    output->GetPoint(c, &points[3 * static_cast<size_t>(c)]);
  }
  std::future<void> firstHalf = std::async(std::launch::async, step, 0, moved / 2);
  step(moved / 2, moved);
  firstHalf.get();
  for (int c = 0; c < moved; c++)
  {
    output->SetPointCoordinates(c, &points[3 * static_cast<size_t>(c)]);
  }
  output->GetPoints()->Modified();
  output->Modified();
  ConsoleOut() << "After Quadrics Post-processing : " << std::endl;
  output->DisplayMeshProperties();
}

// Moves every output vertex part of the way toward the centre of its neighbours, within its tangent
// plane (the plane across the area-weighted normal of its faces), a few times: the triangles of a
// clustering's output get closer to equilateral while the vertices stay on the surface to first order.
// All new positions of a round are computed from the previous ones, so the order does not matter.
void RelaxTangentially(vtkSurface *output, int rounds, double step)
{
  const vtkIdType numberOfPoints = output->GetNumberOfPoints();
  const vtkIdType numberOfCells = output->GetNumberOfCells();
  std::vector<double> points(3 * static_cast<size_t>(numberOfPoints)), moved;
  for (vtkIdType v = 0; v < numberOfPoints; v++)
  {
    output->GetPoint(v, &points[3 * v]);
  }
  std::vector<vtkIdType> triangles;
  for (vtkIdType f = 0; f < numberOfCells; f++)
  {
    vtkIdType n;
    vtkIdType *ids;
    if (output->IsFaceActive(f))
    {
      output->GetFaceVertices(f, n, ids);
      if (n == 3)
      {
        triangles.insert(triangles.end(), ids, ids + 3);
      }
    }
  }
  // Boundary and non-manifold vertices stay where they are.
  std::vector<char> fixed(numberOfPoints, 0);
  for (vtkIdType e = 0; e < output->GetNumberOfEdges(); e++)
  {
    if (output->IsEdgeActive(e) && !output->IsEdgeManifold(e))
    {
      vtkIdType a, b;
      output->GetEdgeVertices(e, a, b);
      fixed[a] = fixed[b] = 1;
    }
  }
  std::vector<double> normals, sums;
  std::vector<int> counts;
  for (int round = 0; round < rounds; round++)
  {
    normals.assign(points.size(), 0.0);
    sums.assign(points.size(), 0.0);
    counts.assign(numberOfPoints, 0);
    for (size_t f = 0; f < triangles.size(); f += 3)
    {
      const vtkIdType t[3] = { triangles[f], triangles[f + 1], triangles[f + 2] };
      const double *p = &points[3 * t[0]], *q = &points[3 * t[1]], *r = &points[3 * t[2]];
      const double u[3] = { q[0] - p[0], q[1] - p[1], q[2] - p[2] };
      const double w[3] = { r[0] - p[0], r[1] - p[1], r[2] - p[2] };
      const double c[3] = { u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0] };
      for (int i = 0; i < 3; i++)
      {
        for (int k = 0; k < 3; k++)
        {
          normals[3 * t[i] + k] += c[k];
          // Each edge is seen from both faces: every neighbour counts twice.
          sums[3 * t[i] + k] += points[3 * t[(i + 1) % 3] + k] + points[3 * t[(i + 2) % 3] + k];
        }
        counts[t[i]] += 2;
      }
    }
    moved = points;
    for (vtkIdType v = 0; v < numberOfPoints; v++)
    {
      double *n = &normals[3 * v];
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (fixed[v] || counts[v] == 0 || !(length > 0))
      {
        continue;
      }
      double d[3];
      for (int k = 0; k < 3; k++)
      {
        d[k] = sums[3 * v + k] / counts[v] - points[3 * v + k];
      }
      const double along = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / (length * length);
      for (int k = 0; k < 3; k++)
      {
        moved[3 * v + k] = points[3 * v + k] + step * (d[k] - along * n[k]);
      }
    }
    points.swap(moved);
  }
  for (vtkIdType v = 0; v < numberOfPoints; v++)
  {
    output->SetPointCoordinates(v, &points[3 * v]);
  }
  output->GetPoints()->Modified();
  output->Modified();
}

vtkSmartPointer<vtkSurface> NewSurface()
{
  vtkObject *made = vtkObjectFactory::CreateInstance("vtkSurface");
  if (vtkSurface *typed = vtkSurface::SafeDownCast(made))
  {
    return vtkSmartPointer<vtkSurface>::Take(typed);
  }
  if (made)
  {
    made->Delete();
  }
  return vtkSmartPointer<vtkSurface>::New();
}
}

namespace
{
// Reports why the step stops, on standard error and to the caller.
StepResult Refuse(const std::string &cause)
{
  ConsoleErr() << "Remesh: " << cause << std::endl;
  return StepResult::Failure(cause);
}

double TotalArea(vtkSurface *surface)
{
  double area = 0;
  for (vtkIdType f = 0; f < surface->GetNumberOfCells(); f++)
  {
    if (surface->IsFaceActive(f))
    {
      area += surface->GetFaceArea(f);
    }
  }
  return area;
}

StepResult RemeshSurface(const RemeshFiles &files, int subsamplingThreshold)
{
  const std::string &inputFile = files.input;
  ConsoleOut() << "load : " << inputFile << std::endl;
  vtkSmartPointer<vtkSurface> surface = NewSurface();
  const int faces = surface->CreateFromStlFile(inputFile.c_str());
  ConsoleOut() << "Number Of Samples : " << faces << std::endl << std::endl;
  const int goal = static_cast<int>(0.4 * faces);
  ConsoleOut() << "Goal Number Of Remesh : " << goal << std::endl << std::endl;
  if (goal <= 0)
  {
    return Refuse("nothing to remesh in " + inputFile + " (" + std::to_string(faces) +
        " faces read, at least 3 are needed); no remeshed file is written");
  }
  // The surface is subdivided until it has goal x Re-Mesh vertices (up to four times as many), and
  // memory grows with that number.
  const long long samples = static_cast<long long>(goal) * subsamplingThreshold;
  if (samples > MaximumRemeshSamples)
  {
    return Refuse("the Re-Mesh value " + std::to_string(subsamplingThreshold) + " asks for " +
        std::to_string(samples) + " samples (" + std::to_string(goal) + " output vertices x " +
        std::to_string(subsamplingThreshold) + "), more than the limit of " +
        std::to_string(MaximumRemeshSamples) + "; no remeshed file is written");
  }
  // Clusters of equal area need area: on a surface whose faces are all degenerate every split
  // and every energy is zero.
  const double area = TotalArea(surface);
  if (!(area > 0) || !std::isfinite(area))
  {
    std::ostringstream text;
    text << "the surface in " << inputFile << " has no area to divide (total area " << area
         << " over " << faces << " faces); no remeshed file is written";
    return Refuse(text.str());
  }

  // The working arrays of the sampling and the clustering come to about 300 bytes per sample (a little more on
  // surfaces of long thin faces): their pages are made ready on the other core while this one works.
  LargeMemory::Prepare(static_cast<size_t>(std::min<long long>(samples * 300, 512LL << 20)));

  // Nothing of the previous steps is carried along.
  surface->GetPointData()->Initialize();
  surface->GetCellData()->Initialize();
  surface->DisplayMeshProperties();

  vtkSmartPointer<vtkIsotropicDiscreteRemeshing> remesher =
    vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
  ConfigureRemesher(remesher, surface, goal, subsamplingThreshold);

  remesher->Remesh();
  vtkSurface *output = remesher->GetOutput();
  vtkIntArray *clustering = remesher->GetClustering();
  if (!output || !clustering)
  {
    return Refuse("the clustering of " + inputFile + " failed; no remeshed file is written");
  }
  if (output->GetNumberOfCells() == 0)
  {
    return Refuse("the remeshed surface of " + inputFile + " has no triangle (" +
        std::to_string(output->GetNumberOfPoints()) + " vertices); no remeshed file is written");
  }

  // The loops' working arrays and the item records are not needed any more: their memory serves what follows.
  remesher->ReleaseLoopMemory();
  remesher->GetMetric()->ReleaseItems();

  // The quadrics of the first half of the clusters are summed on a thread of their own (from the clustered surface,
  // which nothing changes any more) while the output is oriented, relaxed and written; the rest are summed here
  // after that, and the post-processing waits for both. Leaving early waits for the thread too: it reads the
  // remesher's surface, released after it.
  ClusterQuadrics sums;
  sums.Quadrics.assign(9 * static_cast<size_t>(goal), 0.0);
  const int half = goal / 2;
  std::future<long long> firstHalf = std::async(std::launch::async, SumClusterQuadrics, remesher->GetInput(),
    clustering, goal, 0, half, sums.Quadrics.data());

  // The output's triangles are made consistent with each other as they are added, so which way a part faces
  // follows its first triangle: turn every part outward before either file is written (the post-processing
  // moves points only).
  OrientPartsOutward(output);
  // The output vertices sit at their clusters' centroids; two half steps toward their neighbours'
  // centre, within the tangent plane, even out the triangles that the clusters' uneven shapes leave.
  RelaxTangentially(output, RelaxationRounds, RelaxationStep);

  StepResult written = WriteWhole(output, files.smoothOutput);
  if (!written)
  {
    return Refuse(written.failure);
  }

  SumClusterQuadrics(remesher->GetInput(), clustering, goal, half, goal, sums.Quadrics.data());
  sums.Wrong = firstHalf.get();
  QuadricPostProcessing(std::move(sums), output, goal);

  written = WriteWhole(output, files.output);
  if (!written)
  {
    return Refuse(written.failure);
  }
  // The surface and the remesher are released on return.
  return StepResult::Success();
}
}

void ConfigureRemesher(vtkIsotropicDiscreteRemeshing *remesher, vtkSurface *surface, int goal,
  int subsamplingThreshold)
{
  remesher->SetInput(surface);
  remesher->SetFileLoadSaveOption(0);
  remesher->SetNumberOfClusters(goal);
  remesher->SetConsoleOutput(2);
  remesher->SetSubsamplingThreshold(subsamplingThreshold);
  remesher->GetMetric()->SetDensityPower(0.0);
  remesher->SetDisplay(0);
  // The surface is sampled by area, so that large faces (the flat regions that decimation leaves)
  // get samples for every cluster there; a few edges far longer than the rest (a point thrown far
  // off) leave it unrefined.
  remesher->SetLocalRefinementRatio(LocalRefinementRatio);
  remesher->SetAreaSampling(true);
  remesher->SetSettledMovesRatio(SettledMovesRatio);
}

StepResult RunRemeshStep(const RemeshFiles &files, const RemeshParameters &parameters)
{
  // Nothing may escape the step: running out of memory on a huge surface ends it in order.
  // The working memory kept for reuse during the step goes back to the system when it ends.
  struct TrimAtEnd
  {
    ~TrimAtEnd() { LargeMemory::Trim(); }
  } trim;
  try
  {
    const std::string problem = parameters.Check();
    if (!problem.empty())
    {
      return Refuse(problem.substr(0, problem.size() - 1) + "; no remeshed file is written");
    }
    return RemeshSurface(files, parameters.subsamplingThreshold);
  }
  catch (const std::exception &exception)
  {
    return Refuse(
      std::string("stopped (") + exception.what() + "); the remeshed files are not complete");
  }
  catch (...)
  {
    return Refuse("stopped by an unexpected error; the remeshed files are not complete");
  }
}
