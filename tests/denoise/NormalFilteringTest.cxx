/*
 * Runs the local and global normal filtering schemes on small generated meshes and compares the
 * outcome with known answers, with a second run or with a reference written out in the test. Most
 * tests go through RunScheme, which turns a Settings record into DenoisingParameters, calls the
 * scheme, moves the mesh's vertices in place and returns the filtered normals. The reference
 * computations use a GuidedFilteringState instead, and there BeginIteration has to come before
 * anything reads weights, areas or centroids. A reference built from a mesh works on its own copy,
 * because a run changes the mesh it is given.
 */
#include "DenoiseTestMeshes.h"
#include "FaceQuantities.h"
#include "GlobalNormalFiltering.h"
#include "GuidedFilteringState.h"
#include "LocalNormalFiltering.h"
#include "NormalSystem.h"
#include "ParallelFor.h"
#include "UpdateVertexPositions.h"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <gtest/gtest.h>

#include <cmath>

using namespace denoise_test;

namespace
{
// One pairing of solver family and neighbourhood kind. The name serves only to label failure
// messages.
struct Scheme
{
  const char *name;
  bool global;
  int localScheme;
};

// The order is part of the contract: tests pick entries by index, with `schemes[localScheme]` for
// the local ones, `schemes[2 + localScheme]` for the global ones and `schemes[3]` for global
// vertex sharing. Inserting an entry in the middle would silently test another scheme.
const Scheme schemes[] = {
  {"local radius", false, 0},
  {"local vertex-sharing", false, 1},
  {"global radius", true, 0},
  {"global vertex-sharing", true, 1},
};

// Parameters of a run, stated here so that the reference computations can repeat the same numbers
// (0.75, 0.4) whatever the library's defaults are. DenoisingParameters members without a
// counterpart here keep their own defaults in RunScheme.
struct Settings
{
  bool centralFace = true;
  double radius = 3.0;
  double sigmaS = 0.75;
  double sigmaR = 0.4;
  double smoothness = 0.4;
  int normalIterations = 3;
  int vertexIterations = 5;
  GlobalSolver solver = GlobalSolver::Automatic;
};

// Returns the filtered normals in face order and leaves the moved vertices in `mesh`, so a caller
// that needs the input afterwards must take its points or a copy first.
VectorList RunScheme(const Scheme &scheme, DenoiseMesh &mesh, const Settings &s = Settings())
{
  VectorList result;
  DenoisingParameters p;
  p.localScheme = scheme.localScheme;
  p.centralFace = s.centralFace;
  p.radius = s.radius;
  p.sigmaS = s.sigmaS;
  p.sigmaR = s.sigmaR;
  p.smoothness = s.smoothness;
  p.normalIterations = s.normalIterations;
  p.vertexIterations = s.vertexIterations;
  if (scheme.global)
  {
    // The solver is an argument of the global scheme and not a member of the parameters; the local
    // branch ignores `s.solver`.
    GlobalNormalFiltering(mesh, result, p, s.solver);
  }
  else
  {
    LocalNormalFiltering(mesh, result, p);
  }
  return result;
}

// The noise is given in mean edge lengths, so it distorts coarse and fine cubes alike. Tests that
// call this again to get the same input need the noise to be repeatable from call to call.
DenoiseMesh NoisyCube(int n, double noise = 0.2)
{
  DenoiseMesh cube = MakeCube(n, 1.0);
  AddNormalNoise(cube, noise * MeanEdgeLength(cube));
  return cube;
}

bool AllFinite(const VectorList &vectors)
{
  for (const auto &v : vectors)
  {
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
    {
      return false;
    }
  }
  return true;
}

// Largest Euclidean distance between corresponding vectors. The loop runs over the size of `a`, so
// `b` must have at least as many entries.
double LargestDifference(const VectorList &a, const VectorList &b)
{
  double largest = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
  {
    largest = std::max(largest, (a[i] - b[i]).norm());
  }
  return largest;
}

// Restores the automatic thread count when a test ends.
struct ThreadCountGuard
{
  // The thread count is global to the process and would carry over into later tests. A destructor
  // resets it even when a failed ASSERT leaves the test early.
  ~ThreadCountGuard() { SetDenoiseThreadCount(0); }
};
} // namespace

// On a flat plane all normals are equal, so any weighted mean of them is that same normal, and
// every vertex already lies in its faces' planes. Both schemes therefore have to return (0, 0, 1)
// for each face and keep z at 0, up to rounding.
TEST(NormalFiltering, FlatPlaneKeepsItsNormalsAndItsPlane)
{
  for (const Scheme &scheme : schemes)
  {
    DenoiseMesh plane = MakePlane(8, 0.5);
    const VectorList normals = RunScheme(scheme, plane);
    ASSERT_EQ(normals.size(), plane.n_faces());
    for (const auto &n : normals)
    {
      EXPECT_NEAR((n - OpenMesh::Vec3d(0, 0, 1)).norm(), 0.0, 1e-12) << scheme.name;
    }
    for (const auto &p : Points(plane))
    {
      EXPECT_NEAR(p[2], 0.0, 1e-12) << scheme.name;
    }
  }
}

// With no normal iteration the loop body never runs, yet the result must still hold the input's
// face normals, one per face. The comparisons are exact, since nothing may be recomputed or
// written back with rounding.
TEST(NormalFiltering, ZeroIterationsChangeNothing)
{
  Settings settings;
  settings.normalIterations = 0;
  for (const Scheme &scheme : schemes)
  {
    DenoiseMesh cube = NoisyCube(4);
    const VectorList before = Points(cube);
    const VectorList inputNormals = ComputeFaceNormals(cube);
    const VectorList result = RunScheme(scheme, cube, settings);
    EXPECT_EQ(Points(cube), before) << scheme.name;
    EXPECT_EQ(result, inputNormals) << scheme.name;
  }
}

// Lengths have to cancel out of the schemes. Doubling the coordinates multiplies each face area by
// 4, but the weights are normalised by their sum, so this factor drops out; radius and spatial
// width must scale with the mesh for the same reason. The normals then agree and the points differ
// by the factor 2 alone.
TEST(NormalFiltering, DoublingTheCoordinatesScalesTheResult)
{
  for (const Scheme &scheme : schemes)
  {
    DenoiseMesh cube = NoisyCube(5);
    DenoiseMesh doubled = cube;
    for (auto vh : doubled.vertices())
    {
      doubled.set_point(vh, 2.0 * doubled.point(vh));
    }
    const VectorList normals = RunScheme(scheme, cube);
    const VectorList doubledNormals = RunScheme(scheme, doubled);
    EXPECT_LT(LargestDifference(normals, doubledNormals), 1e-9) << scheme.name;
    const VectorList points = Points(cube), doubledPoints = Points(doubled);
    for (size_t v = 0; v < points.size(); ++v)
    {
      EXPECT_NEAR((2.0 * points[v] - doubledPoints[v]).norm(), 0.0, 1e-9) << scheme.name;
    }
  }
}

// The results must be equal bit for bit, which holds only if no floating-point sum depends on how
// the faces are divided among threads. The cube has 6 * 20 * 20 * 2 = 4800 faces.
TEST(NormalFiltering, ThreadedAndSingleThreadedRunsAreIdentical)
{
  ThreadCountGuard guard;
  Settings settings;
  settings.normalIterations = 2;
  settings.vertexIterations = 3;
  for (const Scheme &scheme : schemes)
  {
    VectorList points[3], normals[3];
    const int threads[3] = {1, 2, 3};
    for (int run = 0; run < 3; ++run)
    {
      SetDenoiseThreadCount(threads[run]);
      // Built anew for every run, because the previous run moved the vertices of its own cube.
      DenoiseMesh cube = NoisyCube(20);
      normals[run] = RunScheme(scheme, cube, settings);
      points[run] = Points(cube);
    }
    for (int run = 1; run < 3; ++run)
    {
      EXPECT_EQ(points[run], points[0]) << scheme.name << ", " << threads[run] << " threads";
      EXPECT_EQ(normals[run], normals[0]) << scheme.name << ", " << threads[run] << " threads";
    }
  }
}

TEST(NormalFiltering, LocalFilteringFollowsTheWeightedMeanOfTheNeighbourNormals)
{
  // One iteration without vertex update, against the weights written out here.
  for (int localScheme : {0, 1})
  {
    for (bool centralFace : {true, false})
    {
      DenoiseMesh cube = NoisyCube(4);
      DenoiseMesh copy = cube;
      // The state works on `copy`, so that `cube` is still the untouched input when the scheme
      // runs on it below. The neighbourhood kind, central face and radius 2.0 must match the
      // settings of that run.
      GuidedFilteringState state(copy, localScheme, centralFace, 2.0);
      state.BeginIteration(copy, 0.75);
      // The state and the scheme are given 0.75 as a relative width. The formula below needs it as
      // a length, which this call derives from the mesh.
      const double sigmaS = MeanAdjacentCentroidDistance(cube, 0.75), sigmaR = 0.4;
      Settings settings;
      settings.normalIterations = 1;
      settings.vertexIterations = 0;
      settings.radius = 2.0;
      settings.centralFace = centralFace;
      const VectorList result = RunScheme(schemes[localScheme], cube, settings);
      for (int i = 0; i < state.NumberOfFaces(); ++i)
      {
        OpenMesh::Vec3d sum(0, 0, 0);
        for (const int *j = state.Neighbourhoods.Begin(i); j != state.Neighbourhoods.End(i); ++j)
        {
          const double spatial = (state.Centroids[i] - state.Centroids[*j]).sqrnorm();
          const double range = (state.Guidance[i] - state.Guidance[*j]).sqrnorm();
          // Spatial Gaussian times the neighbour's area times range Gaussian. The range term
          // compares guidance normals, not the faces' own: for guidance at right angles the
          // squared distance is 2, so the factor is exp(-2 / (2 * 0.16)) = exp(-6.25), about
          // 0.002, and faces across a sharp edge hardly count.
          const double w = std::exp(-spatial / (2 * sigmaS * sigmaS)) * state.Areas[*j] *
            std::exp(-range / (2 * sigmaR * sigmaR));
          sum += w * state.Normals[*j];
        }
        // Only the direction of the sum matters, so dividing by the sum of the weights first would
        // change nothing.
        EXPECT_NEAR((result[i] - sum / sum.norm()).norm(), 0.0, 1e-12) << "face " << i;
      }
    }
  }
}

// The weights of all entries at once (each pair found in both neighbourhoods evaluated once) are the weights of the
// single pairs, bit for bit, for both neighbourhood kinds with and without the central face. A radius neighbourhood
// may hold a pair one-sidedly (growth from j can be cut off by a face outside j's radius); such entries and the
// central face are evaluated on their own.
TEST(NormalFiltering, WeightsOfAllEntriesAreThoseOfTheSinglePairs)
{
  for (int localScheme : {0, 1})
  {
    for (bool centralFace : {true, false})
    {
      DenoiseMesh cube = NoisyCube(6);
      GuidedFilteringState state(cube, localScheme, centralFace, 2.5);
      state.BeginIteration(cube, 0.75);
      state.ComputeWeights(0.4);
      // Checked with ASSERT because the loop below indexes the weights by neighbourhood entry and
      // would read past the end of a shorter array.
      ASSERT_EQ(static_cast<long long>(state.Weights.size()), state.Neighbourhoods.TotalSize());
      int mismatches = 0, oneSided = 0;
      for (int i = 0; i < state.NumberOfFaces(); ++i)
      {
        for (int t = state.Neighbourhoods.Offsets[i]; t < state.Neighbourhoods.Offsets[i + 1]; ++t)
        {
          const int j = state.Neighbourhoods.Items[t];
          // Counts exact inequalities and reports them once per configuration, instead of one
          // failure for each entry.
          mismatches += state.Weights[t] != state.Weight(i, j, 0.4);
          // A negative mirror entry marks a pair that the neighbour's own list does not contain.
          // The central face has no second entry by nature and is left out of the count.
          oneSided += j != i && state.MirrorEntries[t] < 0;
        }
      }
      EXPECT_EQ(mismatches, 0) << "local scheme " << localScheme << ", central face " << centralFace;
      if (localScheme == 1)
      {
        EXPECT_EQ(oneSided, 0); // vertex sharing is symmetric
      }
    }
  }
}

// The weights the schemes take (one exponential of the two kernels' exponents together, four entries at a time)
// are the single pairs' weights up to rounding, for both neighbourhood kinds with and without the central face, and
// with a spatial width so small that most weights vanish.
TEST(NormalFiltering, RowWeightsAreThoseOfTheSinglePairsUpToRounding)
{
  for (int localScheme : {0, 1})
  {
    for (bool centralFace : {true, false})
    {
      for (double sigmaS : {0.75, 0.05})
      {
        DenoiseMesh cube = NoisyCube(6);
        GuidedFilteringState state(cube, localScheme, centralFace, 2.5);
        state.BeginIteration(cube, sigmaS);
        // The range width is handed over here, once per iteration, as RowWeights takes only the
        // face and the output buffer. It needs the quantities that BeginIteration computed just
        // before.
        state.PrepareWeights(0.4);
        // One buffer sized for the largest neighbourhood serves every face; only the first Size(i)
        // values belong to face i.
        std::vector<double> row(static_cast<size_t>(state.LargestNeighbourhood()));
        // The relative rounding of e^-t grows with t (the exponent's own rounding): some units in the last place
        // of 1 + t.
        double worst = 0.0;
        int vanished = 0;
        for (int i = 0; i < state.NumberOfFaces(); ++i)
        {
          state.RowWeights(i, row.data());
          for (int k = 0; k < state.Neighbourhoods.Size(i); ++k)
          {
            const int j = state.Neighbourhoods.Begin(i)[k];
            const double expected = state.Weight(i, j, 0.4);
            vanished += expected < 1e-30;
            // Near the smallest normal double, about 2.2e-308, a relative error loses its meaning,
            // and the logarithm of 0 would be infinite. Such weights are only required to be tiny
            // as well.
            if (expected > 1e-300)
            {
              // A weight is area * e^-t, so t is recovered as -log(weight / area). At t = 100 the
              // limit of 2e-15 below allows a relative error of about 2e-13; at t = 0 it allows
              // 2e-15.
              const double exponent = -std::log(expected / state.Areas[j]);
              worst = std::max(worst, std::fabs(row[k] - expected) / expected / (1.0 + exponent));
            }
            else
            {
              EXPECT_LT(row[k], 1e-290);
            }
          }
        }
        EXPECT_LT(worst, 2e-15) << "local scheme " << localScheme << ", central face " << centralFace << ", sigma_s "
                                << sigmaS;
        // Makes sure that the small width really reaches vanishing weights; otherwise that part of
        // the test would pass without exercising them.
        if (sigmaS < 0.1)
        {
          EXPECT_GT(vanished, 0);
        }
      }
    }
  }
}

// The local scheme is its definition up to rounding: per iteration the guidance of EvaluatePatches, the weights of
// the single pairs (ComputeWeights, with the C library's exponential), the normalised weighted sums and
// UpdateVertexPositions with the input's faces and the holds; with both neighbourhood kinds, holds on and off.
TEST(NormalFiltering, LocalSchemeIsItsDefinitionUpToRounding)
{
  for (int localScheme : {0, 1})
  {
    for (double bound : {0.0, 1.5})
    {
      DenoiseMesh cube = NoisyCube(5);
      DenoisingParameters p;
      p.localScheme = localScheme;
      p.normalIterations = 4;
      p.vertexIterations = 8;
      p.displacementBound = bound;
      // Switches the quadric fit off, so the result is that of the guided filter alone, which the
      // reference reproduces.
      p.quadricFit = 0.0;

      // The definition.
      DenoiseMesh reference = cube;
      GuidedFilteringState state(reference, localScheme, p.centralFace, p.radius);
      // Starts as the input normals and is kept across iterations: a face whose weights sum to
      // zero retains the value of the iteration before.
      VectorList filtered = ComputeFaceNormals(reference);
      // Face vectors and anchor are taken once, before the loop, so that folding and displacement
      // are measured against the input in every iteration and not against the previous iteration's
      // positions.
      const VectorList inputFaces = FaceAreaVectors(reference, state.Topology);
      const VertexAnchor *anchor = state.HoldInput(reference, p.fidelity, p.displacementBound);
      VectorList points = Points(reference);
      for (int iteration = 0; iteration < p.normalIterations; ++iteration)
      {
        // The loop moves only the `points` array, so each iteration derives its areas, centroids
        // and normals from that array rather than from the mesh.
        state.BeginIteration(points, p.sigmaS);
        std::vector<PatchRecord> records = EvaluatePatches(reference, state.Patches, state.Areas, state.Normals);
        // The guidance must be in place before ComputeWeights, whose range term is evaluated on
        // it.
        SelectGuidanceNormals(state.Patches, records, state.Guidance);
        state.ComputeWeights(p.sigmaR);
        for (int i = 0; i < state.NumberOfFaces(); ++i)
        {
          OpenMesh::Vec3d sum(0, 0, 0);
          for (int t = state.Neighbourhoods.Offsets[i]; t < state.Neighbourhoods.Offsets[i + 1]; ++t)
          {
            sum += state.Weights[t] * state.Normals[state.Neighbourhoods.Items[t]];
          }
          if (sum.norm() > 0.0)
          {
            filtered[i] = sum / sum.norm();
          }
        }
        UpdateVertexPositions(points, state.Topology, filtered, p.vertexIterations, &inputFaces, anchor);
      }

      VectorList normals;
      LocalNormalFiltering(cube, normals, p);
      const VectorList result = Points(cube);
      const double edge = MeanEdgeLength(cube);
      EXPECT_LT(LargestDifference(result, points), 1e-11 * edge) << "local scheme " << localScheme << ", bound " << bound;
      EXPECT_LT(LargestDifference(normals, filtered), 1e-11) << "local scheme " << localScheme << ", bound " << bound;
      // Guards against an empty agreement: both sides would also match if neither had moved a
      // vertex. The run must move some vertex by more than a hundredth of an edge from the noisy
      // input.
      EXPECT_GT(LargestDifference(result, Points(NoisyCube(5))), 0.01 * edge);
    }
  }
}

// The system is the minimiser of (1 - l) |B X|^2 + l |X - N|^2: the first term pulls each normal
// to the weighted mean of its neighbours, the second holds it to the current normal N. The scheme
// must give the same solution as this direct assembly.
TEST(NormalFiltering, GlobalSolutionMatchesTheLiteralSparseSystem)
{
  // A = (1 - l) B^T B + l I with B = I - D W assembled from triplets and solved by sparse LU.
  const double lambda = 0.4, sigmaR = 0.4;
  for (int localScheme : {0, 1})
  {
    DenoiseMesh cube = NoisyCube(5);
    DenoiseMesh copy = cube;
    GuidedFilteringState state(copy, localScheme, true, 3.0);
    state.BeginIteration(copy, 0.75);
    const int F = state.NumberOfFaces();
    std::vector<Eigen::Triplet<double>> wList, dList;
    for (int i = 0; i < F; ++i)
    {
      // With the central face included, the sum contains at least the face's own weight, which is
      // its area, so the reciprocal below is finite for faces of positive area.
      double rowSum = 0.0;
      for (const int *j = state.Neighbourhoods.Begin(i); j != state.Neighbourhoods.End(i); ++j)
      {
        const double w = state.Weight(i, *j, sigmaR);
        wList.emplace_back(i, *j, w);
        rowSum += w;
      }
      dList.emplace_back(i, i, 1.0 / rowSum);
    }
    Eigen::SparseMatrix<double> W(F, F), D(F, F), I(F, F);
    W.setFromTriplets(wList.begin(), wList.end());
    D.setFromTriplets(dList.begin(), dList.end());
    I.setIdentity();
    const Eigen::SparseMatrix<double> B = I - D * W;
    const Eigen::SparseMatrix<double> A = (1 - lambda) * Eigen::SparseMatrix<double>(B.transpose() * B) + lambda * I;
    Eigen::MatrixXd R(F, 3);
    for (int i = 0; i < F; ++i)
    {
      // The three coordinates are independent right-hand sides that share one matrix and one
      // factorisation.
      for (int c = 0; c < 3; ++c)
      {
        R(i, c) = lambda * state.Normals[i][c];
      }
    }
    Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> lu;
    lu.analyzePattern(A);
    lu.factorize(A);
    ASSERT_EQ(lu.info(), Eigen::Success);
    const Eigen::MatrixXd X = lu.solve(R);

    for (GlobalSolver solver : {GlobalSolver::Automatic, GlobalSolver::SparseLU})
    {
      DenoiseMesh run = cube;
      Settings settings;
      settings.normalIterations = 1;
      settings.vertexIterations = 0;
      settings.solver = solver;
      const VectorList result = RunScheme(schemes[2 + localScheme], run, settings);
      // The factorisation is exact to rounding. The iterations stop at their tolerance, which bounds the error
      // over all faces by that fraction of the normals' norm: a root mean square of at most the tolerance per face.
      const bool iterative = solver == GlobalSolver::Automatic;
      double squares = 0.0;
      for (int i = 0; i < F; ++i)
      {
        OpenMesh::Vec3d expected(X(i, 0), X(i, 1), X(i, 2));
        // The solution of the linear system is not of unit length, while the scheme returns
        // normals, so the reference is normalised before the comparison.
        expected /= expected.norm();
        const double difference = (result[i] - expected).norm();
        squares += difference * difference;
        // The iteration's tolerance limits the error over all faces together, so a single face may
        // exceed its share; hence the factor 10 here and the plain tolerance for the root mean
        // square below.
        EXPECT_NEAR(difference, 0.0, iterative ? 10.0 * NormalSystem::RelativeTolerance : 1e-9) << "face " << i;
      }
      EXPECT_LE(std::sqrt(squares / F), iterative ? NormalSystem::RelativeTolerance : 1e-9);
    }
  }
}

TEST(NormalFiltering, GlobalSchemeAgreesWithTheLUSolveOverARun)
{
  for (int localScheme : {0, 1})
  {
    for (double smoothness : {0.05, 0.4, 1.0})
    {
      // Both runs start from identical copies. The settings are shared too, so the solver is
      // switched only after the first run. At smoothness 1 the matrix is the identity, and lower
      // values give the neighbour term more weight.
      DenoiseMesh automatic = NoisyCube(6), lu = automatic;
      Settings settings;
      settings.smoothness = smoothness;
      const VectorList a = RunScheme(schemes[2 + localScheme], automatic, settings);
      settings.solver = GlobalSolver::SparseLU;
      const VectorList b = RunScheme(schemes[2 + localScheme], lu, settings);
      // To the iterations' tolerance, over the run's forty solves (the cube's size is 1).
      EXPECT_LT(LargestDifference(a, b), 10.0 * NormalSystem::RelativeTolerance) << "smoothness " << smoothness;
      EXPECT_LT(LargestDifference(Points(automatic), Points(lu)), NormalSystem::RelativeTolerance)
        << "smoothness " << smoothness;
    }
  }
}

TEST(NormalFiltering, SmoothnessOneLeavesTheNormalsAndAMatchingMeshUnchanged)
{
  for (int localScheme : {0, 1})
  {
    DenoiseMesh cube = NoisyCube(4);
    const VectorList before = Points(cube);
    const VectorList inputNormals = ComputeFaceNormals(cube);
    Settings settings;
    settings.smoothness = 1.0;
    settings.normalIterations = 2;
    const VectorList result = RunScheme(schemes[2 + localScheme], cube, settings);
    EXPECT_LT(LargestDifference(result, inputNormals), 1e-12);
    EXPECT_LT(LargestDifference(Points(cube), before), 1e-12);
  }
}

TEST(NormalFiltering, WeightsThatAllUnderflowKeepThePreviousNormals)
{
  // Without the central face and with a vanishing spatial width every weight is 0.
  Settings settings;
  settings.centralFace = false;
  // Any distance between two centroids is huge against this width, so the exponentials underflow
  // to 0. The central face, at distance 0, would keep a positive weight and is therefore excluded.
  // Normalising by a zero sum would give NaN; the previous normal has to stay instead.
  settings.sigmaS = 1e-12;
  settings.normalIterations = 2;
  settings.vertexIterations = 0;
  for (const Scheme &scheme : schemes)
  {
    DenoiseMesh cube = NoisyCube(4);
    const VectorList inputNormals = ComputeFaceNormals(cube);
    const VectorList result = RunScheme(scheme, cube, settings);
    EXPECT_LT(LargestDifference(result, inputNormals), 1e-12) << scheme.name;
  }
}

TEST(NormalFiltering, UnsolvableGlobalSystemIsReportedAndKeepsTheNormals)
{
  struct Case
  {
    double smoothness;
    bool reported;
  };
  // At 0 the matrix is B^T B, which maps equal vectors on all faces to 0 and is thus singular;
  // this must be reported. Values outside 0 to 1 may or may not be solvable, so for them only
  // finite results are required.
  const Case cases[] = {{0.0, true}, {1.5, false}, {-0.5, false}};
  for (const Case &c : cases)
  {
    DenoiseMesh cube = NoisyCube(4);
    const VectorList before = Points(cube);
    const VectorList inputNormals = ComputeFaceNormals(cube);
    Settings settings;
    settings.smoothness = c.smoothness;
    // The report goes to standard output. The capture has to begin before the run and be fetched
    // after it, ahead of any check that might leave the test.
    testing::internal::CaptureStdout();
    const VectorList result = RunScheme(schemes[3], cube, settings);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(AllFinite(result)) << c.smoothness;
    EXPECT_TRUE(AllFinite(Points(cube))) << c.smoothness;
    if (c.reported)
    {
      EXPECT_NE(output.find("could not be solved"), std::string::npos) << output;
      EXPECT_LT(LargestDifference(result, inputNormals), 1e-12);
      EXPECT_LT(LargestDifference(Points(cube), before), 1e-12);
    }
  }
}
