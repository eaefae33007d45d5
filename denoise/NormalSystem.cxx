#include "NormalSystem.h"

#include "DenoiseVectors.h"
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
const double relativeTolerance = NormalSystem::RelativeTolerance;
// About 17 iterations at smoothness 0.4 and 420 at 0.001 on the benchmark meshes.
const int maximumIterations = 5000;

bool IsFinite(const OpenMesh::Vec3d &v)
{
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The solver's vectors hold a face's x, y and z in the first three lanes of a four-lane value (the fourth stays 0),
// so that each product and sum takes the three columns at once with the operations of each column's own.
inline V4 ToV4(const OpenMesh::Vec3d &v)
{
  return V4{v[0], v[1], v[2], 0.0};
}

// out[r] = the sum over the slots s of rows begin .. end - 1 of values[s] x[indices[s]], in slot order.
CASTREL_CLONES void SparseProducts(const int *offsets, const int *indices, const double *values, const V4 *x, V4 *out,
  int begin, int end)
{
  for (int r = begin; r < end; ++r)
  {
    V4 sum = {0.0, 0.0, 0.0, 0.0};
    for (int s = offsets[r]; s < offsets[r + 1]; ++s)
    {
      sum += values[s] * x[indices[s]];
    }
    out[r] = sum;
  }
}

// y[k] = (1 - lambda) (the column products of B^T with t) + lambda x[k] for k = begin .. end - 1; with `dot`, the
// sum of x[k] y[k] over them in face order into *dot.
CASTREL_CLONES void TransposedProducts(const int *offsets, const int *rows, const double *values, const V4 *t,
  const V4 *x, double lambda, V4 *y, int begin, int end, V4 *dot)
{
  V4 total = {0.0, 0.0, 0.0, 0.0};
  for (int k = begin; k < end; ++k)
  {
    V4 sum = {0.0, 0.0, 0.0, 0.0};
    for (int p = offsets[k]; p < offsets[k + 1]; ++p)
    {
      sum += values[p] * t[rows[p]];
    }
    const V4 product = (1.0 - lambda) * sum + lambda * x[k];
    y[k] = product;
    total += x[k] * product;
  }
  if (dot)
  {
    *dot = total;
  }
}

// The sum of a[i] b[i] over i = begin .. end - 1, lane by lane in face order, into *sum.
CASTREL_CLONES void SumOfProducts(const V4 *a, const V4 *b, int begin, int end, V4 *sum)
{
  V4 total = {0.0, 0.0, 0.0, 0.0};
  for (int i = begin; i < end; ++i)
  {
    total += a[i] * b[i];
  }
  *sum = total;
}

// The step of the conjugate gradients for faces begin .. end - 1: x += alpha p, r -= alpha q; the sums of r r and
// of r z with z = r / diagonal, lane by lane in face order.
CASTREL_CLONES void TakeStep(V4 *x, V4 *r, const V4 *p, const V4 *q, const double *inverseDiagonal,
  const V4 *alphas, int begin, int end, V4 *sums)
{
  const V4 alpha = *alphas;
  V4 sumRR = {0.0, 0.0, 0.0, 0.0}, sumRZ = {0.0, 0.0, 0.0, 0.0};
  for (int i = begin; i < end; ++i)
  {
    x[i] += alpha * p[i];
    const V4 residual = r[i] - alpha * q[i];
    const V4 preconditioned = residual * inverseDiagonal[i];
    r[i] = residual;
    sumRR += residual * residual;
    sumRZ += residual * preconditioned;
  }
  sums[0] = sumRR;
  sums[1] = sumRZ;
}

// p = z + beta p with z = r / diagonal in the lanes that `updated` selects, for faces begin .. end - 1.
CASTREL_CLONES void UpdateDirections(V4 *p, const V4 *r, const double *inverseDiagonal, const V4 *betas,
  const V4Integers *selected, int begin, int end)
{
  const V4 beta = *betas;
  const V4Integers updated = *selected;
  for (int i = begin; i < end; ++i)
  {
    const V4 next = r[i] * inverseDiagonal[i] + beta * p[i];
    p[i] = (V4)(((V4Integers)next & updated) | ((V4Integers)p[i] & ~updated));
  }
}
} // namespace

struct NormalSystem::Workspace
{
  std::vector<double> inverseDiagonal;
  V4List rhs, x, r, z, p, q, temporary;
};

// Kept behind a pointer so that A and its factorisations cost nothing until a direct solve or a
// matrix query needs them.
struct NormalSystem::DirectSolvers
{
  Eigen::SparseMatrix<double> A;
  // Reads only the lower triangle, although A stores both halves; LU needs the full matrix.
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> Cholesky;
  Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> LU;
  // The analyses depend only on A's pattern, which is fixed once built, so each is done at the
  // first factorisation and stays valid when the values change.
  bool CholeskyAnalysed = false;
  bool LUAnalysed = false;
};

NormalSystem::NormalSystem(const FaceLists &neighbourhoods, double lambda, GlobalSolver solver)
  : Faces(neighbourhoods.Count())
  , Lambda(lambda)
  , Solver(solver)
  , Neighbourhoods(neighbourhoods)
  , Work(new Workspace)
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

// Defined here, where DirectSolvers is complete, because the unique_ptr must be able to delete it.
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

void NormalSystem::Multiply(const V4List &x, V4List &y, V4List &temporary) const
{
  // y = (1 - lambda) B^T (B x) + lambda x
  ParallelFor(this->Faces, [&](int begin, int end) {
    SparseProducts(this->RowOffsets.data(), this->Columns.data(), this->Values.data(), x.data(), temporary.data(),
      begin, end);
  });
  ParallelFor(this->Faces, [&](int begin, int end) {
    TransposedProducts(this->ColumnOffsets.data(), this->ColumnRows.data(), this->ColumnValues.data(),
      temporary.data(), x.data(), this->Lambda, y.data(), begin, end, nullptr);
  });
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

bool NormalSystem::SolveIteratively(const VectorList &rhs3, VectorList &solution)
{
  // Preconditioned conjugate gradients on the three columns at once (each with its own scalars, in the lanes of
  // the four-lane values), from the current normals as a start; a column whose right-hand side is zero has the
  // solution zero. Every sum over the faces is taken per fixed block in face order, then over the blocks in order.
  const int numberOfFaces = this->Faces;
  const double lambda = this->Lambda;

  // The work vectors, kept from one solve to the next (not cleared: every entry is written before it is read).
  Workspace &work = *this->Work;
  work.inverseDiagonal.resize(numberOfFaces);
  for (V4List *vector : {&work.rhs, &work.x, &work.r, &work.z, &work.p, &work.q, &work.temporary})
  {
    vector->resize(numberOfFaces);
  }
  std::vector<double> &inverseDiagonal = work.inverseDiagonal;
  V4List &rhs = work.rhs, &x = work.x, &r = work.r, &z = work.z, &p = work.p, &q = work.q, &temporary = work.temporary;

  // Diagonal of A as the preconditioner.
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

  // The start: the last solution, when there is one (the system changes little from one normal iteration to the
  // next), otherwise the current normals.
  const bool warm = static_cast<int>(solution.size()) == numberOfFaces;
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
    {
      rhs[i] = ToV4(rhs3[i]);
      x[i] = ToV4(warm && IsFinite(solution[i]) ? solution[i] : rhs3[i] / lambda);
    }
  });
  this->Multiply(x, q, temporary);
  // Lane c of each block's sum: that of column c.
  auto sums = [this](const std::function<void(int, int, V4 *)> &blockSums, int count, V4 *totals) {
    double added[8];
    this->Reduce(
      [&](int begin, int end, double *partial) {
        V4 values[2];
        blockSums(begin, end, values);
        __builtin_memcpy(partial, values, count * sizeof(V4));
      },
      4 * count, added);
    __builtin_memcpy(totals, added, count * sizeof(V4));
  };
  V4 rhsSquares;
  sums(
    [&](int begin, int end, V4 *out) {
      SumOfProducts(rhs.data(), rhs.data(), begin, end, out);
    },
    1, &rhsSquares);
  double rhsNorm[3], rz[3];
  bool active[3];
  for (int c = 0; c < 3; ++c)
  {
    rhsNorm[c] = std::sqrt(rhsSquares[c]);
    active[c] = rhsNorm[c] > 0.0;
  }
  const V4 keep = {active[0] ? 1.0 : 0.0, active[1] ? 1.0 : 0.0, active[2] ? 1.0 : 0.0, 0.0};
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
    {
      for (int c = 0; c < 3; ++c)
      {
        if (keep[c] == 0.0)
        {
          x[i][c] = 0.0;
        }
      }
      r[i] = rhs[i] - q[i];
      z[i] = r[i] * inverseDiagonal[i];
      p[i] = z[i];
    }
  });
  V4 start[2];
  sums(
    [&](int begin, int end, V4 *out) {
      SumOfProducts(r.data(), z.data(), begin, end, out);
      SumOfProducts(r.data(), r.data(), begin, end, out + 1);
    },
    2, start);
  for (int c = 0; c < 3; ++c)
  {
    rz[c] = start[0][c];
    if (active[c] && std::sqrt(start[1][c]) <= relativeTolerance * rhsNorm[c])
    {
      active[c] = false;
    }
  }

  // Per iteration the products with their sum p . q (the column pass per block of the sums), the updates of x and r
  // with r . r and r . z (z = r / diagonal, not stored), and the update of p.
  int iteration = 0;
  for (; iteration < maximumIterations && (active[0] || active[1] || active[2]); ++iteration)
  {
    // q = A p, its column pass taken per block of the sums with p . q.
    ParallelFor(numberOfFaces, [&](int begin, int end) {
      SparseProducts(this->RowOffsets.data(), this->Columns.data(), this->Values.data(), p.data(), temporary.data(),
        begin, end);
    });
    V4 pq;
    sums(
      [&](int begin, int end, V4 *out) {
        TransposedProducts(this->ColumnOffsets.data(), this->ColumnRows.data(), this->ColumnValues.data(),
          temporary.data(), p.data(), lambda, q.data(), begin, end, out);
      },
      1, &pq);
    V4 alpha = {0.0, 0.0, 0.0, 0.0};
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
    V4 both[2];
    sums(
      [&](int begin, int end, V4 *out) {
        TakeStep(x.data(), r.data(), p.data(), q.data(), inverseDiagonal.data(), &alpha, begin, end, out);
      },
      2, both);
    V4 beta = {0.0, 0.0, 0.0, 0.0};
    bool update[3] = {false, false, false};
    for (int c = 0; c < 3; ++c)
    {
      if (!active[c])
      {
        continue;
      }
      if (std::sqrt(both[0][c]) <= relativeTolerance * rhsNorm[c])
      {
        active[c] = false;
        continue;
      }
      beta[c] = both[1][c] / rz[c];
      rz[c] = both[1][c];
      update[c] = true;
    }
    const V4Integers updated = {update[0] ? -1LL : 0LL, update[1] ? -1LL : 0LL, update[2] ? -1LL : 0LL, 0LL};
    ParallelFor(numberOfFaces, [&](int begin, int end) {
      UpdateDirections(p.data(), r.data(), inverseDiagonal.data(), &beta, &updated, begin, end);
    });
  }
  this->LastIterations = iteration;
  if (active[0] || active[1] || active[2])
  {
    return false;
  }
  const int numberOfBlocks = (numberOfFaces + facesPerReductionBlock - 1) / facesPerReductionBlock;
  std::vector<char> finite(numberOfBlocks, 1);
  ParallelFor(
    numberOfBlocks,
    [&](int firstBlock, int endBlock) {
      for (int block = firstBlock; block < endBlock; ++block)
      {
        const int end = std::min(numberOfFaces, (block + 1) * facesPerReductionBlock);
        for (int i = block * facesPerReductionBlock; i < end; ++i)
        {
          finite[block] = finite[block] && IsFinite(OpenMesh::Vec3d(x[i][0], x[i][1], x[i][2]));
        }
      }
    },
    4);
  if (std::find(finite.begin(), finite.end(), 0) != finite.end())
  {
    return false;
  }
  solution.resize(numberOfFaces);
  ParallelFor(numberOfFaces, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
    {
      solution[i] = OpenMesh::Vec3d(x[i][0], x[i][1], x[i][2]);
    }
  });
  return true;
}

// Builds the pattern from B's pattern alone, with zero values; FillMatrix must follow before A is
// used.
void NormalSystem::BuildMatrixPattern()
{
  // Column k of A holds the rows j that share a row r of B with k.
  const int numberOfFaces = this->Faces;
  // Marks hold the last column that took a row. Starting at -1 matches no column, and comparing
  // with k saves clearing the marks between columns.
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
    // Eigen keeps the row indices of a column in ascending order, and the arrays are copied into
    // its storage as they are.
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
    // A dense scratch column for each block of work. It has to be all zero whenever a new k
    // begins.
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
        // The diagonal is in every column's pattern because B always stores its own, so lambda is
        // added exactly once per column.
        values[q] = (1.0 - lambda) * accumulator[j] + (j == k ? lambda : 0.0);
        // Clears just the entries this column touched: its pattern holds exactly the rows the loop
        // above can reach. This avoids wiping the whole vector for each column.
        accumulator[j] = 0.0;
      }
    }
  });
}

// Solves the three columns with one factorisation. The first call creates A and fills it from the
// current B; later calls rely on Assemble having refilled it. The values are factorised anew at
// each call, and solution is written only after the result has proved finite.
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
  // A nearly singular matrix can be factorised without an error and still give infinities or NaN.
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
  ParallelFor(this->Faces, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
    {
      rhs[i] = lambda * normals[i];
    }
  });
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
  // Refills even an existing A, so the copy always matches the current B.
  this->FillMatrix();
  const Eigen::SparseMatrix<double> &A = this->Direct->A;
  columnOffsets.assign(A.outerIndexPtr(), A.outerIndexPtr() + this->Faces + 1);
  rows.assign(A.innerIndexPtr(), A.innerIndexPtr() + A.nonZeros());
  values.assign(A.valuePtr(), A.valuePtr() + A.nonZeros());
}

// Counts stored entries, including those whose value is zero, so the result depends on the
// neighbourhoods and not on the weights.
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
