#include "QuadricFit.h"

#include "DenoiseTopology.h"
#include "NoiseLevel.h"
#include "ParallelFor.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const int Rings = 2;
const double KernelWidth = 1.5;          // in mean edge lengths
const double SameSideCosine = 0.5;       // a neighbour's normal within 60 degrees of the vertex's
const size_t SmallestNeighbourhood = 12; // twice the quadric's six coefficients
const double FoldCosine = 0.0;           // a face may not turn by 90 degrees or more

struct SurfaceFrame
{
  VectorList normals;        // unit vertex normals (area-weighted), zero where undefined
  std::vector<char> feature; // on a sharp edge or corner
  double meanEdge = 0.0;
};

SurfaceFrame FrameOf(const DenoiseTopology &topology, const VectorList &points)
{
  const int numberOfVertices = topology.NumberOfVertices();
  const int *corners = topology.FaceVertices.data();
  SurfaceFrame frame;
  frame.normals.assign(numberOfVertices, OpenMesh::Vec3d(0.0, 0.0, 0.0));
  frame.feature.assign(numberOfVertices, 0);
  ParallelFor(numberOfVertices, [&](int begin, int end) {
    VectorList units;
    for (int v = begin; v < end; ++v)
    {
      const VertexFaces around = ExamineVertexFaces(topology, points, v, units);
      const double length = around.normalSum.norm();
      if (length > 0.0 && std::isfinite(length))
      {
        frame.normals[v] = around.normalSum / length;
      }
      frame.feature[v] = around.sharp;
    }
  });
  double edges = 0.0;
  const int numberOfFaces = topology.NumberOfFaces();
  for (int f = 0; f < numberOfFaces; ++f)
  {
    const int *c = corners + 3 * f;
    edges += (points[c[1]] - points[c[0]]).norm() + (points[c[2]] - points[c[1]]).norm() +
             (points[c[0]] - points[c[2]]).norm();
  }
  frame.meanEdge = numberOfFaces > 0 ? edges / (3.0 * numberOfFaces) : 0.0;
  return frame;
}

// The height of v's quadric fit above v along its normal, or NaN where there is no fit within the tolerance.
double FittedHeight(const DenoiseTopology &topology, const VectorList &points, const SurfaceFrame &frame, int v,
  double largestResidual, std::vector<int> &neighbourhood)
{
  const int *offsets = topology.VertexFaceOffsets.data();
  const int *faces = topology.VertexFaces.data();
  const int *corners = topology.FaceVertices.data();
  const OpenMesh::Vec3d &normal = frame.normals[v];
  neighbourhood.assign(1, v);
  size_t ringBegin = 0;
  for (int ring = 0; ring < Rings; ++ring)
  {
    const size_t ringEnd = neighbourhood.size();
    for (size_t i = ringBegin; i < ringEnd; ++i)
    {
      const int u = neighbourhood[i];
      for (int k = offsets[u]; k < offsets[u + 1]; ++k)
      {
        const int *c = corners + 3 * faces[k];
        for (int j = 0; j < 3; ++j)
        {
          const int w = c[j];
          if (frame.feature[w] || !(OpenMesh::dot(frame.normals[w], normal) > SameSideCosine) ||
              std::find(neighbourhood.begin(), neighbourhood.end(), w) != neighbourhood.end())
          {
            continue;
          }
          neighbourhood.push_back(w);
        }
      }
    }
    ringBegin = ringEnd;
  }
  if (neighbourhood.size() < SmallestNeighbourhood)
  {
    return NAN;
  }

  // Coordinates in the tangent frame of v, in mean edge lengths (a well-scaled system at any size of model).
  const OpenMesh::Vec3d helper =
    std::fabs(normal[0]) < 0.9 ? OpenMesh::Vec3d(1.0, 0.0, 0.0) : OpenMesh::Vec3d(0.0, 1.0, 0.0);
  const OpenMesh::Vec3d e1 = OpenMesh::cross(normal, helper).normalized();
  const OpenMesh::Vec3d e2 = OpenMesh::cross(normal, e1);
  const double scale = 1.0 / frame.meanEdge;
  const double kernel = 1.0 / (2.0 * KernelWidth * KernelWidth);
  Eigen::Matrix<double, 6, 6> normalMatrix = Eigen::Matrix<double, 6, 6>::Zero();
  Eigen::Matrix<double, 6, 1> rightSide = Eigen::Matrix<double, 6, 1>::Zero();
  double weights = 0.0, weightedSquares = 0.0;
  for (int w : neighbourhood)
  {
    const OpenMesh::Vec3d d = (points[w] - points[v]) * scale;
    const double x = OpenMesh::dot(d, e1), y = OpenMesh::dot(d, e2), z = OpenMesh::dot(d, normal);
    const double weight = std::exp(-(x * x + y * y) * kernel);
    Eigen::Matrix<double, 6, 1> row;
    row << 1.0, x, y, x * x, x * y, y * y;
    normalMatrix.selfadjointView<Eigen::Lower>().rankUpdate(row, weight);
    rightSide += weight * z * row;
    weights += weight;
    weightedSquares += weight * z * z;
  }
  normalMatrix = normalMatrix.selfadjointView<Eigen::Lower>();
  const Eigen::LDLT<Eigen::Matrix<double, 6, 6>> solver(normalMatrix);
  if (solver.info() != Eigen::Success)
  {
    return NAN;
  }
  // A neighbourhood that does not span the plane (all on one curve) leaves the quadric undetermined.
  const Eigen::Matrix<double, 6, 1> pivots = solver.vectorD();
  if (!(pivots.minCoeff() > 1e-9 * pivots.maxCoeff()))
  {
    return NAN;
  }
  const Eigen::Matrix<double, 6, 1> coefficients = solver.solve(rightSide);
  // The weighted sum of squared residuals: z'Wz - c'(A'Wz) at the least-squares solution.
  const double residualSquares = std::max(0.0, weightedSquares - coefficients.dot(rightSide));
  const double residual = std::sqrt(residualSquares / weights) / scale;
  const double height = coefficients[0] / scale;
  if (!std::isfinite(height) || !(residual <= largestResidual))
  {
    return NAN;
  }
  return height;
}

// Whether face f, with v moved to x, keeps its side: it turns by less than 90 degrees.
bool KeepsItsSide(const DenoiseTopology &topology, const VectorList &before, const VectorList &after, int f)
{
  const int *c = topology.FaceVertices.data() + 3 * f;
  const OpenMesh::Vec3d was = OpenMesh::cross(before[c[1]] - before[c[0]], before[c[2]] - before[c[0]]);
  const OpenMesh::Vec3d is = OpenMesh::cross(after[c[1]] - after[c[0]], after[c[2]] - after[c[0]]);
  return !(was.sqrnorm() > 0.0) || OpenMesh::dot(was, is) > FoldCosine * was.norm() * is.norm();
}
} // namespace

QuadricFitResult FitVerticesToLocalQuadrics(const DenoiseTopology &topology, VectorList &points, double noiseLevel,
  double tolerance, double bound)
{
  QuadricFitResult result;
  const int numberOfVertices = topology.NumberOfVertices();
  if (static_cast<int>(points.size()) != numberOfVertices || !(tolerance > 0.0) || numberOfVertices == 0)
  {
    return result;
  }
  const SurfaceFrame frame = FrameOf(topology, points);
  if (!(frame.meanEdge > 0.0) || !std::isfinite(frame.meanEdge))
  {
    return result;
  }
  const double largestResidual = tolerance * noiseLevel;
  std::vector<double> heights(numberOfVertices, 0.0);
  ParallelFor(numberOfVertices, [&](int begin, int end) {
    std::vector<int> neighbourhood;
    for (int v = begin; v < end; ++v)
    {
      if (frame.feature[v] || !(frame.normals[v].sqrnorm() > 0.0))
      {
        continue;
      }
      double height = FittedHeight(topology, points, frame, v, largestResidual, neighbourhood);
      if (std::isnan(height))
      {
        continue;
      }
      if (bound > 0.0)
      {
        height = std::max(-bound, std::min(bound, height));
      }
      heights[v] = height;
    }
  });

  VectorList moved(points);
  for (int v = 0; v < numberOfVertices; ++v)
  {
    moved[v] += heights[v] * frame.normals[v];
  }
  // A vertex whose move turns one of its faces over stays; the faces around it are checked again, since its staying
  // changes them too, until every face keeps its side.
  const int *offsets = topology.VertexFaceOffsets.data();
  const int *faces = topology.VertexFaces.data();
  const int *corners = topology.FaceVertices.data();
  std::vector<int> check(topology.NumberOfFaces());
  for (int f = 0; f < topology.NumberOfFaces(); ++f)
  {
    check[f] = f;
  }
  while (!check.empty())
  {
    std::vector<int> again;
    for (int f : check)
    {
      if (KeepsItsSide(topology, points, moved, f))
      {
        continue;
      }
      for (int j = 0; j < 3; ++j)
      {
        const int v = corners[3 * f + j];
        if (heights[v] != 0.0)
        {
          heights[v] = 0.0;
          moved[v] = points[v];
          for (int k = offsets[v]; k < offsets[v + 1]; ++k)
          {
            again.push_back(faces[k]);
          }
        }
      }
    }
    check.swap(again);
  }
  for (int v = 0; v < numberOfVertices; ++v)
  {
    if (heights[v] != 0.0)
    {
      ++result.moved;
      result.largestMove = std::max(result.largestMove, std::fabs(heights[v]));
    }
  }
  points.swap(moved);
  return result;
}
