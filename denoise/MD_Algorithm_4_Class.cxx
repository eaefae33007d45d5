#include "MD_Algorithm_4_Class.h"

#include "ConsoleLog.h"
#include "DenoiseTopology.h"
#include "NoiseLevel.h"
#include "QuadricFit.h"

#include "FaceQuantities.h"
#include "GlobalNormalFiltering.h"
#include "LocalNormalFiltering.h"
#include "MeshStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

MD_Algorithm_4_Class::MD_Algorithm_4_Class(MeshStore *store, GlobalSolver solver)
  : MeshDenoisingBase(store)
  , Solver(solver)
{
}

namespace
{
// The mesh's connectivity and positions in the flat arrays the noise measure and the quadric fit take.
struct FlatSurface
{
  explicit FlatSurface(const DenoiseMesh &mesh) : topology(mesh), points(mesh.n_vertices())
  {
    for (int v = 0; v < static_cast<int>(this->points.size()); ++v)
    {
      this->points[v] = mesh.point(DenoiseMesh::VertexHandle(v));
    }
  }
  DenoiseTopology topology;
  VectorList points;
};

// The finest scatter the surface's coordinates can carry: the spacing of single-precision numbers (as its files
// store them) at its largest coordinate. A noise level below it is the rounding of the coordinates, not noise.
double CoordinateResolution(const DenoiseMesh &mesh)
{
  double largest = 0.0;
  for (DenoiseMesh::VertexHandle v : mesh.vertices())
  {
    const OpenMesh::Vec3d &p = mesh.point(v);
    largest = std::max({largest, std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
  }
  return largest * std::numeric_limits<float>::epsilon();
}
} // namespace

DenoiseMesh MD_Algorithm_4_Class::Denoise(DenoiseMesh inputMesh, const DenoisingParameters &parameters)
{
  DenoiseMesh result(std::move(inputMesh));
  // With the displacement bound on, a surface that shows no noise above the resolution of its coordinates (flat
  // facets, as a binary iso-surface decimated and remeshed gives) has a bound below that resolution: the vertices
  // could move by rounding only, so the surface is kept as it is, without the iterations.
  const bool bounded = parameters.displacementBound > 0.0 && result.n_faces() > 0;
  const bool fitted = parameters.quadricFit > 0.0 && result.n_faces() > 0;
  std::unique_ptr<FlatSurface> flat(bounded || fitted ? new FlatSurface(result) : nullptr);
  const double noiseLevel = flat ? MeasureNoiseLevel(flat->topology, flat->points) : 0.0;
  if (!fitted)
  {
    flat.reset(); // not held through the guided filter
  }
  // Without the guided filter, the normals kept are the final surface's face normals.
  bool guided = false;
  if (bounded && noiseLevel < CoordinateResolution(result))
  {
    ConsoleOut() << "De-Noising: the surface shows no measurable noise (measured noise level " << noiseLevel
                 << "), so the displacement bound keeps every vertex in place; the surface is written as it is"
                 << std::endl;
  }
  else if (fitted)
  {
    VectorList &points = flat->points;
    const double bound = bounded ? parameters.displacementBound * noiseLevel : 0.0;
    const QuadricFitResult fit =
      FitVerticesToLocalQuadrics(flat->topology, points, noiseLevel, parameters.quadricFit, bound);
    for (int v = 0; v < static_cast<int>(points.size()); ++v)
    {
      result.set_point(DenoiseMesh::VertexHandle(v), points[v]);
    }
    ConsoleOut() << "De-Noising: " << fit.moved << " of " << points.size()
                 << " vertices placed on quadrics fitted to their neighbourhoods (" << fit.movedOnEdges
                 << " on sharp edges, where the fits of the two sides meet; measured noise level " << noiseLevel
                 << ", largest move " << fit.largestMove << ")" << std::endl;
  }
  else if (parameters.denoiseType != 0)
  {
    guided = true;
    GlobalNormalFiltering(result, this->Normals, parameters, this->Solver);
  }
  else
  {
    guided = true;
    LocalNormalFiltering(result, this->Normals, parameters);
  }
  // The stored face normals follow the final positions.
  VectorList faceNormals = ComputeFaceNormals(result);
  if (!guided)
  {
    this->Normals = std::move(faceNormals);
  }
  if (this->Store)
  {
    this->Store->SetMesh(2, result);
    this->Store->SetMesh(3, result);
  }
  return result;
}
