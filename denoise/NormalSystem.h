#pragma once

// The sparse linear system of the global scheme for one run:
//   A X = R,  A = (1 - lambda) B^T B + lambda I,  B = I - D W,  R = lambda n,
// with W the filter weights (row i holds w(i, j) for j in N(i)), D = diag(1 / row sums) and n the
// current unit normals (F x 3, solved for x, y and z together). The neighbourhoods are fixed for the
// run, so the patterns of B and A are built once; every iteration only refills values.
//
// Solvers:
//  - 0 < lambda <= 1: A is symmetric positive definite. It is solved without forming A, by conjugate
//    gradients with a diagonal preconditioner (products with B and B^T), to a relative residual of
//    1e-12 per column, starting from the solution passed in when it has a row per face (the schemes pass the
//    last iteration's; the system changes little from one iteration to the next), otherwise from the normals. Should that not converge, a sparse Cholesky (LDL^T) factorisation of A is used,
//    its ordering and symbolic analysis done once per run.
//  - any other lambda, or when asked for: sparse LU with COLAMD ordering, ordering and symbolic
//    analysis once per run.
// The Cholesky and SparseLU choices force a direct solver (for comparisons and checks); A is then
// assembled on its fixed pattern.
// A row whose weights sum to 0 or to a non-finite value (empty neighbourhood, every weight underflowed)
// becomes the identity row of B. All loops run on the denoising threads with fixed blocks and
// fixed-order reductions, so the solution does not depend on the thread count.

#include "DenoiseMesh.h"
#include "DenoiseVectors.h"
#include "FaceLists.h"

#include <functional>
#include <memory>
#include <vector>

class GuidedFilteringState;

enum class GlobalSolver
{
  Automatic, // conjugate gradients / Cholesky where A is positive definite, LU otherwise
  Cholesky,  // sparse Cholesky where A is positive definite, LU otherwise (for comparisons)
  SparseLU   // sparse LU with COLAMD ordering in every case
};

class NormalSystem
{
public:
  NormalSystem(const FaceLists &neighbourhoods, double lambda, GlobalSolver solver);
  ~NormalSystem();

  // The conjugate gradients stop when each column's residual is at most this fraction of its right-hand side. With
  // A = (1 - lambda) B'B + lambda I, whose smallest eigenvalue is at least lambda, and the right-hand side lambda
  // times the current normals, the solution's error is then at most this fraction of the normals' norm (over all
  // faces), whatever the smoothness. Over a whole run of the global scheme on a 400,000-face surface that moves the
  // vertices by some four millionths of an edge length on average from where solves to 1e-12 put them, about the
  // resolution of a binary STL's single-precision coordinates. From the last solution as a start the residual falls
  // about fourfold per iteration: some 5 iterations per solve at smoothness 0.4, against 15 for 1e-12.
  static constexpr double RelativeTolerance = 1e-6;

  NormalSystem(const NormalSystem &) = delete;
  NormalSystem &operator=(const NormalSystem &) = delete;

  // Refills B from the current weights of the state (GuidedFilteringState::RowWeights, after PrepareWeights).
  void Assemble(const GuidedFilteringState &state);

  // Solves A X = lambda n for the current normals n (the iterative solver starting from `solution`, see above).
  // Returns false when the system could not be solved (singular or failed factorisation, or a solution that is
  // not finite); solution is then unchanged.
  bool Solve(const VectorList &normals, VectorList &solution);

  // The current A as a sparse matrix (column-major, full symmetric pattern), for checks.
  void CopyMatrix(std::vector<int> &columnOffsets, std::vector<int> &rows, std::vector<double> &values);

  int NumberOfFaces() const { return this->Faces; }
  long long MatrixNonZeros(); // entries of A (builds A's pattern if needed)
  int LastIterationCount() const { return this->LastIterations; }

private:
  void Multiply(const V4List &x, V4List &y, V4List &temporary) const;
  bool SolveIteratively(const VectorList &rhs, VectorList &solution);
  void BuildMatrixPattern();
  void FillMatrix();
  bool SolveDirectly(const VectorList &rhs, VectorList &solution, bool useLU);
  void Reduce(const std::function<void(int, int, double *)> &blockSums, int sums, double *totals) const;

  int Faces = 0;
  double Lambda = 0.0;
  GlobalSolver Solver = GlobalSolver::Automatic;

  // B by rows: columns sorted, the diagonal always present.
  std::vector<int> RowOffsets;
  std::vector<int> Columns;
  std::vector<double> Values;
  std::vector<int> DiagonalSlot;       // slot of B(i, i) in row i
  std::vector<int> NeighbourSlot;      // for every entry of N(i) (flat), its slot in row i
  // B by columns: for column k, the rows r with B(r, k) present and their slots in Values.
  std::vector<int> ColumnOffsets;
  std::vector<int> ColumnRows;
  std::vector<int> ColumnSlots;
  std::vector<double> ColumnValues; // Values[ColumnSlots[p]], refilled with them
  const FaceLists &Neighbourhoods;

  // A, built only for the direct solvers.
  std::vector<int> MatrixColumnOffsets;
  std::vector<int> MatrixRows;
  std::vector<double> MatrixValues;

  struct DirectSolvers;
  std::unique_ptr<DirectSolvers> Direct;
  struct Workspace; // the conjugate gradients' vectors
  std::unique_ptr<Workspace> Work;
  int LastIterations = 0;
};
