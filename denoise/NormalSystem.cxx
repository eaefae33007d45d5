#include "NormalSystem.h"

#include "GuidedFilteringState.h"
#include "ParallelFor.h"

#include <Eigen/Dense>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <algorithm>
#include <functional>
#include <cmath>

namespace
{
// Reductions are summed per fixed block of this many faces, then over the blocks in order.
const int facesPerReductionBlock = 4096;
const double relativeTolerance = 1e-12;
// About 17 iterations at smoothness 0.4 and 420 at 0.001 on the benchmark meshes.
const int maximumIterations = 5000;

bool IsFinite(const OpenMesh::Vec3d &v)
{
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
} // namespace

struct NormalSystem::DirectSolvers
{
  Eigen::SparseMatrix<double> A;
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> Cholesky;
  Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> LU;
  bool CholeskyAnalysed = false;
  bool LUAnalysed = false;
};

NormalSystem::NormalSystem(const FaceLists &neighbourhoods, double lambda, GlobalSolver solver)
  : Faces(neighbourhoods.Count())
  , Lambda(lambda)
  , Solver(solver)
  , Neighbourhoods(neighbourhoods)
{
  const int numberOfFaces = this->Faces;

  // Pattern of B by rows: {i} and N(i), sorted, each once.
  this->RowOffsets.assign(static_cast<size_t>(numberOfFaces) + 1, 0);
  this->DiagonalSlot.assign(numberOfFaces, 0);
  this->NeighbourSlot.assign(static_cast<size_t>(neighbourhoods.TotalSize()), 0);
  std::vector<int> row;
  for (int i = 0; i < numberOfFaces; ++i)
  {
    row.assign(neighbourhoods.Begin(i), neighbourhoods.End(i));
    row.push_back(i);
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    const int first = static_cast<int>(this->Columns.size());
    this->Columns.insert(this->Columns.end(), row.begin(), row.end());
    this->RowOffsets[i + 1] = static_cast<int>(this->Columns.size());
    this->DiagonalSlot[i] = first + static_cast<int>(std::lower_bound(row.begin(), row.end(), i) - row.begin());
    for (int t = neighbourhoods.Offsets[i]; t < neighbourhoods.Offsets[i + 1]; ++t)
    {
      const int j = neighbourhoods.Items[t];
      this->NeighbourSlot[t] = first + static_cast<int>(std::lower_bound(row.begin(), row.end(), j) - row.begin());
    }
  }
  this->Values.assign(this->Columns.size(), 0.0);

  // The same entries by columns (rows ascending within a column).
  this->ColumnOffsets.assign(static_cast<size_t>(numberOfFaces) + 1, 0);
  for (int column : this->Columns)
  {
    ++this->ColumnOffsets[column + 1];
  }
  for (int k = 0; k < numberOfFaces; ++k)
  {
    this->ColumnOffsets[k + 1] += this->ColumnOffsets[k];
  }
  this->ColumnRows.assign(this->Columns.size(), 0);
  this->ColumnSlots.assign(this->Columns.size(), 0);
  std::vector<int> fill(this->ColumnOffsets.begin(), this->ColumnOffsets.end() - 1);
  for (int r = 0; r < numberOfFaces; ++r)
  {
    for (int s = this->RowOffsets[r]; s < this->RowOffsets[r + 1]; ++s)
    {
      const int position = fill[this->Columns[s]]++;
      this->ColumnRows[position] = r;
      this->ColumnSlots[position] = s;
    }
  }
}

NormalSystem::~NormalSystem() = default;

void NormalSystem::Assemble(const GuidedFilteringState &state)
{
  const FaceLists &neighbourhoods = this->Neighbourhoods;
  ParallelFor(this->Faces, [&](int begin, int end) {
    std::vector<double> row(static_cast<size_t>(state.LargestNeighbourhood()));
    for (int i = begin; i < end; ++i)
    {
      // Weights of row i and their sum, in list order.
      const int size = neighbourhoods.Size(i);
      state.RowWeights(i, row.data());
      const double *weights = row.data();
      double sum = 0.0;
      for (int t = 0; t < size; ++t)
      {
        sum += weights[t];
      }
      // B row i = e_i - D(i, i) W(i, :), or e_i when the weights give no mean.
      for (int s = this->RowOffsets[i]; s < this->RowOffsets[i + 1]; ++s)
      {
        this->Values[s] = 0.0;
      }
      this->Values[this->DiagonalSlot[i]] = 1.0;
      if (!(sum > 0.0) || !std::isfinite(sum))
      {
        continue;
      }
      const double d = 1.0 / sum;
      const int firstEntry = neighbourhoods.Offsets[i];
      for (int t = 0; t < size; ++t)
      {
        this->Values[this->NeighbourSlot[firstEntry + t]] -= d * weights[t];
      }
    }
  });
  // B's values also in column order, for the products with B^T.
  this->ColumnValues.resize(this->Values.size());
  ParallelFor(this->Faces, [&](int begin, int end) {
    for (int p = this->ColumnOffsets[begin]; p < this->ColumnOffsets[end]; ++p)
    {
      this->ColumnValues[p] = this->Values[this->ColumnSlots[p]];
    }
  });
  if (this->Direct && this->Direct->A.nonZeros() > 0)
  {
    this->FillMatrix();
  }
}

void NormalSystem::Multiply(const VectorList &x, VectorList &y, VectorList &temporary) const
{
  // y = (1 - lambda) B^T (B x) + lambda x
  ParallelFor(this->Faces, [&](int begin, int end) {
    for (int r = begin; r < end; ++r)
    {
      OpenMesh::Vec3d sum(0.0, 0.0, 0.0);
      for (int s = this->RowOffsets[r]; s < this->RowOffsets[r + 1]; ++s)
      {
        sum += this->Values[s] * x[this->Columns[s]];
      }
      temporary[r] = sum;
    }
  });
  const double lambda = this->Lambda;
  ParallelFor(this->Faces, [&](int begin, int end) {
    for (int k = begin; k < end; ++k)
    {
      OpenMesh::Vec3d sum(0.0, 0.0, 0.0);
      for (int p = this->ColumnOffsets[k]; p < this->ColumnOffsets[k + 1]; ++p)
      {
        sum += this->ColumnValues[p] * temporary[this->ColumnRows[p]];
      }
      y[k] = (1.0 - lambda) * sum + lambda * x[k];
    }
  });
}

double NormalSystem::Dot(const VectorList &a, const VectorList &b, int column) const
{
  const int numberOfBlocks = (this->Faces + facesPerReductionBlock - 1) / facesPerReductionBlock;
  std::vector<double> partial(numberOfBlocks, 0.0);
  ParallelFor(
    numberOfBlocks,
    [&](int firstBlock, int endBlock) {
      for (int block = firstBlock; block < endBlock; ++block)
      {
        const int end = std::min(this->Faces, (block + 1) * facesPerReductionBlock);
        double sum = 0.0;
        for (int i = block * facesPerReductionBlock; i < end; ++i)
        {
          sum += a[i][column] * b[i][column];
        }
        partial[block] = sum;
      }
    },
    4);
  double total = 0.0;
  for (double value : partial)
  {
    total += value;
  }
  return total;
}

void NormalSystem::Reduce(const std::function<void(int, int, double *)> &blockSums, int sums, double *totals) const
{
  // Each fixed block of faces gives its `sums` partial sums, each summed in face order; the totals are summed over
  // the blocks in order, so that they are Dot's numbers whatever the thread count.
  const int numberOfBlocks = (this->Faces + facesPerReductionBlock - 1) / facesPerReductionBlock;
  std::vector<double> partial(static_cast<size_t>(numberOfBlocks) * sums, 0.0);
  ParallelFor(
    numberOfBlocks,
    [&](int firstBlock, int endBlock) {
      for (int block = firstBlock; block < endBlock; ++block)
      {
        blockSums(block * facesPerReductionBlock, std::min(this->Faces, (block + 1) * facesPerReductionBlock),
          partial.data() + static_cast<size_t>(block) * sums);
      }
    },
    4);
  for (int k = 0; k < sums; ++k)
  {
    totals[k] = 0.0;
  }
  for (int block = 0; block < numberOfBlocks; ++block)
  {
    for (int k = 0; k < sums; ++k)
    {
      totals[k] += partial[static_cast<size_t>(block) * sums + k];
    }
  }
}

bool NormalSystem::SolveIteratively(const VectorList &rhs, VectorList &solution)
{
  // Preconditioned conjugate gradients on the three columns at once (each with its own scalars), from
  // the current normals as a start; a column whose right-hand side is zero has the solution zero.
  const int numberOfFaces = this->Faces;
  const double lambda = this->Lambda;

  // Diagonal of A as the preconditioner.
  std::vector<double> inverseDiagonal(numberOfFaces);
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int k = begin; k < end; ++k)
    {
      double sum = 0.0;
      for (int p = this->ColumnOffsets[k]; p < this->ColumnOffsets[k + 1]; ++p)
      {
        const double b = this->ColumnValues[p];
        sum += b * b;
      }
      inverseDiagonal[k] = 1.0 / ((1.0 - lambda) * sum + lambda);
    }
  });

  VectorList x(numberOfFaces), r(numberOfFaces), z(numberOfFaces), p(numberOfFaces), q(numberOfFaces),
    temporary(numberOfFaces);
  // The start: the last solution, when there is one (the system changes little from one normal iteration to the
  // next), otherwise the current normals.
  const bool warm = static_cast<int>(solution.size()) == numberOfFaces;
  for (int i = 0; i < numberOfFaces; ++i)
  {
    x[i] = warm && IsFinite(solution[i]) ? solution[i] : rhs[i] / lambda;
  }
  this->Multiply(x, q, temporary);
  double rhsNorm[3], rz[3];
  bool active[3];
  for (int c = 0; c < 3; ++c)
  {
    rhsNorm[c] = std::sqrt(this->Dot(rhs, rhs, c));
    active[c] = rhsNorm[c] > 0.0;
  }
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
    {
      for (int c = 0; c < 3; ++c)
      {
        if (!active[c])
        {
          x[i][c] = 0.0;
        }
      }
      r[i] = rhs[i] - q[i];
      z[i] = r[i] * inverseDiagonal[i];
      p[i] = z[i];
    }
  });
  for (int c = 0; c < 3; ++c)
  {
    rz[c] = this->Dot(r, z, c);
    if (active[c] && std::sqrt(this->Dot(r, r, c)) <= relativeTolerance * rhsNorm[c])
    {
      active[c] = false;
    }
  }

  // Per iteration two passes with their sums (p . q; then the updates of x, r, z with r . r and r . z), and the
  // update of p: the numbers of the plain loop with one Dot per sum.
  int iteration = 0;
  for (; iteration < maximumIterations && (active[0] || active[1] || active[2]); ++iteration)
  {
    this->Multiply(p, q, temporary);
    double pq[3];
    this->Reduce(
      [&](int begin, int end, double *sums) {
        for (int c = 0; c < 3; ++c)
        {
          double sum = 0.0;
          for (int i = begin; i < end; ++i)
          {
            sum += p[i][c] * q[i][c];
          }
          sums[c] = sum;
        }
      },
      3, pq);
    double alpha[3] = {0.0, 0.0, 0.0};
    for (int c = 0; c < 3; ++c)
    {
      if (active[c])
      {
        if (!(pq[c] > 0.0) || !std::isfinite(pq[c]))
        {
          return false; // not positive definite in practice
        }
        alpha[c] = rz[c] / pq[c];
      }
    }
    double rr[3], rzNew[3];
    double both[6];
    this->Reduce(
      [&](int begin, int end, double *sums) {
        for (int i = begin; i < end; ++i)
        {
          for (int c = 0; c < 3; ++c)
          {
            x[i][c] += alpha[c] * p[i][c];
            r[i][c] -= alpha[c] * q[i][c];
          }
          z[i] = r[i] * inverseDiagonal[i];
        }
        for (int c = 0; c < 3; ++c)
        {
          double sumRR = 0.0, sumRZ = 0.0;
          for (int i = begin; i < end; ++i)
          {
            sumRR += r[i][c] * r[i][c];
            sumRZ += r[i][c] * z[i][c];
          }
          sums[c] = sumRR;
          sums[3 + c] = sumRZ;
        }
      },
      6, both);
    for (int c = 0; c < 3; ++c)
    {
      rr[c] = both[c];
      rzNew[c] = both[3 + c];
    }
    double beta[3] = {0.0, 0.0, 0.0};
    for (int c = 0; c < 3; ++c)
    {
      if (!active[c])
      {
        continue;
      }
      if (std::sqrt(rr[c]) <= relativeTolerance * rhsNorm[c])
      {
        active[c] = false;
        continue;
      }
      beta[c] = rzNew[c] / rz[c];
      rz[c] = rzNew[c];
    }
    ParallelFor(numberOfFaces, [&](int begin, int end) {
      for (int i = begin; i < end; ++i)
      {
        for (int c = 0; c < 3; ++c)
        {
          if (active[c])
          {
            p[i][c] = z[i][c] + beta[c] * p[i][c];
          }
        }
      }
    });
  }
  this->LastIterations = iteration;
  if (active[0] || active[1] || active[2])
  {
    return false;
  }
  for (int i = 0; i < numberOfFaces; ++i)
  {
    if (!IsFinite(x[i]))
    {
      return false;
    }
  }
  solution.swap(x);
  return true;
}

void NormalSystem::BuildMatrixPattern()
{
  // Column k of A holds the rows j that share a row r of B with k.
  const int numberOfFaces = this->Faces;
  auto marker = [numberOfFaces]() { return std::vector<int>(numberOfFaces, -1); };
  FaceLists pattern = BuildFaceListsInBlocks(numberOfFaces, marker, [this](int k, std::vector<int> &rows, std::vector<int> &mark) {
    for (int p = this->ColumnOffsets[k]; p < this->ColumnOffsets[k + 1]; ++p)
    {
      const int r = this->ColumnRows[p];
      for (int s = this->RowOffsets[r]; s < this->RowOffsets[r + 1]; ++s)
      {
        const int j = this->Columns[s];
        if (mark[j] != k)
        {
          mark[j] = k;
          rows.push_back(j);
        }
      }
    }
    std::sort(rows.begin(), rows.end());
  });

  Eigen::SparseMatrix<double> &A = this->Direct->A;
  A.resize(numberOfFaces, numberOfFaces);
  A.resizeNonZeros(static_cast<Eigen::Index>(pattern.Items.size()));
  std::copy(pattern.Offsets.begin(), pattern.Offsets.end(), A.outerIndexPtr());
  std::copy(pattern.Items.begin(), pattern.Items.end(), A.innerIndexPtr());
  std::fill(A.valuePtr(), A.valuePtr() + A.nonZeros(), 0.0);
}

void NormalSystem::FillMatrix()
{
  // A(:, k) = (1 - lambda) sum over rows r of B with B(r, k) of B(r, k) B(r, :)^T, plus lambda e_k.
  Eigen::SparseMatrix<double> &A = this->Direct->A;
  const int *outer = A.outerIndexPtr();
  const int *inner = A.innerIndexPtr();
  double *values = A.valuePtr();
  const double lambda = this->Lambda;
  const int numberOfFaces = this->Faces;
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    std::vector<double> accumulator(numberOfFaces, 0.0);
    for (int k = begin; k < end; ++k)
    {
      for (int p = this->ColumnOffsets[k]; p < this->ColumnOffsets[k + 1]; ++p)
      {
        const int r = this->ColumnRows[p];
        const double b = this->Values[this->ColumnSlots[p]];
        for (int s = this->RowOffsets[r]; s < this->RowOffsets[r + 1]; ++s)
        {
          accumulator[this->Columns[s]] += b * this->Values[s];
        }
      }
      for (int q = outer[k]; q < outer[k + 1]; ++q)
      {
        const int j = inner[q];
        values[q] = (1.0 - lambda) * accumulator[j] + (j == k ? lambda : 0.0);
        accumulator[j] = 0.0;
      }
    }
  });
}

bool NormalSystem::SolveDirectly(const VectorList &rhs, VectorList &solution, bool useLU)
{
  if (!this->Direct)
  {
    this->Direct.reset(new DirectSolvers);
    this->BuildMatrixPattern();
    this->FillMatrix();
  }
  DirectSolvers &direct = *this->Direct;
  const int numberOfFaces = this->Faces;
  Eigen::MatrixXd right(numberOfFaces, 3);
  for (int i = 0; i < numberOfFaces; ++i)
  {
    right(i, 0) = rhs[i][0];
    right(i, 1) = rhs[i][1];
    right(i, 2) = rhs[i][2];
  }
  Eigen::MatrixXd x;
  if (useLU)
  {
    if (!direct.LUAnalysed)
    {
      direct.LU.analyzePattern(direct.A);
      direct.LUAnalysed = true;
    }
    direct.LU.factorize(direct.A);
    if (direct.LU.info() != Eigen::Success)
    {
      return false;
    }
    x = direct.LU.solve(right);
    if (direct.LU.info() != Eigen::Success)
    {
      return false;
    }
  }
  else
  {
    if (!direct.CholeskyAnalysed)
    {
      direct.Cholesky.analyzePattern(direct.A);
      direct.CholeskyAnalysed = true;
    }
    direct.Cholesky.factorize(direct.A);
    if (direct.Cholesky.info() != Eigen::Success)
    {
      return false;
    }
    x = direct.Cholesky.solve(right);
    if (direct.Cholesky.info() != Eigen::Success)
    {
      return false;
    }
  }
  if (!x.allFinite())
  {
    return false;
  }
  solution.resize(numberOfFaces);
  for (int i = 0; i < numberOfFaces; ++i)
  {
    solution[i] = OpenMesh::Vec3d(x(i, 0), x(i, 1), x(i, 2));
  }
  return true;
}

bool NormalSystem::Solve(const VectorList &normals, VectorList &solution)
{
  const double lambda = this->Lambda;
  if (lambda == 0.0 || !std::isfinite(lambda))
  {
    return false; // A = B^T B is singular and the right-hand side is zero
  }
  VectorList rhs(this->Faces);
  for (int i = 0; i < this->Faces; ++i)
  {
    rhs[i] = lambda * normals[i];
  }
  const bool positiveDefinite = lambda > 0.0 && lambda <= 1.0;
  if (this->Solver == GlobalSolver::SparseLU || !positiveDefinite)
  {
    return this->SolveDirectly(rhs, solution, true);
  }
  if (this->Solver == GlobalSolver::Cholesky)
  {
    return this->SolveDirectly(rhs, solution, false);
  }
  if (this->SolveIteratively(rhs, solution))
  {
    return true;
  }
  return this->SolveDirectly(rhs, solution, false);
}

void NormalSystem::CopyMatrix(std::vector<int> &columnOffsets, std::vector<int> &rows, std::vector<double> &values)
{
  if (!this->Direct)
  {
    this->Direct.reset(new DirectSolvers);
    this->BuildMatrixPattern();
  }
  this->FillMatrix();
  const Eigen::SparseMatrix<double> &A = this->Direct->A;
  columnOffsets.assign(A.outerIndexPtr(), A.outerIndexPtr() + this->Faces + 1);
  rows.assign(A.innerIndexPtr(), A.innerIndexPtr() + A.nonZeros());
  values.assign(A.valuePtr(), A.valuePtr() + A.nonZeros());
}

long long NormalSystem::MatrixNonZeros()
{
  if (!this->Direct)
  {
    this->Direct.reset(new DirectSolvers);
    this->BuildMatrixPattern();
    this->FillMatrix();
  }
  return this->Direct->A.nonZeros();
}
