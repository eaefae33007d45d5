// castrel_noisy_denoise_figures: does the denoise step still remove noise? Takes a batch run's remeshed surface
// of a generated scan, adds Gaussian noise along the vertex normals, denoises it and says how far each surface lies
// from the exact object.
//
// usage: castrel_noisy_denoise_figures SCAN_FOLDER X Y Z REMESHED.stl NOISE [--OPTION VALUE]...
//   SCAN_FOLDER holds "phantom_geometry.txt"; X Y Z is the run's --position; NOISE is the standard deviation of the
//   noise added along the vertex normals, in voxels (fixed seed); the options are castrel-batch's denoising options
//   (--radius, --fidelity, ...), defaults otherwise.
//
// Prints, for the remeshed surface, the noisy one and the denoised one, the area-weighted signed mean and mean
// distance and the 95th percentile to the exact object in voxels (same sampling as castrel_accuracy_figures:
// centroid and three interior points per facet), and the ratio denoised / noisy of the mean distance; then the
// noisy and the denoised surfaces' mean distance to the remeshed surface the noise was added to (the same samples,
// to the nearest point of its facets) and their ratio: what of the added noise the step took out, apart from how
// far the remeshed surface itself lies from the object; and the noisy and the denoised vertices' mean distance to
// the exact object (the noise is added at the vertices, and a facet's interior averages three vertices' noise).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "DenoiseTestMeshes.h"
#include "DenoisingParameters.h"
#include "FaceQuantities.h"
#include "MD_Algorithm_4_Class.h"
#include "MeshStore.h"
#include "PhantomModel.h"
#include "WorkingFrame.h"

#include <vtkCellArray.h>
#include <vtkGenericCell.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticCellLocator.h>

namespace
{
struct Figures
{
  double signedMean = 0.0, mean = 0.0, p95 = 0.0;
};

Figures Measure(const DenoiseMesh &mesh, const PhantomModel &model, const double position[3], double voxel)
{
  struct Sample
  {
    double distance, weight;
  };
  std::vector<Sample> samples;
  double signedSum = 0.0, absSum = 0.0, weightSum = 0.0;
  for (DenoiseMesh::FaceHandle fh : mesh.faces())
  {
    double p[3][3];
    int c = 0;
    for (DenoiseMesh::VertexHandle vh : mesh.fv_range(fh))
    {
      const OpenMesh::Vec3d q = mesh.point(vh);
      const double working[3] = {q[0], q[1], q[2]};
      WorkingFrameToScanner(position, working, p[c++]);
    }
    const OpenMesh::Vec3d a(p[0][0], p[0][1], p[0][2]), b(p[1][0], p[1][1], p[1][2]), d(p[2][0], p[2][1], p[2][2]);
    const double area = 0.5 * OpenMesh::cross(b - a, d - a).norm();
    if (!(area > 0.0))
      continue;
    const double weights[4][3] = {
      {1.0 / 3, 1.0 / 3, 1.0 / 3}, {2.0 / 3, 1.0 / 6, 1.0 / 6}, {1.0 / 6, 2.0 / 3, 1.0 / 6}, {1.0 / 6, 1.0 / 6, 2.0 / 3}};
    for (const auto &w : weights)
    {
      const OpenMesh::Vec3d x = w[0] * a + w[1] * b + w[2] * d;
      const double s = model.SignedDistance(x[0], x[1], x[2]) / voxel;
      samples.push_back({std::fabs(s), 0.25 * area});
      signedSum += 0.25 * area * s;
      absSum += 0.25 * area * std::fabs(s);
      weightSum += 0.25 * area;
    }
  }
  Figures f;
  if (!(weightSum > 0.0))
    return f;
  std::sort(samples.begin(), samples.end(), [](const Sample &l, const Sample &r) { return l.distance < r.distance; });
  double accumulated = 0.0;
  for (const Sample &s : samples)
  {
    accumulated += s.weight;
    if (accumulated >= 0.95 * weightSum)
    {
      f.p95 = s.distance;
      break;
    }
  }
  f.signedMean = signedSum / weightSum;
  f.mean = absSum / weightSum;
  return f;
}
// The mean distance of `mesh`'s vertices to the exact object, in voxels.
double MeanVertexDistance(const DenoiseMesh &mesh, const PhantomModel &model, const double position[3], double voxel)
{
  double sum = 0.0;
  for (DenoiseMesh::VertexHandle vh : mesh.vertices())
  {
    const OpenMesh::Vec3d q = mesh.point(vh);
    const double working[3] = {q[0], q[1], q[2]};
    double p[3];
    WorkingFrameToScanner(position, working, p);
    sum += std::fabs(model.SignedDistance(p[0], p[1], p[2])) / voxel;
  }
  return mesh.n_vertices() > 0 ? sum / mesh.n_vertices() : 0.0;
}

// The area-weighted mean distance of `mesh` (same samples as Measure) to the nearest point of `reference`'s facets,
// in voxels.
double MeanDistanceTo(const DenoiseMesh &mesh, const DenoiseMesh &reference, double voxel)
{
  vtkNew<vtkPoints> points;
  points->SetDataTypeToDouble();
  for (DenoiseMesh::VertexHandle vh : reference.vertices())
  {
    const OpenMesh::Vec3d q = reference.point(vh);
    points->InsertNextPoint(q[0], q[1], q[2]);
  }
  vtkNew<vtkCellArray> triangles;
  for (DenoiseMesh::FaceHandle fh : reference.faces())
  {
    vtkIdType ids[3];
    int c = 0;
    for (DenoiseMesh::VertexHandle vh : reference.fv_range(fh))
      ids[c++] = vh.idx();
    triangles->InsertNextCell(3, ids);
  }
  vtkNew<vtkPolyData> surface;
  surface->SetPoints(points);
  surface->SetPolys(triangles);
  vtkNew<vtkStaticCellLocator> locator;
  locator->SetDataSet(surface);
  locator->BuildLocator();
  vtkNew<vtkGenericCell> cell;
  double sum = 0.0, weightSum = 0.0;
  for (DenoiseMesh::FaceHandle fh : mesh.faces())
  {
    OpenMesh::Vec3d p[3];
    int c = 0;
    for (DenoiseMesh::VertexHandle vh : mesh.fv_range(fh))
      p[c++] = mesh.point(vh);
    const double area = 0.5 * OpenMesh::cross(p[1] - p[0], p[2] - p[0]).norm();
    if (!(area > 0.0))
      continue;
    const double weights[4][3] = {
      {1.0 / 3, 1.0 / 3, 1.0 / 3}, {2.0 / 3, 1.0 / 6, 1.0 / 6}, {1.0 / 6, 2.0 / 3, 1.0 / 6}, {1.0 / 6, 1.0 / 6, 2.0 / 3}};
    for (const auto &w : weights)
    {
      const OpenMesh::Vec3d x = w[0] * p[0] + w[1] * p[1] + w[2] * p[2];
      double query[3] = {x[0], x[1], x[2]}, closest[3], distance2 = 0.0;
      vtkIdType cellId;
      int subId;
      locator->FindClosestPoint(query, closest, cell, cellId, subId, distance2);
      sum += 0.25 * area * std::sqrt(distance2) / voxel;
      weightSum += 0.25 * area;
    }
  }
  return weightSum > 0.0 ? sum / weightSum : 0.0;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc < 7)
  {
    std::fprintf(stderr, "usage: castrel_noisy_denoise_figures SCAN_FOLDER X Y Z REMESHED.stl NOISE [--OPTION VALUE]...\n");
    return 2;
  }
  PhantomModel model;
  PhantomGrid grid;
  if (!ReadScanModel(argv[1], model, grid))
  {
    std::fprintf(stderr, "castrel_noisy_denoise_figures: no phantom_geometry.txt in %s\n", argv[1]);
    return 1;
  }
  const double position[3] = {std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4])};
  const double voxel = grid.voxelSize;
  const double noise = std::atof(argv[6]);
  DenoisingParameters parameters;
  for (int i = 7; i + 1 < argc; i += 2)
  {
    const std::string option = std::string(argv[i]).substr(2);
    bool found = false;
    for (const auto &field : DenoisingParameters::Fields())
    {
      double value = 0.0;
      if (field.option && option == field.option && field.Parse(argv[i + 1], value))
      {
        field.set(parameters, 0, value);
        found = true;
      }
    }
    if (!found)
    {
      std::fprintf(stderr, "castrel_noisy_denoise_figures: unknown option or value %s %s\n", argv[i], argv[i + 1]);
      return 2;
    }
  }
  MeshStore store;
  std::string cause;
  if (!store.ReadMesh(argv[5], &cause))
  {
    std::fprintf(stderr, "castrel_noisy_denoise_figures: cannot read %s (%s)\n", argv[5], cause.c_str());
    return 1;
  }
  const DenoiseMesh remeshed = store.Mesh(3);
  double edgeSum = 0.0;
  for (DenoiseMesh::EdgeHandle eh : remeshed.edges())
    edgeSum += remeshed.calc_edge_length(eh);
  std::printf("%zu faces, mean edge length %.3f voxels\n", remeshed.n_faces(), edgeSum / remeshed.n_edges() / voxel);
  DenoiseMesh noisy = remeshed;
  denoise_test::AddNormalNoise(noisy, noise * voxel);  // the same seed as before
  MD_Algorithm_4_Class algorithm(nullptr);
  const DenoiseMesh denoised = algorithm.Denoise(noisy, parameters);
  const DenoiseMesh denoisedClean = algorithm.Denoise(remeshed, parameters);
  const Figures r = Measure(remeshed, model, position, voxel), n = Measure(noisy, model, position, voxel),
                d = Measure(denoised, model, position, voxel), c = Measure(denoisedClean, model, position, voxel);
  std::printf("%-22s %8s %7s %7s\n", "surface (voxels)", "signed", "mean", "95 %");
  std::printf("%-22s %+8.3f %7.3f %7.3f\n", "remeshed", r.signedMean, r.mean, r.p95);
  std::printf("%-22s %+8.3f %7.3f %7.3f\n", "remeshed + noise", n.signedMean, n.mean, n.p95);
  std::printf("%-22s %+8.3f %7.3f %7.3f\n", "denoised (noisy)", d.signedMean, d.mean, d.p95);
  std::printf("%-22s %+8.3f %7.3f %7.3f\n", "denoised (remeshed)", c.signedMean, c.mean, c.p95);
  std::printf("denoised / noisy mean distance: %.3f\n", n.mean > 0.0 ? d.mean / n.mean : 0.0);
  const double noisyToInput = MeanDistanceTo(noisy, remeshed, voxel),
               denoisedToInput = MeanDistanceTo(denoised, remeshed, voxel);
  std::printf("to the remeshed surface: noisy %.3f, denoised %.3f, ratio %.3f\n", noisyToInput, denoisedToInput,
    noisyToInput > 0.0 ? denoisedToInput / noisyToInput : 0.0);
  const double noisyVertices = MeanVertexDistance(noisy, model, position, voxel),
               denoisedVertices = MeanVertexDistance(denoised, model, position, voxel);
  std::printf("vertices to the exact object: noisy %.3f, denoised %.3f, ratio %.3f\n", noisyVertices,
    denoisedVertices, noisyVertices > 0.0 ? denoisedVertices / noisyVertices : 0.0);
  return 0;
}
