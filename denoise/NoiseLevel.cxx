#include "NoiseLevel.h"

#include "DenoiseTopology.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// For independent Gaussian offsets on a regular triangulation (six neighbours), the second difference
// s(v) - mean of s over the neighbours has the standard deviation 1.359 sigma, and the median of its size is
// 0.6745 x that: sigma = median / 0.9167.
const double MedianToSigma = 1.0 / 0.9167;
// The offset s(v) itself has the standard deviation 1.080 sigma there: sigma = median / 0.7286.
const double OffsetMedianToSigma = 1.0 / 0.7286;

double Median(std::vector<double> &values)
{
  const auto middle = values.begin() + values.size() / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}
} // namespace

VertexFaces ExamineVertexFaces(const DenoiseTopology &topology, const VectorList &points, int v, VectorList &units)
{
  const int *corners = topology.FaceVertices.data();
  VertexFaces result{OpenMesh::Vec3d(0.0, 0.0, 0.0), false};
  units.clear();
  for (int k = topology.VertexFaceOffsets[v]; k < topology.VertexFaceOffsets[v + 1]; ++k)
  {
    const int *c = corners + 3 * topology.VertexFaces[k];
    const OpenMesh::Vec3d cross = OpenMesh::cross(points[c[1]] - points[c[0]], points[c[2]] - points[c[0]]);
    const double area = cross.norm();
    if (area > 0.0)
    {
      const OpenMesh::Vec3d unit = cross / area;
      for (const OpenMesh::Vec3d &other : units)
      {
        result.sharp = result.sharp || OpenMesh::dot(unit, other) < SharpFeatureCosine;
      }
      units.push_back(unit);
    }
    result.normalSum += cross;
  }
  return result;
}

double MeasureNoiseLevel(const DenoiseTopology &topology, const VectorList &points, bool ignoreFeatures)
{
  const int numberOfVertices = topology.NumberOfVertices();
  const int *offsets = topology.VertexFaceOffsets.data();
  const int *faces = topology.VertexFaces.data();
  const int *corners = topology.FaceVertices.data();
  if (static_cast<int>(points.size()) != numberOfVertices)
  {
    return 0.0;
  }

  // s(v): the offset of v along its normal from the mean of the other corners of its faces (each neighbour of
  // an interior vertex is a corner of two of its faces, so this is the mean of its neighbours).
  // Vertices on a sharp edge or corner have no offset: their faces' normals differ by more than 70 degrees.
  std::vector<double> offset(numberOfVertices, 0.0);
  std::vector<char> known(numberOfVertices, 0);
  VectorList units;
  for (int v = 0; v < numberOfVertices; ++v)
  {
    const VertexFaces around = ExamineVertexFaces(topology, points, v, units);
    const OpenMesh::Vec3d &normal = around.normalSum;
    const bool feature = around.sharp && !ignoreFeatures;
    OpenMesh::Vec3d sum(0.0, 0.0, 0.0);
    int count = 0;
    for (int k = offsets[v]; k < offsets[v + 1]; ++k)
    {
      const int *c = corners + 3 * faces[k];
      for (int i = 0; i < 3; ++i)
      {
        if (c[i] != v)
        {
          sum += points[c[i]];
          ++count;
        }
      }
    }
    const double length = normal.norm();
    if (!feature && count > 0 && length > 0.0 && std::isfinite(length))
    {
      offset[v] = OpenMesh::dot(normal / length, points[v] - sum / static_cast<double>(count));
      known[v] = std::isfinite(offset[v]);
    }
  }

  // The size of the second difference, over the vertices whose neighbours all have an offset.
  std::vector<double> second;
  second.reserve(numberOfVertices);
  for (int v = 0; v < numberOfVertices; ++v)
  {
    if (!known[v])
    {
      continue;
    }
    double sum = 0.0;
    int count = 0;
    bool complete = true;
    for (int k = offsets[v]; k < offsets[v + 1] && complete; ++k)
    {
      const int *c = corners + 3 * faces[k];
      for (int i = 0; i < 3; ++i)
      {
        if (c[i] != v)
        {
          complete = complete && known[c[i]];
          sum += offset[c[i]];
          ++count;
        }
      }
    }
    if (complete && count > 0)
    {
      second.push_back(std::fabs(offset[v] - sum / count));
    }
  }
  if (!second.empty())
  {
    return Median(second) * MedianToSigma;
  }

  // A mesh so coarse that no vertex has all its neighbours off the sharp edges: the offsets themselves (which also
  // hold the curvature), else those of every vertex, edges or not.
  std::vector<double> first;
  for (int v = 0; v < numberOfVertices; ++v)
  {
    if (known[v])
    {
      first.push_back(std::fabs(offset[v]));
    }
  }
  if (first.empty() && !ignoreFeatures)
  {
    return MeasureNoiseLevel(topology, points, true);
  }
  return first.empty() ? 0.0 : Median(first) * OffsetMedianToSigma;
}
