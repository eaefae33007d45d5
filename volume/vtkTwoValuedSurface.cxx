#include "vtkTwoValuedSurface.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <vtkCellArray.h>
#include <vtkContourFilter.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkMarchingCubesTriangleCases.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>

vtkStandardNewMacro(vtkTwoValuedSurface);

namespace
{
// The twelve edges of a cell in marching cubes' numbering (that of vtkMarchingCubesTriangleCases): the axis the
// edge runs along and the offset of its lower end from the cell's first corner.
struct CellEdge
{
  int axis, di, dj, dk;
};
const CellEdge Edges[12] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 0, 1},
                            {0, 0, 1, 1}, {1, 0, 0, 1}, {2, 0, 0, 0}, {2, 1, 0, 0}, {2, 0, 1, 0}, {2, 1, 1, 0}};

// One slice of the grid: which nodes lie inside (hold a value at or above the level), and the local number of the
// surface point on each of its edges (x and y edges in the slice, z edges to the next slice).
struct SliceEdges
{
  std::vector<std::uint8_t> inside;
  std::vector<std::uint8_t> row;  // per row: 0 all outside, 1 all inside, 2 both (a row of one kind has no x edge)
  std::vector<std::int32_t> point[3];
};

// Eight bits to eight bytes of 0 or 1, the first bit in the first byte.
const std::array<std::uint64_t, 256> &Spreads()
{
  static const std::array<std::uint64_t, 256> table = [] {
    std::array<std::uint64_t, 256> spreads{};
    for (int byte = 0; byte < 256; ++byte)
    {
      std::uint64_t spread = 0;
      for (int b = 0; b < 8; ++b)
      {
        const std::uint8_t bit = (byte >> b) & 1;
        std::uint64_t lane = 0;
        std::memcpy(&lane, &bit, 1);  // the byte at the lowest address, whatever the byte order
        spread |= lane << (8 * b);
      }
      spreads[static_cast<size_t>(byte)] = spread;
    }
    return spreads;
  }();
  return table;
}

// Eight flags (bytes) as one word.
inline std::uint64_t Load8(const std::uint8_t *p)
{
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Eight flags (bytes of 0 or 1) as eight bits, the first flag in the lowest: one multiplication gathers the
// bytes' low bits into the top byte (flag i's bit lands at 56 + i, every other product elsewhere, without carries).
inline std::uint64_t Pack8(const std::uint8_t *p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return (Load8(p) * 0x0102040810204080ull) >> 56;
#else
  std::uint64_t bits = 0;
  for (int b = 0; b < 8; ++b)
    bits |= static_cast<std::uint64_t>(p[b]) << b;
  return bits;
#endif
}

template <typename T>
class Extractor
{
public:
  // With grey, the volume may hold any values (a and b are not used): a node lies inside when its value is above
  // the level, and each crossing is interpolated from the values at its edge's ends.
  Extractor(vtkImageData *image, const T *values, double level, double a, double b, bool grey)
    : values(values), grey(grey), level(level), a(a), b(b)
  {
    image->GetDimensions(this->dims);
    int extent[6];
    image->GetExtent(extent);
    double origin[3], spacing[3];
    image->GetOrigin(origin);
    image->GetSpacing(spacing);
    for (int axis = 0; axis < 3; ++axis)
    {
      this->spacing[axis] = spacing[axis];
      this->grid[axis].resize(static_cast<size_t>(std::max(this->dims[axis], 0)));
      for (int i = 0; i < this->dims[axis]; ++i)
        this->grid[axis][static_cast<size_t>(i)] = origin[axis] + (extent[2 * axis] + i) * spacing[axis];
    }
    // An edge from a node holding `a` to one holding `b` is crossed at the fraction tFromA of its length from its
    // lower end, and one from `b` to `a` at tFromB (the contour filter's interpolation, from the lower end).
    this->tFromA = (level - a) / (b - a);
    this->tFromB = (level - b) / (a - b);
    const vtkMarchingCubesTriangleCases *cases = vtkMarchingCubesTriangleCases::GetCases();
    for (int index = 0; index < 256; ++index)
      for (const int *edge = cases[index].edges; *edge >= 0; edge += 3)
        ++this->trianglesOfCase[index];
  }

  // Counts points and triangles per slice and checks that every value is one of the two (grey: that no value
  // lies at the level); false when one does not.
  bool Count()
  {
    const T *values = this->values;
    const int nz = this->dims[2];
    this->pointCount.assign(static_cast<size_t>(nz), 0);
    this->triangleCount.assign(static_cast<size_t>(nz), 0);
    const size_t n = static_cast<size_t>(this->dims[0]) * static_cast<size_t>(this->dims[1]);
    this->wordsPerSlice = (n + 63) / 64;
    this->bits.resize(this->wordsPerSlice * static_cast<size_t>(nz));
    this->rows.resize(static_cast<size_t>(this->dims[1]) * static_cast<size_t>(nz));
    std::atomic<bool> foreign(false);
    vtkSMPThreadLocal<std::array<SliceEdges, 3>> buffers;
    vtkSMPTools::For(0, nz, this->Grain(), [&](vtkIdType first, vtkIdType last) {
      SliceEdges &here = buffers.Local()[0], &next = buffers.Local()[1];
      if (foreign)
        return;
      if (!this->Classify(values, static_cast<int>(first), here))
        foreign = true;
      for (vtkIdType k = first; k < last && !foreign; ++k)
      {
        const bool top = k + 1 >= nz;
        if (!top && !this->Classify(values, static_cast<int>(k) + 1, next))
          foreign = true;
        this->Store(static_cast<int>(k), here);
        long long points = 0, triangles = 0;
        this->ForCrossings(here, top ? nullptr : &next, [&](int, size_t) { ++points; });
        if (!top)
          this->ForCases(here, next, [&](int, int, int index) { triangles += this->trianglesOfCase[index]; });
        this->pointCount[static_cast<size_t>(k)] = points;
        this->triangleCount[static_cast<size_t>(k)] = triangles;
        std::swap(here, next);
      }
    });
    return !foreign;
  }

  // Draws the surface counted by Count, from the inside flags it kept.
  vtkSmartPointer<vtkPolyData> Generate()
  {
    const int nz = this->dims[2];
    std::vector<long long> pointStart(static_cast<size_t>(nz) + 1, 0), triangleStart(static_cast<size_t>(nz) + 1, 0);
    for (size_t k = 0; k < static_cast<size_t>(nz); ++k)
    {
      pointStart[k + 1] = pointStart[k] + this->pointCount[k];
      triangleStart[k + 1] = triangleStart[k] + this->triangleCount[k];
    }
    const long long points = pointStart.back(), triangles = triangleStart.back();

    auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
    coordinates->SetNumberOfComponents(3);
    coordinates->SetNumberOfTuples(points);
    auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
    connectivity->SetNumberOfValues(3 * triangles);
    auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
    offsets->SetNumberOfValues(triangles + 1);
    float *xyz = coordinates->GetPointer(0);
    vtkIdType *ids = connectivity->GetPointer(0);
    vtkIdType *starts = offsets->GetPointer(0);

    const vtkMarchingCubesTriangleCases *cases = vtkMarchingCubesTriangleCases::GetCases();
    const int nx = this->dims[0];
    // Each thread's slice buffers are set up once and reused by every slab it takes.
    vtkSMPThreadLocal<std::array<SliceEdges, 3>> buffers;
    vtkSMPTools::For(0, nz, this->Grain(), [&](vtkIdType first, vtkIdType last) {
      // Three slices at a time: the cells between k and k + 1 need the numbers of both slices' points, and the
      // numbers of slice k + 1 (its z edges) need slice k + 2.
      std::array<SliceEdges, 3> &local = buffers.Local();
      SliceEdges &here = local[0], &next = local[1], &after = local[2];
      const int k0 = static_cast<int>(first);
      this->Unpack(k0, here);
      if (k0 + 1 < nz)
        this->Unpack(k0 + 1, next);
      this->Number(here, k0 + 1 < nz ? &next : nullptr, k0, pointStart[static_cast<size_t>(k0)], xyz);
      for (int k = k0; k < static_cast<int>(last) && k + 1 < nz; ++k)
      {
        if (k + 2 < nz)
          this->Unpack(k + 2, after);
        // Slice k + 1's points are written by the slab that holds it; a slab only numbers the first one above it.
        this->Number(next, k + 2 < nz ? &after : nullptr, k + 1, pointStart[static_cast<size_t>(k) + 1],
                     k + 1 < static_cast<int>(last) ? xyz : nullptr);
        const long long base[2] = {pointStart[static_cast<size_t>(k)], pointStart[static_cast<size_t>(k) + 1]};
        const SliceEdges *slices[2] = {&here, &next};
        vtkIdType *out = ids + 3 * triangleStart[static_cast<size_t>(k)];
        // Per row of cells, where each of the twelve edges finds its point numbers.
        const std::int32_t *edgeRow[12] = {};
        long long edgeBase[12] = {};
        int row = -1;
        this->ForCases(here, next, [&](int i, int j, int index) {
          if (j != row)
          {
            row = j;
            for (int e = 0; e < 12; ++e)
            {
              const CellEdge &edge = Edges[e];
              edgeRow[e] = slices[edge.dk]->point[edge.axis].data() + static_cast<size_t>(j + edge.dj) * nx + edge.di;
              edgeBase[e] = base[edge.dk];
            }
          }
          for (const int *edge = cases[index].edges; *edge >= 0; ++edge)
            *out++ = edgeBase[*edge] + edgeRow[*edge][i];
        });
        std::swap(here, next);
        std::swap(next, after);
      }
    });
    vtkSMPTools::For(0, triangles + 1, [starts](vtkIdType first, vtkIdType last) {
      for (vtkIdType t = first; t < last; ++t)
        starts[t] = 3 * t;
    });

    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity);
    auto pointSet = vtkSmartPointer<vtkPoints>::New();
    pointSet->SetData(coordinates);
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    surface->SetPoints(pointSet);
    surface->SetPolys(polys);
    return surface;
  }

private:
  // Slabs of several slices: each slab reads one or two slices beyond its own and sets up its buffers once.
  vtkIdType Grain() const
  {
    const int threads = std::max(1, vtkSMPTools::GetEstimatedNumberOfThreads());
    return std::max<vtkIdType>(4, this->dims[2] / (8 * threads));
  }

  // Flags the nodes of slice k that lie inside; false when a value is neither of the two (grey: lies at the
  // level, where the contour filter puts a point on the node itself).
  bool Classify(const T *values, int k, SliceEdges &slice) const
  {
    if (this->grey)
    {
      const double level = this->level;
      return this->FlagNodes(values, k, slice, [level](T v, unsigned &foreign) {
        const double value = static_cast<double>(v);
        foreign |= static_cast<unsigned>(value == level);
        return static_cast<std::uint8_t>(value > level);
      });
    }
    const T a = static_cast<T>(this->a), b = static_cast<T>(this->b);
    const T insideValue = this->a >= this->level ? a : b;
    return this->FlagNodes(values, k, slice, [a, b, insideValue](T value, unsigned &foreign) {
      foreign |= static_cast<unsigned>((value != a) & (value != b));
      return static_cast<std::uint8_t>(value == insideValue);
    });
  }

  // Slice k's inside flags and rows' kinds from flag(value, foreign), which says whether a value lies inside and
  // sets foreign for one the extractor does not take; false when any did.
  template <typename Flag>
  bool FlagNodes(const T *values, int k, SliceEdges &slice, Flag flag) const
  {
    const size_t nx = static_cast<size_t>(this->dims[0]), ny = static_cast<size_t>(this->dims[1]), n = nx * ny;
    slice.inside.resize(n);
    slice.row.resize(ny);
    unsigned foreign = 0;
    for (size_t j = 0; j < ny; ++j)
    {
      const T *v = values + static_cast<size_t>(k) * n + j * nx;
      std::uint8_t *in = slice.inside.data() + j * nx;
      unsigned count = 0;
      // Branch-free, so that the compiler can use vector instructions.
      for (size_t i = 0; i < nx; ++i)
      {
        const std::uint8_t inside = flag(v[i], foreign);
        in[i] = inside;
        count += inside;
      }
      slice.row[j] = count == 0 ? 0 : count == nx ? 1 : 2;
    }
    return foreign == 0;
  }

  // Calls visit(axis, node) for every edge of the slice that the surface crosses, in the order of the slice's
  // points, which is the contour filter's: node by node along each row, and at each node its x edge, its y edge
  // (to the next row) and its z edge (to the next slice, when there is one). Rows whose nodes and neighbours all
  // lie on one side are skipped whole.
  template <typename Visit>
  void ForCrossings(const SliceEdges &here, const SliceEdges *next, Visit &&visit) const
  {
    const size_t nx = static_cast<size_t>(this->dims[0]), ny = static_cast<size_t>(this->dims[1]);
    const std::uint8_t *in = here.inside.data();
    for (size_t j = 0; j < ny; ++j)
    {
      const std::uint8_t *row = in + j * nx;
      const std::uint8_t kind = here.row[j];
      const bool xEdges = kind == 2;
      const bool yEdges = j + 1 < ny && (kind == 2 || here.row[j + 1] != kind);
      const bool zEdges = next && (kind == 2 || next->row[j] != kind);
      if (!xEdges && !yEdges && !zEdges)
        continue;
      const std::uint8_t *below = row + nx;  // the next row (read only when yEdges)
      const std::uint8_t *above = next ? next->inside.data() + j * nx : nullptr;
      const size_t node0 = j * nx;
      auto node = [&](size_t i) {
        const std::uint8_t v = row[i];
        if (xEdges && i + 1 < nx && v != row[i + 1])
          visit(0, node0 + i);
        if (yEdges && v != below[i])
          visit(1, node0 + i);
        if (zEdges && v != above[i])
          visit(2, node0 + i);
      };
      // Eight nodes at a time where none of their edges is crossed (most of a row that crosses the surface).
      size_t i = 0;
      for (; i + 8 < nx; i += 8)
      {
        const std::uint64_t v = Load8(row + i);
        std::uint64_t differs = 0;
        if (xEdges)
          differs |= v ^ Load8(row + i + 1);
        if (yEdges)
          differs |= v ^ Load8(below + i);
        if (zEdges)
          differs |= v ^ Load8(above + i);
        if (differs != 0)
          for (size_t t = i; t < i + 8; ++t)
            node(t);
      }
      for (; i < nx; ++i)
        node(i);
    }
  }

  // Numbers the slice's points from 0 in the order of ForCrossings (`next`: the slice above, if any) and, when
  // xyz is given, writes them at start + number.
  void Number(SliceEdges &slice, const SliceEdges *next, int k, long long start, float *xyz) const
  {
    const size_t nx = static_cast<size_t>(this->dims[0]), n = nx * static_cast<size_t>(this->dims[1]);
    for (auto &p : slice.point)
      p.resize(n);
    const std::uint8_t aInside = this->a >= this->level;
    std::int32_t number = 0;
    const double z = this->grid[2][static_cast<size_t>(k)];
    this->ForCrossings(slice, next, [&](int axis, size_t node) {
      slice.point[axis][node] = number;
      if (xyz)
      {
        const size_t i = node % nx, j = node / nx;
        double p[3] = {this->grid[0][i], this->grid[1][j], z};
        double t;
        if (this->grey)
        {
          // The contour filter's interpolation from the edge's lower end.
          const T *lower = this->values + static_cast<size_t>(k) * n + node;
          const double v0 = static_cast<double>(lower[0]), v1 = static_cast<double>(lower[Stride(axis, nx, n)]);
          t = (this->level - v0) / (v1 - v0);
        }
        else
          t = slice.inside[node] == aInside ? this->tFromA : this->tFromB;
        p[axis] = p[axis] + t * this->spacing[axis];
        float *out = xyz + 3 * (start + number);
        out[0] = static_cast<float>(p[0]);
        out[1] = static_cast<float>(p[1]);
        out[2] = static_cast<float>(p[2]);
      }
      ++number;
    });
  }

  // Keeps slice k's inside flags, one bit a node, and its rows' kinds.
  void Store(int k, const SliceEdges &slice)
  {
    const size_t n = slice.inside.size();
    std::uint64_t *words = this->bits.data() + static_cast<size_t>(k) * this->wordsPerSlice;
    for (size_t w = 0; w < this->wordsPerSlice; ++w)
    {
      const size_t begin = 64 * w, end = std::min(n, begin + 64);
      std::uint64_t word = 0;
      size_t i = begin;
      for (; i + 8 <= end; i += 8)
        word |= Pack8(slice.inside.data() + i) << (i - begin);
      for (; i < end; ++i)
        word |= static_cast<std::uint64_t>(slice.inside[i]) << (i - begin);
      words[w] = word;
    }
    std::copy(slice.row.begin(), slice.row.end(), this->rows.begin() + static_cast<std::ptrdiff_t>(k) * this->dims[1]);
  }

  // Slice k's inside flags and rows' kinds as Store kept them.
  void Unpack(int k, SliceEdges &slice) const
  {
    const size_t ny = static_cast<size_t>(this->dims[1]), n = static_cast<size_t>(this->dims[0]) * ny;
    slice.inside.resize(n + 64);  // room for the last word's bytes
    slice.row.assign(this->rows.begin() + static_cast<std::ptrdiff_t>(k) * this->dims[1],
                     this->rows.begin() + static_cast<std::ptrdiff_t>(k + 1) * this->dims[1]);
    const std::uint64_t *words = this->bits.data() + static_cast<size_t>(k) * this->wordsPerSlice;
    const std::array<std::uint64_t, 256> &spreads = Spreads();
    std::uint8_t *out = slice.inside.data();
    for (size_t w = 0; w < this->wordsPerSlice; ++w)
      for (int b = 0; b < 8; ++b)
      {
        const std::uint64_t spread = spreads[(words[w] >> (8 * b)) & 0xff];
        std::memcpy(out + 64 * w + 8 * b, &spread, 8);
      }
  }

  // Calls visit(i, j, case) for every cell between the two slices that the surface passes through.
  template <typename Visit>
  void ForCases(const SliceEdges &here, const SliceEdges &next, Visit &&visit) const
  {
    const int nx = this->dims[0], ny = this->dims[1];
    for (int j = 0; j + 1 < ny; ++j)
    {
      const std::uint8_t kind = here.row[static_cast<size_t>(j)];
      if (kind != 2 && here.row[static_cast<size_t>(j) + 1] == kind && next.row[static_cast<size_t>(j)] == kind &&
          next.row[static_cast<size_t>(j) + 1] == kind)
        continue;  // four rows of one kind: no cell between them is crossed
      const std::uint8_t *r0 = here.inside.data() + static_cast<size_t>(j) * nx, *r1 = r0 + nx;
      const std::uint8_t *u0 = next.inside.data() + static_cast<size_t>(j) * nx, *u1 = u0 + nx;
      auto cell = [&](int i) {
        const int index = r0[i] | r0[i + 1] << 1 | r1[i + 1] << 2 | r1[i] << 3 | u0[i] << 4 | u0[i + 1] << 5 |
                          u1[i + 1] << 6 | u1[i] << 7;
        if (index != 0 && index != 255)
          visit(i, j, index);
      };
      // Eight cells at a time where all their corners lie on one side.
      int i = 0;
      for (; i + 9 <= nx; i += 8)
      {
        const std::uint64_t v = Load8(r0 + i);
        const std::uint64_t differs = (v ^ Load8(r0 + i + 1)) | (v ^ Load8(r1 + i)) | (v ^ Load8(r1 + i + 1)) |
                                      (v ^ Load8(u0 + i)) | (v ^ Load8(u0 + i + 1)) | (v ^ Load8(u1 + i)) |
                                      (v ^ Load8(u1 + i + 1));
        if (differs != 0)
          for (int t = i; t < i + 8; ++t)
            cell(t);
      }
      for (; i + 1 < nx; ++i)
        cell(i);
    }
  }

  static size_t Stride(int axis, size_t nx, size_t n) { return axis == 0 ? 1 : axis == 1 ? nx : n; }

  const T *values;
  bool grey;
  int dims[3] = {0, 0, 0};
  double spacing[3] = {1, 1, 1};
  std::vector<double> grid[3];
  double level, a, b, tFromA = 0, tFromB = 0;
  std::vector<long long> pointCount, triangleCount;
  int trianglesOfCase[256] = {};
  size_t wordsPerSlice = 0;
  std::vector<std::uint64_t> bits;  // every node's inside flag, slice by slice
  std::vector<std::uint8_t> rows;   // every row's kind, slice by slice

};

template <typename T>
vtkSmartPointer<vtkPolyData> Extract(vtkImageData *image, double level, double a, double b, bool grey)
{
  const T *values = static_cast<const T *>(image->GetScalarPointer());
  Extractor<T> extractor(image, values, level, a, b, grey);
  if (!extractor.Count())
    return nullptr;
  return extractor.Generate();
}
} // namespace

vtkTwoValuedSurface::vtkTwoValuedSurface()
{
  this->SetNumberOfInputPorts(1);
}

void vtkTwoValuedSurface::SetValues(double first, double second)
{
  if (this->Values[0] != first || this->Values[1] != second)
  {
    this->Values[0] = first;
    this->Values[1] = second;
    this->Modified();
  }
}

int vtkTwoValuedSurface::FillInputPortInformation(int, vtkInformation *info)
{
  info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkImageData");
  return 1;
}

int vtkTwoValuedSurface::RequestData(
  vtkInformation *, vtkInformationVector **inputVector, vtkInformationVector *outputVector)
{
  vtkImageData *image = vtkImageData::GetData(inputVector[0]);
  vtkPolyData *output = vtkPolyData::GetData(outputVector);
  this->UsedTwoValuedPath = false;
  if (!image || !output)
    return 0;
  int dims[3];
  image->GetDimensions(dims);
  vtkDataArray *scalars = image->GetPointData()->GetScalars();
  const double a = this->Values[0], b = this->Values[1], level = this->Level;
  // The two values must straddle the level strictly (a value at the level puts points on the nodes, where the
  // contour filter merges them), and the volume must be a grid of cells in all three directions.
  const bool grey = this->GreyValues;
  const bool straddles = grey ? std::isfinite(level) : (a < level && b > level) || (b < level && a > level);
  vtkSmartPointer<vtkPolyData> surface;
  if (scalars && scalars->GetNumberOfComponents() == 1 && straddles && dims[0] > 1 && dims[1] > 1 && dims[2] > 1 &&
      static_cast<double>(dims[0]) * dims[1] < 2e9)
  {
    switch (scalars->GetDataType())
    {
      case VTK_CHAR:
      case VTK_SIGNED_CHAR: surface = Extract<signed char>(image, level, a, b, grey); break;
      case VTK_UNSIGNED_CHAR: surface = Extract<unsigned char>(image, level, a, b, grey); break;
      case VTK_SHORT: surface = Extract<short>(image, level, a, b, grey); break;
      case VTK_UNSIGNED_SHORT: surface = Extract<unsigned short>(image, level, a, b, grey); break;
      case VTK_INT: surface = Extract<int>(image, level, a, b, grey); break;
      case VTK_UNSIGNED_INT: surface = Extract<unsigned int>(image, level, a, b, grey); break;
      default: break;
    }
  }
  if (surface)
  {
    this->UsedTwoValuedPath = true;
    output->ShallowCopy(surface);
    return 1;
  }
  auto contour = vtkSmartPointer<vtkContourFilter>::New();
  contour->SetInputData(image);
  contour->SetValue(0, level);
  contour->ComputeNormalsOff();
  contour->ComputeScalarsOff();
  contour->Update();
  output->ShallowCopy(contour->GetOutput());
  return 1;
}

void vtkTwoValuedSurface::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Level: " << this->Level << "\n";
  os << indent << "Values: " << this->Values[0] << ", " << this->Values[1] << "\n";
  os << indent << "GreyValues: " << this->GreyValues << "\n";
  os << indent << "UsedTwoValuedPath: " << this->UsedTwoValuedPath << "\n";
}
