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
const int FirstRings = 2;                // the smallest neighbourhood: two rings
const int LargestRings = 8;              // the largest
const double FirstKernelWidth = 1.5;     // Gaussian weights of the first fit, in mean edge lengths
const double SameSideCosine = 0.5;       // a neighbour's normal within 60 degrees of the vertex's
const size_t SmallestNeighbourhood = 12; // twice the quadric's six coefficients
const double Agreement = 3.0;            // a larger fit agrees with a smaller one within this many standard
                                         // deviations of the difference of their estimates
const double CurvatureBias = 1.0;        // the bias a larger fit's curvature predicts, at most in noise levels
const int SideRings = 3;                 // the sides of a sharp edge: planes fitted over three rings
const double SideCosine = 0.866;         // of the vertices within 30 degrees of the side's normal
const double SideKernelWidth = 1.5;      // in mean edge lengths
const double CornerCosine = 0.7;         // a face more than 45 degrees from both sides of an edge: a corner
const double FoldCosine = 0.0;           // a face may not turn by 90 degrees or more
const double BlendAgreement = 4.0;       // a neighbour's fit agrees within this many standard deviations of the
                                         // noise of the difference, taken as the difference of the variances,
                                         // which understates it where the two neighbourhoods only overlap
const int BlendLeastRings = 3;           // of vertices whose own fit reaches at least three rings
const int BlendRings = 4;                // the neighbours within four rings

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

// Two unit vectors completing a unit normal to a right-handed frame.
void TangentsOf(const OpenMesh::Vec3d &normal, OpenMesh::Vec3d &e1, OpenMesh::Vec3d &e2)
{
  const OpenMesh::Vec3d helper =
    std::fabs(normal[0]) < 0.9 ? OpenMesh::Vec3d(1.0, 0.0, 0.0) : OpenMesh::Vec3d(0.0, 1.0, 0.0);
  e1 = OpenMesh::cross(normal, helper).normalized();
  e2 = OpenMesh::cross(normal, e1);
}

// A vertex's neighbourhood, gathered ring by ring, with the neighbours' coordinates in the vertex's tangent frame
// (in mean edge lengths), and what the fits at its sizes found. Working storage of one thread.
struct Neighbourhood
{
  std::vector<int> vertices;     // the vertex first, then ring by ring
  std::vector<size_t> ringEnds;  // vertices[0 .. ringEnds[r]) lie within r + 1 rings
  std::vector<double> x, y, z;
  std::vector<int> seen;         // per vertex of the mesh: the stamp of the last gathering that took it
  int stamp = 0;
  std::vector<double> estimates; // per accepted fit: its height at the vertex
  std::vector<double> variances; // per accepted fit: its estimate's variance for heights of unit variance
  std::vector<double> weights;
  std::vector<char> inside;      // per gathered neighbour: within the elongated fit's ellipse
};

// Gathers the vertices reached from v within `rings` rings through vertices that `take` accepts, continuing
// from what an earlier call for the same vertex gathered.
template <typename Take>
void GrowRings(const DenoiseTopology &topology, int v, int rings, Neighbourhood &hood, Take take)
{
  const int *offsets = topology.VertexFaceOffsets.data();
  const int *faces = topology.VertexFaces.data();
  const int *corners = topology.FaceVertices.data();
  if (hood.ringEnds.empty())
  {
    hood.stamp = hood.stamp == 0x7fffffff ? 1 : hood.stamp + 1;
    if (hood.stamp == 1)
    {
      std::fill(hood.seen.begin(), hood.seen.end(), 0);
    }
    hood.vertices.assign(1, v);
    hood.seen[v] = hood.stamp;
  }
  while (static_cast<int>(hood.ringEnds.size()) < rings)
  {
    const size_t ringBegin = hood.ringEnds.empty() ? 0 : (hood.ringEnds.size() < 2 ? 1 : hood.ringEnds[hood.ringEnds.size() - 2]);
    const size_t ringEnd = hood.ringEnds.empty() ? 1 : hood.ringEnds.back();
    for (size_t i = ringBegin; i < ringEnd; ++i)
    {
      const int u = hood.vertices[i];
      for (int k = offsets[u]; k < offsets[u + 1]; ++k)
      {
        const int *c = corners + 3 * faces[k];
        for (int j = 0; j < 3; ++j)
        {
          const int w = c[j];
          if (hood.seen[w] == hood.stamp || !take(w))
          {
            continue;
          }
          hood.seen[w] = hood.stamp;
          hood.vertices.push_back(w);
        }
      }
    }
    hood.ringEnds.push_back(hood.vertices.size());
  }
}

// The weighted least-squares fit of z = c0 + c1 x + c2 y (+ c3 x^2 + c4 xy + c5 y^2 with Terms = 6) to the first
// `count` neighbours, with the neighbours' weights in hood.weights.
template <int Terms>
struct HeightFit
{
  bool valid = false;
  Eigen::Matrix<double, Terms, 1> coefficients;
  Eigen::Matrix<double, Terms, 1> unit; // (A'WA)^-1 e0: the estimate c0 is sum_i weight_i (unit . a_i) z_i
  double residual = 0.0;                // weighted root-mean-square residual
  double variance = 0.0;                // the estimate's variance for heights of unit variance, independent
  Eigen::Matrix3d secondOrderCovariance = Eigen::Matrix3d::Zero(); // of c3, c4, c5 (Terms = 6), same units
  Eigen::Matrix<double, Terms, Terms> covariance;                   // of all coefficients (Terms = 6), same units
};

template <int Terms>
Eigen::Matrix<double, Terms, 1> RowOf(double x, double y)
{
  Eigen::Matrix<double, Terms, 1> row;
  if constexpr (Terms == 6)
  {
    row << 1.0, x, y, x * x, x * y, y * y;
  }
  else
  {
    row << 1.0, x, y;
  }
  return row;
}

template <int Terms>
HeightFit<Terms> FitHeights(const Neighbourhood &hood, size_t count)
{
  HeightFit<Terms> fit;
  Eigen::Matrix<double, Terms, Terms> normalMatrix = Eigen::Matrix<double, Terms, Terms>::Zero();
  Eigen::Matrix<double, Terms, Terms> squaredMatrix = Eigen::Matrix<double, Terms, Terms>::Zero();
  Eigen::Matrix<double, Terms, 1> rightSide = Eigen::Matrix<double, Terms, 1>::Zero();
  double weights = 0.0, weightedSquares = 0.0;
  for (size_t i = 0; i < count; ++i)
  {
    const double weight = hood.weights[i], z = hood.z[i];
    const Eigen::Matrix<double, Terms, 1> row = RowOf<Terms>(hood.x[i], hood.y[i]);
    normalMatrix.template selfadjointView<Eigen::Lower>().rankUpdate(row, weight);
    squaredMatrix.template selfadjointView<Eigen::Lower>().rankUpdate(row, weight * weight);
    rightSide += weight * z * row;
    weights += weight;
    weightedSquares += weight * z * z;
  }
  normalMatrix = normalMatrix.template selfadjointView<Eigen::Lower>();
  squaredMatrix = squaredMatrix.template selfadjointView<Eigen::Lower>();
  const Eigen::LDLT<Eigen::Matrix<double, Terms, Terms>> solver(normalMatrix);
  if (solver.info() != Eigen::Success)
  {
    return fit;
  }
  // A neighbourhood that does not span the plane (all on one curve) leaves the fit undetermined.
  const Eigen::Matrix<double, Terms, 1> pivots = solver.vectorD();
  if (!(pivots.minCoeff() > 1e-9 * pivots.maxCoeff()))
  {
    return fit;
  }
  fit.coefficients = solver.solve(rightSide);
  fit.unit = solver.solve(Eigen::Matrix<double, Terms, 1>::Unit(0));
  // The weighted sum of squared residuals: z'Wz - c'(A'Wz) at the least-squares solution.
  fit.residual = std::sqrt(std::max(0.0, weightedSquares - fit.coefficients.dot(rightSide)) / weights);
  fit.variance = fit.unit.dot(squaredMatrix * fit.unit);
  if constexpr (Terms == 6)
  {
    const Eigen::Matrix<double, 6, 6> inverse = solver.solve(Eigen::Matrix<double, 6, 6>::Identity());
    fit.covariance = inverse * squaredMatrix * inverse;
    fit.secondOrderCovariance = fit.covariance.template block<3, 3>(3, 3);
  }
  fit.valid = std::isfinite(fit.coefficients[0]) && std::isfinite(fit.residual) && std::isfinite(fit.variance);
  return fit;
}

// The largest principal curvature of a quadric fit, in its units.
double LargestCurvature(const Eigen::Matrix<double, 6, 1> &c)
{
  const double a = 2.0 * c[3], b = c[4], d = 2.0 * c[5];
  const double mean = 0.5 * (a + d), deviation = std::sqrt(0.25 * (a - d) * (a - d) + b * b);
  return std::fabs(mean) + deviation;
}

// The plane's height at v fitted to the neighbours with the weights in hood.weights; NaN where there is no fit
// within the residual limit.
double PlaneHeight(const Neighbourhood &hood, size_t count, double residualLimit)
{
  if (count < 6)
  {
    return NAN;
  }
  const HeightFit<3> plane = FitHeights<3>(hood, count);
  return plane.valid && plane.residual <= residualLimit ? plane.coefficients[0] : NAN;
}

// A quadric height-field fit with all neighbours weighted alike, from running sums over the neighbours: A'A (its
// lower triangle), A'z and z'z, so that a fit over more neighbours adds only the new ones.
struct QuadricSums
{
  double moments[21] = {0.0};
  double rightSide[6] = {0.0};
  double squares = 0.0;
  size_t count = 0;

  void Add(double x, double y, double z)
  {
    const double row[6] = {1.0, x, y, x * x, x * y, y * y};
    for (int r = 0, k = 0; r < 6; ++r)
    {
      for (int c = 0; c <= r; ++c)
      {
        this->moments[k++] += row[r] * row[c];
      }
      this->rightSide[r] += row[r] * z;
    }
    this->squares += z * z;
    ++this->count;
  }
};

struct UnweightedFit
{
  bool valid = false;
  Eigen::Matrix<double, 6, 1> coefficients;
  Eigen::Matrix<double, 6, 1> unit;        // (A'A)^-1 e0; unit[0] is the estimate's variance for heights of unit variance
  Eigen::Matrix3d secondOrderCovariance;   // of c3, c4, c5, for heights of unit variance
  Eigen::Matrix<double, 6, 6> covariance;  // (A'A)^-1: of the coefficients, for heights of unit variance
  double residual = 0.0;                   // root-mean-square residual
};

UnweightedFit Solve(const QuadricSums &sums)
{
  UnweightedFit fit;
  Eigen::Matrix<double, 6, 6> normalMatrix;
  for (int r = 0, k = 0; r < 6; ++r)
  {
    for (int c = 0; c <= r; ++c, ++k)
    {
      normalMatrix(r, c) = normalMatrix(c, r) = sums.moments[k];
    }
  }
  const Eigen::LDLT<Eigen::Matrix<double, 6, 6>> solver(normalMatrix);
  const Eigen::Matrix<double, 6, 1> pivots = solver.vectorD();
  // A neighbourhood that does not span the plane (all on one curve) leaves the quadric undetermined.
  if (sums.count < SmallestNeighbourhood || solver.info() != Eigen::Success ||
      !(pivots.minCoeff() > 1e-9 * pivots.maxCoeff()))
  {
    return fit;
  }
  const Eigen::Map<const Eigen::Matrix<double, 6, 1>> rightSide(sums.rightSide);
  const Eigen::Matrix<double, 6, 6> inverse = solver.solve(Eigen::Matrix<double, 6, 6>::Identity());
  fit.coefficients = solver.solve(rightSide);
  fit.unit = inverse.col(0);
  fit.secondOrderCovariance = inverse.block<3, 3>(3, 3);
  fit.covariance = inverse;
  // The sum of squared residuals: z'z - c'(A'z) at the least-squares solution.
  fit.residual = std::sqrt(std::max(0.0, sums.squares - fit.coefficients.dot(rightSide)) / sums.count);
  fit.valid = std::isfinite(fit.coefficients[0]) && std::isfinite(fit.unit[0]) && std::isfinite(fit.residual);
  return fit;
}

// The estimate at v of a quadric fitted, all neighbours weighted alike, to the neighbours within an ellipse of
// v's tangent plane whose axes lie along the principal directions of the last fit taken (`coefficients`, with
// `covariance` the covariance of its second-order coefficients for heights of unit variance): across the more
// curved direction the ellipse keeps that fit's extent, along the other it reaches as far as the curvature there,
// at its upper bound of one standard deviation, predicts an error of at most CurvatureBias noise levels (up to
// LargestRings). Only where that direction is markedly flatter (its bound under half the other's curvature) and the
// ellipse reaches beyond the last fit; the estimate counts where its residuals stay within the limit, it is less
// noisy than the last fit's, and it agrees with every fit taken before within Agreement standard deviations of the
// noise of their difference. NaN otherwise.
template <typename Gather>
double ElongatedEstimate(Neighbourhood &hood, const Eigen::Matrix<double, 6, 1> &coefficients,
  const Eigen::Matrix3d &covariance, const std::vector<int> &ringsOf,
  const std::vector<Eigen::Matrix<double, 6, 1>> &units, double noise, double residualLimit, Gather gather,
  UnweightedFit &taken)
{
  const double h11 = 2.0 * coefficients[3], h12 = coefficients[4], h22 = 2.0 * coefficients[5];
  const double mean = 0.5 * (h11 + h22), deviation = std::sqrt(0.25 * (h11 - h22) * (h11 - h22) + h12 * h12);
  // The principal curvatures and directions; `curved` is the more curved one, `flat` the other.
  const double k1 = mean + deviation, k2 = mean - deviation;
  double d1x = h12, d1y = k1 - h11;
  const double length = std::sqrt(d1x * d1x + d1y * d1y);
  if (length > 1e-12 * (std::fabs(h11) + std::fabs(h12) + std::fabs(h22)) && length > 0.0)
  {
    d1x /= length;
    d1y /= length;
  }
  else
  {
    d1x = 1.0;
    d1y = 0.0;
  }
  const bool firstCurved = std::fabs(k1) >= std::fabs(k2);
  const double curvedX = firstCurved ? d1x : -d1y, curvedY = firstCurved ? d1y : d1x;
  const double flatX = -curvedY, flatY = curvedX;
  const double curvedK = std::fabs(firstCurved ? k1 : k2), flatK = firstCurved ? k2 : k1;
  const Eigen::Vector3d g(2.0 * flatX * flatX, 2.0 * flatX * flatY, 2.0 * flatY * flatY);
  const double flatBound = std::fabs(flatK) + noise * std::sqrt(std::max(0.0, g.dot(covariance * g)));
  if (!(flatBound < 0.5 * curvedK))
  {
    return NAN;
  }
  const double across = ringsOf.back();
  const double along =
    std::min(double(LargestRings), std::pow(8.0 * CurvatureBias * noise / (flatBound * flatBound * flatBound), 0.25));
  if (!(along > across + 0.5))
  {
    return NAN;
  }
  const size_t count = gather(LargestRings);
  QuadricSums sums;
  std::vector<char> &inside = hood.inside;
  inside.assign(count, 0);
  for (size_t i = 0; i < count; ++i)
  {
    const double x = hood.x[i], y = hood.y[i];
    const double u = (x * flatX + y * flatY) / along, w = (x * curvedX + y * curvedY) / across;
    if (u * u + w * w <= 1.0)
    {
      inside[i] = 1;
      sums.Add(x, y, hood.z[i]);
    }
  }
  const UnweightedFit fit = Solve(sums);
  if (!fit.valid || !(fit.residual <= residualLimit) || !(fit.unit[0] < hood.variances.back()))
  {
    return NAN;
  }
  // The ellipse is not nested with the rings, so the difference's variance is summed over the neighbours: each
  // estimate is a sum of the heights times its weights (the first fit's Gaussian ones, the others' alike).
  for (size_t j = 0; j < units.size(); ++j)
  {
    const size_t members = hood.ringEnds[ringsOf[j] - 1];
    double differenceSquares = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
      const Eigen::Matrix<double, 6, 1> row = RowOf<6>(hood.x[i], hood.y[i]);
      const double mine = inside[i] ? fit.unit.dot(row) : 0.0;
      const double theirs = i < members ? (j == 0 ? hood.weights[i] : 1.0) * units[j].dot(row) : 0.0;
      differenceSquares += (mine - theirs) * (mine - theirs);
    }
    if (!(std::fabs(fit.coefficients[0] - hood.estimates[j]) <= Agreement * noise * std::sqrt(differenceSquares)))
    {
      return NAN;
    }
  }
  taken = fit;
  return fit.coefficients[0];
}

// The quadric fit a vertex's height came from, kept for its neighbours: its coefficients in the vertex's tangent
// frame (TangentsOf its normal, about its position, in mean edge lengths) and their covariance for heights of unit
// variance, so that the fit's value at a tangent offset r = (1, x, y, x^2, xy, y^2) is c . r with variance r'Cr.
struct KeptFit
{
  bool valid = false;
  int rings = 0;          // the extent of the neighbourhood (the elongated fit's along its flat direction)
  double height = 0.0;    // the fit's height at the vertex, in the mesh's units
  Eigen::Matrix<double, 6, 1> coefficients;
  float covariance[21];   // the lower triangle, row by row
};

void Keep(KeptFit *kept, const Eigen::Matrix<double, 6, 1> &coefficients, const Eigen::Matrix<double, 6, 6> &covariance,
  int rings, double height)
{
  if (!kept)
  {
    return;
  }
  kept->valid = true;
  kept->rings = rings;
  kept->height = height;
  kept->coefficients = coefficients;
  for (int r = 0, k = 0; r < 6; ++r)
  {
    for (int c = 0; c <= r; ++c)
    {
      kept->covariance[k++] = static_cast<float>(covariance(r, c));
    }
  }
}

// r'Cr for the kept lower triangle of C.
double VarianceAt(const float *covariance, const Eigen::Matrix<double, 6, 1> &row)
{
  double sum = 0.0;
  for (int r = 0, k = 0; r < 6; ++r)
  {
    for (int c = 0; c < r; ++c)
    {
      sum += 2.0 * covariance[k++] * row[r] * row[c];
    }
    sum += covariance[k++] * row[r] * row[r];
  }
  return sum;
}

// The height above v, along its normal, of the surface that v's neighbourhood describes; NaN where there is none
// within the tolerance. The fits are quadric height fields over growing neighbourhoods: two rings (weighted by a
// Gaussian of the tangent distance, width FirstKernelWidth), then three, four, ... eight rings, all weighted alike.
// A larger fit averages more of the noise, but a quadric follows a rounded part only to second order: its estimate
// is taken while it agrees with every smaller fit's within Agreement standard deviations of the noise of their
// difference (Lepski's rule; over nested neighbourhoods whose larger fit weighs all alike, the variance of the
// difference is the difference of the variances), the curvature of the last fit taken predicts an error from the
// fourth-order terms of at most CurvatureBias noise levels at the larger neighbourhood's rim, and its residuals stay
// within the tolerance. A vertex whose two rings have no quadric fit (too few neighbours beside a sharp edge) takes
// a plane fitted to them, within the same tolerance.
double FittedHeight(const DenoiseTopology &topology, const VectorList &points, const SurfaceFrame &frame, int v,
  double noiseLevel, double largestResidual, Neighbourhood &hood, KeptFit *kept)
{
  const OpenMesh::Vec3d &normal = frame.normals[v];
  auto sameSide = [&](int w) {
    return !frame.feature[w] && OpenMesh::dot(frame.normals[w], normal) > SameSideCosine;
  };
  OpenMesh::Vec3d e1, e2;
  TangentsOf(normal, e1, e2);
  if (kept)
  {
    kept->valid = false;
  }
  const double scale = 1.0 / frame.meanEdge;   // the fits work in mean edge lengths
  const double noise = noiseLevel * scale;
  const double residualLimit = largestResidual * scale;
  size_t known = 0; // neighbours whose tangent coordinates are in hood.x, y, z
  auto gather = [&](int rings) {
    GrowRings(topology, v, rings, hood, sameSide);
    const size_t count = hood.ringEnds.back();
    hood.x.resize(count);
    hood.y.resize(count);
    hood.z.resize(count);
    for (; known < count; ++known)
    {
      const OpenMesh::Vec3d d = (points[hood.vertices[known]] - points[v]) * scale;
      hood.x[known] = OpenMesh::dot(d, e1);
      hood.y[known] = OpenMesh::dot(d, e2);
      hood.z[known] = OpenMesh::dot(d, normal);
    }
    return count;
  };

  hood.ringEnds.clear();
  const size_t firstCount = gather(FirstRings);
  const double kernel = 1.0 / (2.0 * FirstKernelWidth * FirstKernelWidth);
  hood.weights.resize(firstCount);
  for (size_t i = 0; i < firstCount; ++i)
  {
    hood.weights[i] = std::exp(-(hood.x[i] * hood.x[i] + hood.y[i] * hood.y[i]) * kernel);
  }
  if (firstCount < SmallestNeighbourhood)
  {
    return PlaneHeight(hood, firstCount, residualLimit) / scale;
  }
  const HeightFit<6> first = FitHeights<6>(hood, firstCount);
  if (!first.valid || !(first.residual <= residualLimit))
  {
    return PlaneHeight(hood, firstCount, residualLimit) / scale;
  }
  hood.estimates.assign(1, first.coefficients[0]);
  hood.variances.assign(1, first.variance);
  double curvature = LargestCurvature(first.coefficients);
  std::vector<Eigen::Matrix<double, 6, 1>> units(1, first.unit);
  std::vector<int> ringsOf(1, FirstRings);
  Eigen::Matrix<double, 6, 1> lastCoefficients = first.coefficients;
  Eigen::Matrix3d lastCovariance = first.secondOrderCovariance;
  Eigen::Matrix<double, 6, 6> lastFullCovariance = first.covariance;

  // The larger fits, all neighbours weighted alike.
  QuadricSums sums;
  for (int rings = FirstRings + 1; rings <= LargestRings; ++rings)
  {
    const size_t count = gather(rings);
    for (size_t i = sums.count; i < count; ++i)
    {
      sums.Add(hood.x[i], hood.y[i], hood.z[i]);
    }
    // The fourth-order term of a surface of curvature k, k^3 r^4 / 8 at the rim of r rings.
    const double r2 = double(rings) * rings;
    if (!(curvature * curvature * curvature * r2 * r2 / 8.0 <= CurvatureBias * noise))
    {
      break;
    }
    const UnweightedFit fit = Solve(sums);
    if (!fit.valid || !(fit.residual <= residualLimit))
    {
      break;
    }
    // Over nested neighbourhoods, the larger weighing all alike, the variance of the difference of two estimates is
    // the difference of their variances.
    const double estimate = fit.coefficients[0], variance = fit.unit[0];
    bool agrees = true;
    for (size_t smaller = 0; smaller < hood.estimates.size() && agrees; ++smaller)
    {
      const double differenceVariance = std::max(0.0, hood.variances[smaller] - variance);
      agrees = std::fabs(estimate - hood.estimates[smaller]) <= Agreement * noise * std::sqrt(differenceVariance);
    }
    if (!agrees)
    {
      break;
    }
    hood.estimates.push_back(estimate);
    hood.variances.push_back(variance);
    curvature = LargestCurvature(fit.coefficients);
    units.push_back(fit.unit);
    ringsOf.push_back(rings);
    lastCoefficients = fit.coefficients;
    lastCovariance = fit.secondOrderCovariance;
    lastFullCovariance = fit.covariance;
  }
  // A part curved one way only (a cylinder's wall, a rounded edge, a socket) limits the neighbourhood across its
  // curvature, not along it: a fit over an ellipse that keeps the last fit's extent across the more curved principal
  // direction and reaches along the other as far as that direction's curvature (its upper confidence bound) allows,
  // taken where it agrees with every fit taken before and is the less noisy.
  UnweightedFit taken;
  const double elongated = ElongatedEstimate(hood, lastCoefficients, lastCovariance, ringsOf, units, noise,
    residualLimit, [&](int rings) { return gather(rings); }, taken);
  if (!std::isnan(elongated))
  {
    Keep(kept, taken.coefficients, taken.covariance, LargestRings, elongated / scale);
    return elongated / scale;
  }
  const int rings = ringsOf.back();
  Keep(kept, lastCoefficients, lastFullCovariance, rings, hood.estimates.back() / scale);
  return hood.estimates.back() / scale;
}

// The move of a vertex on a sharp edge: the two sides of the edge around it fitted separately (planes over the
// vertices within three rings whose normals lie within 30 degrees of the side's), and the vertex moved by the
// smallest shift that puts it at each side's estimated height (the plane's, weighed against its own position).
// Zero where the faces around it do not fall into two sides (a corner), or a side has no fit within the tolerance.
OpenMesh::Vec3d EdgeShift(const DenoiseTopology &topology, const VectorList &points, const SurfaceFrame &frame, int v,
  double largestResidual, Neighbourhood &hood)
{
  const OpenMesh::Vec3d zero(0.0, 0.0, 0.0);
  const int *offsets = topology.VertexFaceOffsets.data();
  const int *faces = topology.VertexFaces.data();
  const int *corners = topology.FaceVertices.data();
  // The two faces around v whose normals differ most seed the two sides; every face joins the nearer.
  VectorList normals;
  for (int k = offsets[v]; k < offsets[v + 1]; ++k)
  {
    const int *c = corners + 3 * faces[k];
    const OpenMesh::Vec3d n = OpenMesh::cross(points[c[1]] - points[c[0]], points[c[2]] - points[c[0]]);
    const double length = n.norm();
    if (!(length > 0.0) || !std::isfinite(length))
    {
      return zero;
    }
    normals.push_back(n / length);
  }
  size_t a = 0, b = 0;
  double least = 2.0;
  for (size_t i = 0; i < normals.size(); ++i)
  {
    for (size_t j = i + 1; j < normals.size(); ++j)
    {
      const double d = OpenMesh::dot(normals[i], normals[j]);
      if (d < least)
      {
        least = d;
        a = i;
        b = j;
      }
    }
  }
  OpenMesh::Vec3d sides[2] = {zero, zero};
  for (const OpenMesh::Vec3d &n : normals)
  {
    const double toA = OpenMesh::dot(n, normals[a]), toB = OpenMesh::dot(n, normals[b]);
    if (std::max(toA, toB) < CornerCosine)
    {
      return zero;
    }
    sides[toA >= toB ? 0 : 1] += n;
  }
  for (OpenMesh::Vec3d &side : sides)
  {
    const double length = side.norm();
    if (!(length > 0.0))
    {
      return zero;
    }
    side /= length;
  }
  hood.ringEnds.clear();
  GrowRings(topology, v, SideRings, hood, [](int) { return true; });
  const double scale = 1.0 / frame.meanEdge;
  const double kernel = 1.0 / (2.0 * SideKernelWidth * SideKernelWidth);
  double heights[2];
  for (int s = 0; s < 2; ++s)
  {
    OpenMesh::Vec3d e1, e2;
    TangentsOf(sides[s], e1, e2);
    hood.x.clear();
    hood.y.clear();
    hood.z.clear();
    hood.weights.clear();
    for (int w : hood.vertices)
    {
      if (w == v || frame.feature[w] || !(OpenMesh::dot(frame.normals[w], sides[s]) > SideCosine))
      {
        continue;
      }
      const OpenMesh::Vec3d d = (points[w] - points[v]) * scale;
      const double x = OpenMesh::dot(d, e1), y = OpenMesh::dot(d, e2);
      hood.x.push_back(x);
      hood.y.push_back(y);
      hood.z.push_back(OpenMesh::dot(d, sides[s]));
      hood.weights.push_back(std::exp(-(x * x + y * y) * kernel));
    }
    if (hood.x.size() < 6)
    {
      return zero;
    }
    const HeightFit<3> plane = FitHeights<3>(hood, hood.x.size());
    // A plane fitted to one side of the vertex reaches it by extrapolation: where that is noisier than the
    // vertex itself (few neighbours, all beyond a corner), the vertex stays.
    if (!plane.valid || !(plane.residual <= largestResidual * scale))
    {
      return zero;
    }
    // The vertex's own position measures the side too, with the noise along its normal projected onto the
    // side's: the two estimates of the side's height at the vertex (the vertex's, 0, and the plane's) are
    // weighted by the inverse of their variances.
    const double own = OpenMesh::dot(frame.normals[v], sides[s]);
    const double ownVariance = own * own;
    heights[s] = plane.coefficients[0] / scale * ownVariance / (ownVariance + plane.variance);
  }
  // The smallest shift s with sides[k] . s = heights[k]: s = alpha sides[0] + beta sides[1].
  const double c = OpenMesh::dot(sides[0], sides[1]);
  const double determinant = 1.0 - c * c;
  if (!(determinant > 0.1))
  {
    return zero;
  }
  const double alpha = (heights[0] - c * heights[1]) / determinant, beta = (heights[1] - c * heights[0]) / determinant;
  const OpenMesh::Vec3d shift = alpha * sides[0] + beta * sides[1];
  return std::isfinite(shift.sqrnorm()) ? shift : zero;
}

// v's height, in the mesh's units, from its own fit and the fits of the neighbours within BlendRings rings, each
// evaluated where it crosses v's normal. A neighbour's fit counts where it agrees with v's own within BlendAgreement
// standard deviations of the noise of their difference, and the estimates taken are weighted by the inverse of
// their variances. A fit evaluated away from its own vertex carries the bias of the surface's curvature
// beyond second order, which a difference within the noise does not reveal: so only vertices whose own fit reaches
// at least BlendLeastRings rings take their neighbours' (those of two rings, cusps and small rounded parts, keep
// their own), where the curvature is small enough for the larger fits to hold. NaN where v keeps its own fit.
double BlendedHeight(const DenoiseTopology &topology, const VectorList &points, const SurfaceFrame &frame,
  const std::vector<KeptFit> &kept, int v, double noiseLevel, Neighbourhood &hood)
{
  const KeptFit &own = kept[v];
  if (!own.valid || own.rings < BlendLeastRings || !(own.covariance[0] > 0.0f))
  {
    return NAN;
  }
  const OpenMesh::Vec3d &normal = frame.normals[v];
  const double scale = 1.0 / frame.meanEdge;
  const double noise = noiseLevel * scale;
  const double ownHeight = own.height * scale, ownVariance = own.covariance[0];
  double weights = 1.0 / ownVariance, weighted = ownHeight / ownVariance;
  hood.ringEnds.clear();
  GrowRings(topology, v, BlendRings, hood, [&](int w) {
    return !frame.feature[w] && OpenMesh::dot(frame.normals[w], normal) > SameSideCosine;
  });
  for (size_t n = 1; n < hood.vertices.size(); ++n)
  {
    const int j = hood.vertices[n];
    const KeptFit &theirs = kept[j];
    if (!theirs.valid)
    {
      continue;
    }
    const OpenMesh::Vec3d &nj = frame.normals[j];
    OpenMesh::Vec3d e1, e2;
    TangentsOf(nj, e1, e2);
    const OpenMesh::Vec3d d0 = (points[v] - points[j]) * scale;
    const double x0 = OpenMesh::dot(d0, e1), y0 = OpenMesh::dot(d0, e2), z0 = OpenMesh::dot(d0, nj);
    const double dx = OpenMesh::dot(normal, e1), dy = OpenMesh::dot(normal, e2), dz = OpenMesh::dot(normal, nj);
    const Eigen::Matrix<double, 6, 1> &c = theirs.coefficients;
    // Where the line v + t normal meets j's height field: g(t) = z(t) - f(x(t), y(t)) = 0, by Newton's method.
    double t = 0.0, slope = 0.0, x = x0, y = y0;
    bool found = false;
    for (int iteration = 0; iteration < 6; ++iteration)
    {
      x = x0 + t * dx;
      y = y0 + t * dy;
      const double z = z0 + t * dz;
      const double f = c[0] + c[1] * x + c[2] * y + c[3] * x * x + c[4] * x * y + c[5] * y * y;
      const double fx = c[1] + 2.0 * c[3] * x + c[4] * y, fy = c[2] + c[4] * x + 2.0 * c[5] * y;
      slope = dz - fx * dx - fy * dy;
      if (!(slope > 0.5))
      {
        break;
      }
      const double step = -(z - f) / slope;
      t += step;
      if (std::fabs(step) < 1e-5) // in mean edge lengths: a ten-thousandth of the noise a remeshed scan shows
      {
        found = true;
        break;
      }
    }
    if (!found || !std::isfinite(t))
    {
      continue;
    }
    // t = (f(x, y) - z0) / slope to first order: the fit's value at (x, y) over the slope, and v's own position
    // weighted by 1 - 1 / slope once the vertex's move is added to it.
    const double step = 1.0 - 1.0 / slope;
    const double variance = VarianceAt(theirs.covariance, RowOf<6>(x, y)) / (slope * slope) + step * step;
    // The difference's variance as if the less noisy fit's neighbourhood held the other's (their covariance then
    // the smaller variance): the difference of the variances.
    const double differenceVariance = std::fabs(ownVariance - variance);
    if (variance > 0.0 && std::fabs(t - ownHeight) <= BlendAgreement * noise * std::sqrt(differenceVariance))
    {
      weights += 1.0 / variance;
      weighted += t / variance;
    }
  }
  const double height = weighted / weights;
  return std::isfinite(height) ? height / scale : own.height;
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
  const OpenMesh::Vec3d zero(0.0, 0.0, 0.0);
  VectorList shifts(numberOfVertices, zero);
  std::vector<char> onEdge(numberOfVertices, 0);
  std::vector<KeptFit> kept(numberOfVertices);
  ParallelFor(numberOfVertices, [&](int begin, int end) {
    Neighbourhood hood;
    hood.seen.assign(numberOfVertices, 0);
    for (int v = begin; v < end; ++v)
    {
      OpenMesh::Vec3d shift = zero;
      if (frame.feature[v])
      {
        shift = EdgeShift(topology, points, frame, v, largestResidual, hood);
        onEdge[v] = 1;
      }
      else if (frame.normals[v].sqrnorm() > 0.0)
      {
        const double height = FittedHeight(topology, points, frame, v, noiseLevel, largestResidual, hood,
          &kept[v]);
        if (!std::isnan(height))
        {
          shift = height * frame.normals[v];
        }
      }
      const double length = shift.norm();
      if (bound > 0.0 && length > bound)
      {
        shift *= bound / length;
      }
      shifts[v] = shift;
    }
  });
  // The second pass: every vertex's height from the fits of the first, so that it too uses the positions as given.
  ParallelFor(numberOfVertices, [&](int begin, int end) {
    Neighbourhood hood;
    hood.seen.assign(numberOfVertices, 0);
    for (int v = begin; v < end; ++v)
    {
      if (frame.feature[v] || !kept[v].valid)
      {
        continue;
      }
      const double height = BlendedHeight(topology, points, frame, kept, v, noiseLevel, hood);
      if (std::isnan(height))
      {
        continue;
      }
      OpenMesh::Vec3d shift = height * frame.normals[v];
      const double length = shift.norm();
      if (bound > 0.0 && length > bound)
      {
        shift *= bound / length;
      }
      shifts[v] = shift;
    }
  });

  VectorList moved(points);
  for (int v = 0; v < numberOfVertices; ++v)
  {
    moved[v] += shifts[v];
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
        if (shifts[v].sqrnorm() != 0.0)
        {
          shifts[v] = zero;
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
    if (shifts[v].sqrnorm() != 0.0)
    {
      ++result.moved;
      result.movedOnEdges += onEdge[v];
      result.largestMove = std::max(result.largestMove, shifts[v].norm());
    }
  }
  points.swap(moved);
  return result;
}
