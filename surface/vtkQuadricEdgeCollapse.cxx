#include "vtkQuadricEdgeCollapse.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

vtkStandardNewMacro(vtkQuadricEdgeCollapse);

namespace
{
struct Vec3
{
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(const Vec3 &a, const Vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, const Vec3 &a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3 &a, const Vec3 &b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm(const Vec3 &a) { return std::sqrt(Dot(a, a)); }

// E(x) = x^T A x + 2 b.x + c, A symmetric (xx, xy, xz, yy, yz, zz).
struct Quadric
{
  double a[6] = {0, 0, 0, 0, 0, 0};
  double b[3] = {0, 0, 0};
  double c = 0;

  void AddPlane(const Vec3 &n, double d, double weight)
  {
    a[0] += weight * n.x * n.x;
    a[1] += weight * n.x * n.y;
    a[2] += weight * n.x * n.z;
    a[3] += weight * n.y * n.y;
    a[4] += weight * n.y * n.z;
    a[5] += weight * n.z * n.z;
    b[0] += weight * d * n.x;
    b[1] += weight * d * n.y;
    b[2] += weight * d * n.z;
    c += weight * d * d;
  }
  void Add(const Quadric &q)
  {
    for (int i = 0; i < 6; ++i)
      a[i] += q.a[i];
    for (int i = 0; i < 3; ++i)
      b[i] += q.b[i];
    c += q.c;
  }
  Vec3 Apply(const Vec3 &x) const
  {
    return {a[0] * x.x + a[1] * x.y + a[2] * x.z, a[1] * x.x + a[3] * x.y + a[4] * x.z,
      a[2] * x.x + a[4] * x.y + a[5] * x.z};
  }
  double Evaluate(const Vec3 &x) const
  {
    return Dot(x, Apply(x)) + 2 * (b[0] * x.x + b[1] * x.y + b[2] * x.z) + c;
  }
};

// Shape of a triangle: 1 for an equilateral one, 0 for a degenerate one.
double Shape(const Vec3 &p, const Vec3 &q, const Vec3 &r)
{
  const double twiceArea = Norm(Cross(q - p, r - p));
  const double squares = Dot(q - p, q - p) + Dot(r - q, r - q) + Dot(p - r, p - r);
  return squares > 0 ? 2.0 * std::sqrt(3.0) * twiceArea / squares : 0.0;
}

// Room for n elements of a trivially copyable type, not initialised: each element is constructed where it is first
// written (by placement new, or by assignment for the types that need no construction), so that a parallel loop
// first touches the pages instead of one thread zeroing them. First-touching memory is a large part of the cost of
// a decimation (some 2.5 us a page on a virtual machine, about 0.6 ms a megabyte, in one thread).
template <typename T>
class FlatArray
{
public:
  // Room for n elements; what the array held is not kept.
  void Allocate(size_t n)
  {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value, "plain data only");
    this->storage.reset(n ? static_cast<T *>(::operator new(n * sizeof(T))) : nullptr);
    this->n = this->capacity = n;
  }
  // n elements, in the room there is if it is enough (the elements up to the old size keep their values, the
  // others are not initialised), or in new room (nothing kept).
  void Resize(size_t n)
  {
    if (n > this->capacity)
      this->Allocate(n);
    this->n = n;
  }
  size_t size() const { return this->n; }
  T *data() { return this->storage.get(); }
  const T *data() const { return this->storage.get(); }
  T *begin() { return this->data(); }
  T *end() { return this->data() + this->n; }
  const T *begin() const { return this->data(); }
  const T *end() const { return this->data() + this->n; }
  T &operator[](size_t i) { return this->storage.get()[i]; }
  const T &operator[](size_t i) const { return this->storage.get()[i]; }
  void swap(FlatArray &other)
  {
    this->storage.swap(other.storage);
    std::swap(this->n, other.n);
    std::swap(this->capacity, other.capacity);
  }

private:
  struct Free
  {
    void operator()(T *p) const { ::operator delete(p); }
  };
  std::unique_ptr<T, Free> storage;
  size_t n = 0, capacity = 0;
};

const double FreeDirection = 1e-3;   // damping of the placement, as a fraction of the quadric's trace
const double FlipCosine = 0.2;       // a triangle may turn by up to about 78 degrees in one collapse
const double NeedleShape = 0.05;     // below this shape a triangle is a needle
const double TieBreak = 1e-8;        // orders collapses of equal error shortest edge first

class Collapser
{
public:
  Collapser(vtkPolyData *input, bool volumePreservation) : volumePreservation(volumePreservation)
  {
    const vtkIdType n = input->GetNumberOfPoints();
    const size_t nv = static_cast<size_t>(n);
    // The per-vertex arrays are written first by the parallel loops below (the positions here, the quadrics and
    // the triangle lists further down), so that their pages are first touched by all threads, not zeroed by one.
    this->points.Allocate(nv);
    this->quadrics.Allocate(nv);
    this->links.Allocate(nv);
    this->flags.assign(nv, 0);
    this->marks.assign(nv, 0);
    if (n > 0)
    {
      vtkDataArray *coordinates = input->GetPoints()->GetData();
      vtkFloatArray *floats = vtkFloatArray::FastDownCast(coordinates);
      vtkDoubleArray *doubles = vtkDoubleArray::FastDownCast(coordinates);
      vtkSMPTools::For(0, n, [&](vtkIdType begin, vtkIdType end) {
        for (vtkIdType i = begin; i < end; ++i)
        {
          double p[3];
          if (floats)
          {
            const float *f = floats->GetPointer(3 * i);
            p[0] = f[0], p[1] = f[1], p[2] = f[2];
          }
          else if (doubles)
            std::memcpy(p, doubles->GetPointer(3 * i), sizeof p);
          else
            coordinates->GetTuple(i, p);
          new (&this->points[static_cast<size_t>(i)]) Vec3{p[0], p[1], p[2]};
        }
      });
    }
    if (vtkCellArray *polys = input->GetPolys())
      this->ReadTriangles(polys);
    const size_t m = this->triangles.size() / 4;

    // Vertex -> triangles, in one flat array.
    std::vector<std::uint32_t> count(nv, 0);
    for (size_t t = 0; t < m; ++t)
      for (int k = 0; k < 3; ++k)
        ++count[static_cast<size_t>(this->triangles[4 * t + k])];
    std::int64_t offset = 0;
    for (size_t v = 0; v < nv; ++v)
    {
      new (&this->links[v]) Links{offset, count[v]};
      offset += count[v];
      count[v] = 0;
    }
    // Room for the lists the collapses append until they are compacted (at three times this size), so that the
    // array is never copied on the way and only its used part is ever touched.
    this->refs.reserve(3 * static_cast<size_t>(offset) + ReferenceSlack);
    this->refs.resize(static_cast<size_t>(offset));
    for (size_t t = 0; t < m; ++t)
      for (int k = 0; k < 3; ++k)
      {
        const size_t v = static_cast<size_t>(this->triangles[4 * t + k]);
        this->refs[static_cast<size_t>(this->links[v].start) + count[v]++] = static_cast<std::int32_t>(t);
      }
    this->initialReferences = std::max<size_t>(this->refs.size(), 1);

    // Per vertex, in parallel (each vertex its own slots): the area-weighted plane quadrics of its triangles;
    // for each boundary edge (one triangle) a plane through it perpendicular to its triangle; locked if an edge
    // of it has three or more triangles.
    vtkSMPTools::For(0, n, [&](vtkIdType begin, vtkIdType end) {
      std::vector<std::pair<std::int32_t, int>> around;
      for (vtkIdType i = begin; i < end; ++i)
      {
        const size_t u = static_cast<size_t>(i);
        Quadric &q = *new (&this->quadrics[u]) Quadric();
        around.clear();
        this->ForTriangles(static_cast<std::int32_t>(u), [&](size_t t) {
          const Vec3 &p = this->Point(4 * t), &pq = this->Point(4 * t + 1), &r = this->Point(4 * t + 2);
          const Vec3 normal = Cross(pq - p, r - p);
          const double twiceArea = Norm(normal);
          if (twiceArea > 0)
          {
            const Vec3 unit = (1.0 / twiceArea) * normal;
            q.AddPlane(unit, -Dot(unit, p), twiceArea / 2);
          }
          for (int k = 0; k < 3; ++k)
          {
            const std::int32_t w = this->triangles[4 * t + k];
            if (static_cast<size_t>(w) == u)
              continue;
            auto found = std::find_if(around.begin(), around.end(), [w](const auto &e) { return e.first == w; });
            if (found == around.end())
              around.push_back({w, 1});
            else
              ++found->second;
          }
        });
        for (const auto &e : around)
        {
          if (e.second >= 3)
            this->flags[u] |= Locked;
          else if (e.second == 1)
            this->AddBoundaryPlane(static_cast<std::int32_t>(u), e.first);
        }
        this->flags[u] |= (q.a[0] != 0 ? AlongX : 0) | (q.a[3] != 0 ? AlongY : 0) | (q.a[5] != 0 ? AlongZ : 0) |
          (q.a[1] != 0 || q.a[2] != 0 || q.a[4] != 0 ? Across : 0);
      }
    });
  }

  size_t NumberOfTriangles() const { return this->triangles.size() / 4; }

  // The triangles of the cell array, four entries each (the three corners, then 0: not removed), in their order;
  // other cells and triangles with a repeated corner are left out. Read in parallel blocks: each block counts its
  // triangles, then writes them from the offset the blocks before it give.
  void ReadTriangles(vtkCellArray *polys)
  {
    const vtkIdType cells = polys->GetNumberOfCells();
    vtkDataArray *offsetArray = polys->GetOffsetsArray();
    vtkDataArray *connectivityArray = polys->GetConnectivityArray();
    auto read = [&](const auto *offsets, const auto *connectivity) {
      const vtkIdType blockSize = 1 << 14;
      const vtkIdType blocks = (cells + blockSize - 1) / blockSize;
      std::vector<size_t> start(static_cast<size_t>(blocks) + 1, 0);
      auto isTriangle = [&](vtkIdType c) {
        const auto *ids = connectivity + offsets[c];
        return offsets[c + 1] - offsets[c] == 3 && ids[0] != ids[1] && ids[1] != ids[2] && ids[0] != ids[2];
      };
      vtkSMPTools::For(0, blocks, [&](vtkIdType first, vtkIdType last) {
        for (vtkIdType block = first; block < last; ++block)
        {
          size_t count = 0;
          for (vtkIdType c = block * blockSize; c < std::min(cells, (block + 1) * blockSize); ++c)
            count += isTriangle(c);
          start[static_cast<size_t>(block) + 1] = count;
        }
      });
      for (size_t block = 0; block < static_cast<size_t>(blocks); ++block)
        start[block + 1] += start[block];
      this->triangles.Allocate(4 * start.back());
      vtkSMPTools::For(0, blocks, [&](vtkIdType first, vtkIdType last) {
        for (vtkIdType block = first; block < last; ++block)
        {
          std::int32_t *out = this->triangles.data() + 4 * start[static_cast<size_t>(block)];
          for (vtkIdType c = block * blockSize; c < std::min(cells, (block + 1) * blockSize); ++c)
            if (isTriangle(c))
            {
              const auto *ids = connectivity + offsets[c];
              for (int k = 0; k < 3; ++k)
                *out++ = static_cast<std::int32_t>(ids[k]);
              *out++ = 0;
            }
        }
      });
    };
    auto *offsets64 = vtkTypeInt64Array::FastDownCast(offsetArray);
    auto *connectivity64 = vtkTypeInt64Array::FastDownCast(connectivityArray);
    auto *offsets32 = vtkTypeInt32Array::FastDownCast(offsetArray);
    auto *connectivity32 = vtkTypeInt32Array::FastDownCast(connectivityArray);
    if (offsets64 && connectivity64)
      read(offsets64->GetPointer(0), connectivity64->GetPointer(0));
    else if (offsets32 && connectivity32)
      read(offsets32->GetPointer(0), connectivity32->GetPointer(0));
    else
    {
      std::vector<std::int32_t> listed;
      auto iter = vtk::TakeSmartPointer(polys->NewIterator());
      for (iter->GoToFirstCell(); !iter->IsDoneWithTraversal(); iter->GoToNextCell())
      {
        vtkIdType size;
        const vtkIdType *ids;
        iter->GetCurrentCell(size, ids);
        if (size != 3 || ids[0] == ids[1] || ids[1] == ids[2] || ids[0] == ids[2])
          continue;
        for (int k = 0; k < 3; ++k)
          listed.push_back(static_cast<std::int32_t>(ids[k]));
        listed.push_back(0);  // not removed
      }
      this->triangles.Allocate(listed.size());
      std::copy(listed.begin(), listed.end(), this->triangles.begin());
    }
  }

  // Collapses until `toRemove` triangles are gone or no collapse is allowed; returns how many were removed.
  //
  // The collapses run in passes, without a priority queue. A pass lists the edges (each vertex those to its
  // higher-numbered neighbours, in its own slots), takes as its error limit the cost under which lie as many
  // edges as collapses are still wanted, evaluates again, in parallel, the edges under it whose neighbourhood
  // changed since their cost was computed, and then collapses the edges under the limit cheapest first. Each
  // candidate is placed again on the surface as it is at that moment and collapsed only if its error is still
  // under the limit, so every collapse keeps the volume exactly and no collapse costs more than the limit. The
  // order depends on the costs and vertex numbers only, never on the number of threads.
  template <typename Progress>
  size_t Run(size_t toRemove, Progress &&progress)
  {
    size_t removed = 0;
    size_t reported = 0;
    const size_t step = std::max<size_t>(1, toRemove / 100);
    const size_t nv = this->points.size();
    this->dirtyIn.assign(nv, 0);
    FlatArray<Pair> order;
    std::vector<double> costs;
    for (std::uint32_t pass = 1; removed < toRemove; ++pass)
    {
      this->UpdateEdges(pass);
      // The limit: the cost of the k-th cheapest edge, k the collapses still wanted (two triangles each). Costs
      // not brought up to date since a collapse changed their neighbourhood are lower bounds (a merged quadric
      // only grows): those under the limit are evaluated again, and the limit taken anew. Any still stale under
      // it are placed anew in the collapse loop like the edges the pass itself changes.
      const size_t wanted = (toRemove - removed + 1) / 2 + 16;
      double limit = this->Limit(wanted, costs);
      if (this->candidates == 0)
        break;
      if (this->Refresh(limit))
        limit = this->Limit(wanted, costs);
      this->Order(limit, order);
      size_t collapsed = 0, refused = 0, updated = 0;
      const size_t listed = order.size();
      for (size_t i = 0; i < listed; ++i)
      {
        if (removed >= toRemove)
          break;
        // The candidates come in the order of their costs, their ends anywhere on the surface: what the ones a
        // little ahead will read is fetched while this one is placed, tested and collapsed.
        if (i + FetchAhead < listed)
          this->FetchEnds(order[i + FetchAhead]);
        // (A candidate with an end already gone is skipped: its lists and triangles are not fetched.)
        if (i + FetchAhead / 2 < listed && !this->Gone(order[i + FetchAhead / 2]))
          this->FetchLists(order[i + FetchAhead / 2]);
        if (i + FetchAhead / 4 < listed && !this->Gone(order[i + FetchAhead / 4]))
          this->FetchTriangles(order[i + FetchAhead / 4]);
        const Pair &c = order[i];
        if ((this->flags[static_cast<size_t>(c.a)] | this->flags[static_cast<size_t>(c.b)]) & Dead)
          continue;
        const bool changed = this->dirtyIn[static_cast<size_t>(c.a)] == pass || this->dirtyIn[static_cast<size_t>(c.b)] == pass;
        // An edge this pass changed whose tie-break term alone is over the limit would be placed over it, and
        // its placement is not kept: it is not made. (Most of the edges a collapse lengthens end here.)
        if (changed && this->LeastCost(c.a, c.b) > limit)
          continue;
        // The star sums of both ends are current unless this pass changed their neighbourhood.
        Vec3 x;
        double cost = c.cost;
        this->Place(c.a, c.b, x, cost, !changed);
        if (!changed)
        {
          updated += this->edgeState[c.edge] & EdgeStale;
          this->edgeCost[c.edge] = cost;
          this->edgeState[c.edge] = 0;
        }
        if (cost > limit)
          continue;
        if (!this->Allowed(c.a, c.b, x))
        {
          // Refused on a neighbourhood no collapse has changed since its cost was computed: it stays refused
          // until one does.
          if (!changed)
          {
            this->edgeState[c.edge] |= EdgeRefused;
            ++refused;
          }
          continue;
        }
        removed += this->Collapse(c.a, c.b, x, pass);
        ++collapsed;
        if (removed >= reported + step)
        {
          reported = removed;
          progress(static_cast<double>(removed) / static_cast<double>(toRemove));
        }
      }
      if (collapsed == 0 && refused == 0 && updated == 0)
        break;  // nothing under the limit could be collapsed, ruled out or brought up to date: no pass would differ
    }
    return removed;
  }

  vtkSmartPointer<vtkPolyData> Output() const
  {
    std::vector<vtkIdType> newId(this->points.size(), -1);
    auto outPoints = vtkSmartPointer<vtkPoints>::New();
    outPoints->SetDataTypeToDouble();
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    vtkIdType next = 0;
    for (size_t t = 0; t < this->NumberOfTriangles(); ++t)
    {
      if (this->triangles[4 * t + 3])
        continue;
      vtkIdType ids[3];
      for (int k = 0; k < 3; ++k)
      {
        const size_t v = static_cast<size_t>(this->triangles[4 * t + k]);
        if (newId[v] < 0)
        {
          newId[v] = next++;
          const Vec3 &p = this->points[v];
          outPoints->InsertNextPoint(p.x, p.y, p.z);
        }
        ids[k] = newId[v];
      }
      polys->InsertNextCell(3, ids);
    }
    auto output = vtkSmartPointer<vtkPolyData>::New();
    output->SetPoints(outPoints);
    output->SetPolys(polys);
    return output;
  }

private:
  enum : std::uint8_t
  {
    Dead = 1,
    // Which entries of the vertex's quadric are not zero: its diagonal ones (each a sum of squares, so a sum of
    // quadrics has those its terms have) and any of the others. One diagonal entry and no other: every plane
    // in it lies across that axis.
    AlongX = 8,
    AlongY = 16,
    AlongZ = 32,
    Across = 64,
    QuadricEntries = AlongX | AlongY | AlongZ | Across,
    Locked = 2,
    Boundary = 4
  };
  enum : std::uint8_t
  {
    EdgeStale = 1,    // its cost is from before a collapse changed its neighbourhood
    EdgeRefused = 2,  // refused on the neighbourhood it has now
  };

  struct Pair
  {
    double cost;
    std::int32_t a, b;  // the edge; a survives
    size_t edge;        // its slot in the edge arrays
  };

  // Prefetches for the collapse loop: first the two ends' entries in the per-vertex arrays, then, once their
  // links are at hand, the start of their triangle lists, and last, once those are, their triangles.
  static constexpr size_t FetchAhead = 16;
  void FetchEnds(const Pair &c) const
  {
    for (const std::int32_t v : {c.a, c.b})
    {
      const size_t u = static_cast<size_t>(v);
      __builtin_prefetch(&this->dirtyIn[u]);
      this->FetchVertex(u);
    }
    __builtin_prefetch(&this->edgeState[c.edge]);
    __builtin_prefetch(&this->edgeCost[c.edge]);
  }
  // What a placement reads of vertex u but its triangles.
  void FetchVertex(size_t u) const
  {
    __builtin_prefetch(&this->flags[u]);
    __builtin_prefetch(&this->links[u]);
    __builtin_prefetch(&this->points[u]);
    const char *q = reinterpret_cast<const char *>(&this->quadrics[u]);
    __builtin_prefetch(q);
    __builtin_prefetch(q + sizeof(Quadric) / 2);
    __builtin_prefetch(q + sizeof(Quadric) - 1);
    if (this->volumePreservation)
    {
      __builtin_prefetch(&this->starG[u]);
      __builtin_prefetch(&this->starH[u]);
    }
  }
  bool Gone(const Pair &c) const
  {
    return (this->flags[static_cast<size_t>(c.a)] | this->flags[static_cast<size_t>(c.b)]) & Dead;
  }
  void FetchLists(const Pair &c) const
  {
    for (const std::int32_t v : {c.a, c.b})
      __builtin_prefetch(this->refs.data() + this->links[static_cast<size_t>(v)].start);
  }

  void FetchTriangles(const Pair &c) const
  {
    for (const std::int32_t v : {c.a, c.b})
    {
      const Links &l = this->links[static_cast<size_t>(v)];
      const std::int32_t *r = this->refs.data() + l.start;
      for (std::uint32_t i = 0; i < l.count; ++i)
        __builtin_prefetch(&this->triangles[4 * static_cast<size_t>(r[i])]);
    }
  }

  // The neighbours w > u of u that an edge to may be collapsed (neither end locked), in the order its triangles
  // list them.
  template <typename Visit>
  void ForHigherNeighbours(size_t u, Visit &&visit) const
  {
    std::int32_t seen[2 * vtkQuadricEdgeCollapse::MaximumValence + 8];
    size_t n = 0;
    std::vector<std::int32_t> more;  // only for the vertices of three or more triangles on one edge
    this->ForTriangles(static_cast<std::int32_t>(u), [&](size_t t) {
      for (int k = 0; k < 3; ++k)
      {
        const std::int32_t w = this->triangles[4 * t + k];
        if (static_cast<size_t>(w) <= u || (this->flags[static_cast<size_t>(w)] & Locked))
          continue;
        if (std::find(seen, seen + n, w) != seen + n || std::find(more.begin(), more.end(), w) != more.end())
          continue;
        if (n < sizeof(seen) / sizeof(seen[0]))
          seen[n++] = w;
        else
          more.push_back(w);
        visit(w);
      }
    });
  }

  // Brings the edge lists up to date for a pass: a vertex whose neighbourhood a collapse of the last pass
  // changed lists its edges afresh, any other vertex keeps its list. An edge next to a changed vertex keeps its
  // cost as a lower bound, marked stale; a new edge starts at zero, stale, except in the first pass, where every
  // edge is new and is evaluated as it is copied (all would be under the first limit). The vertices go in blocks:
  // a block first lists its changed vertices' edges (one walk over each one's triangles, which also gives its star
  // sums) into a list of its own, and once the offsets are known (and so all star sums) copies them, and the kept
  // lists, into the pass's arrays, which so hold no empty slots to be allocated and scanned.
  void UpdateEdges(std::uint32_t pass)
  {
    const size_t nv = this->points.size();
    const std::uint32_t last = pass - 1;
    const bool first = pass == 1;
    if (first && this->volumePreservation)
    {
      this->starG.Allocate(nv);  // written for every vertex in the first pass
      this->starH.Allocate(nv);
    }
    auto changed = [&](size_t u) { return first || this->dirtyIn[u] == last; };
    FlatArray<size_t> &start = this->nextStart;
    start.Resize(nv + 1);
    start[0] = 0;
    const size_t blocks = (nv + EdgeBlock - 1) / EdgeBlock;
    this->blockEdges.resize(blocks);
    std::vector<size_t> &blockStart = this->blockStart;
    blockStart.assign(blocks + 1, 0);
    // The number of edges of each vertex, in its own slot, and a changed vertex's edges in its block's list,
    // sorted by the other end so that Order lists the edges by their vertex numbers.
    vtkSMPTools::For(0, static_cast<vtkIdType>(blocks), [&](vtkIdType firstBlock, vtkIdType lastBlock) {
      for (vtkIdType block = firstBlock; block < lastBlock; ++block)
      {
        std::vector<std::int32_t> &listed = this->blockEdges[static_cast<size_t>(block)];
        listed.clear();
        const size_t end = std::min(nv, (static_cast<size_t>(block) + 1) * EdgeBlock);
        size_t total = 0;
        for (size_t u = static_cast<size_t>(block) * EdgeBlock; u < end; ++u)
        {
          size_t count = 0;
          if (!(this->flags[u] & Dead))
          {
            if (changed(u))
            {
              if (this->volumePreservation)
                this->StarSums(u);
              if (!(this->flags[u] & Locked))
              {
                const size_t from = listed.size();
                this->ForHigherNeighbours(u, [&listed](std::int32_t w) { listed.push_back(w); });
                std::sort(listed.begin() + static_cast<std::ptrdiff_t>(from), listed.end());
                count = listed.size() - from;
              }
            }
            else if (!(this->flags[u] & Locked))
              count = this->edgeStart[u + 1] - this->edgeStart[u];
          }
          start[u + 1] = count;
          total += count;
        }
        blockStart[static_cast<size_t>(block) + 1] = total;
      }
    });
    // The offsets: the blocks' from their totals, in turn, then each block's own, in parallel.
    for (size_t block = 0; block < blocks; ++block)
      blockStart[block + 1] += blockStart[block];
    vtkSMPTools::For(0, static_cast<vtkIdType>(blocks), [&](vtkIdType firstBlock, vtkIdType lastBlock) {
      for (vtkIdType block = firstBlock; block < lastBlock; ++block)
      {
        const size_t end = std::min(nv, (static_cast<size_t>(block) + 1) * EdgeBlock);
        size_t running = blockStart[static_cast<size_t>(block)];
        for (size_t u = static_cast<size_t>(block) * EdgeBlock; u < end; ++u)
          start[u + 1] = running += start[u + 1];
      }
    });
    FlatArray<std::int32_t> &other = this->nextOther;
    FlatArray<double> &cost = this->nextCost;
    FlatArray<std::uint8_t> &state = this->nextState;
    other.Resize(start[nv]);  // every slot written below
    cost.Resize(start[nv]);
    state.Resize(start[nv]);
    vtkSMPTools::For(0, static_cast<vtkIdType>(blocks), [&](vtkIdType firstBlock, vtkIdType lastBlock) {
      for (vtkIdType block = firstBlock; block < lastBlock; ++block)
      {
        const std::int32_t *listed = this->blockEdges[static_cast<size_t>(block)].data();
        const size_t end = std::min(nv, (static_cast<size_t>(block) + 1) * EdgeBlock);
        // In the first pass, an edge whose neighbourhood is not flat waits here for a second one, and the two are
        // evaluated together (CostPair).
        std::int32_t waitingA[2], waitingB[2];
        size_t waitingEdge = 0;
        bool waiting = false;
        for (size_t u = static_cast<size_t>(block) * EdgeBlock; u < end; ++u)
        {
          if (this->flags[u] & Dead)
            continue;
          if (changed(u))
          {
            const size_t from = first ? 0 : this->edgeStart[u], to = first ? 0 : this->edgeStart[u + 1];
            for (size_t e = start[u]; e < start[u + 1]; ++e)
            {
              const std::int32_t w = *listed++;
              other[e] = w;
              if (first)
              {
                // Every edge is new and under the first limit (all costs zero): evaluated here, on the star
                // sums just computed, as the first Refresh would.
                state[e] = 0;
                const std::int32_t v = static_cast<std::int32_t>(u);
                if (this->Flat(v, w))
                  cost[e] = this->Cost(v, w);
                else if (!waiting)
                {
                  waitingA[0] = v, waitingB[0] = w, waitingEdge = e;
                  waiting = true;
                }
                else
                {
                  waitingA[1] = v, waitingB[1] = w;
                  double pair[2];
                  this->CostPair(waitingA, waitingB, pair);
                  cost[waitingEdge] = pair[0];
                  cost[e] = pair[1];
                  waiting = false;
                }
                continue;
              }
              cost[e] = 0;
              for (size_t o = from; o < to; ++o)
                if (this->edgeOther[o] == w)
                {
                  cost[e] = this->edgeCost[o];
                  break;
                }
              state[e] = EdgeStale;
            }
            continue;
          }
          size_t e = start[u];
          for (size_t o = this->edgeStart[u]; o < this->edgeStart[u + 1]; ++o, ++e)
          {
            const std::int32_t w = this->edgeOther[o];
            other[e] = w;
            cost[e] = this->edgeCost[o];
            state[e] = this->dirtyIn[static_cast<size_t>(w)] == last ? EdgeStale : this->edgeState[o];
          }
        }
        if (waiting)
          cost[waitingEdge] = this->Cost(waitingA[0], waitingB[0]);
      }
    });
    this->edgeStart.swap(start);
    this->edgeOther.swap(other);
    this->edgeCost.swap(cost);
    this->edgeState.swap(state);
  }

  // The cost of the k-th cheapest edge not refused (k at most their number, which is left in `candidates`; 0
  // if there is none).
  //
  // Costs are never negative, so that their bit patterns (as unsigned integers) order like their values: a count
  // of the edges by the top bits of their costs (sign, exponent, four bits of mantissa) finds the group in which
  // the k-th lies, and only that group is gathered and partially sorted. A cost that is negative or not a number
  // (which a degenerate input could give) falls back to a selection among all the costs, and Order to a
  // comparison sort. The two scans run in parallel: each thread counts into a table of its own (kept zero between
  // calls, so that only the groups it used are added and cleared), the counts are integers, and the k-th cost of
  // the group is the same value in whatever order the threads gathered it.
  double Limit(size_t k, std::vector<double> &costs)
  {
    const size_t slots = this->edgeCost.size();
    const double *cost = this->edgeCost.data();
    const std::uint8_t *state = this->edgeState.data();
    for (Tally &t : this->tallies)
    {
      t.n = 0;
      t.least = InfinityKey;
      t.most = 0;
      t.ordered = true;
    }
    vtkSMPTools::For(0, static_cast<vtkIdType>(slots), ScanGrain, [&](vtkIdType begin, vtkIdType end) {
      Tally &t = this->tallies.Local();
      if (t.count.empty())
        t.count.assign(size_t{1} << (64 - GroupShift), 0);
      if (!t.ordered)
        return;
      size_t *count = t.count.data();
      size_t n = 0;
      std::uint64_t least = t.least, most = t.most;
      for (size_t e = static_cast<size_t>(begin); e < static_cast<size_t>(end); ++e)
        if (!(state[e] & EdgeRefused))
        {
          const std::uint64_t key = Key(cost[e]);
          if (key > InfinityKey)
          {
            t.ordered = false;
            break;
          }
          ++count[key >> GroupShift];
          ++n;
          least = std::min(least, key);
          most = std::max(most, key);
        }
      t.n += n;
      t.least = least;
      t.most = most;
    });
    size_t n = 0;
    std::uint64_t least = InfinityKey, most = 0;
    this->ordered = true;
    for (const Tally &t : this->tallies)
    {
      n += t.n;
      least = std::min(least, t.least);
      most = std::max(most, t.most);
      this->ordered = this->ordered && t.ordered;
    }
    // The counts of the groups from the least cost's to the greatest's; every thread's table zero again.
    const size_t firstGroup = static_cast<size_t>(least >> GroupShift);
    this->groupCount.assign(n ? static_cast<size_t>(most >> GroupShift) - firstGroup + 1 : 0, 0);
    for (Tally &t : this->tallies)
      if (t.n)
        for (size_t g = static_cast<size_t>(t.least >> GroupShift); g <= static_cast<size_t>(t.most >> GroupShift); ++g)
        {
          if (this->ordered)
            this->groupCount[g - firstGroup] += t.count[g];
          t.count[g] = 0;
        }
    costs.clear();
    if (!this->ordered)
    {
      for (size_t e = 0; e < slots; ++e)
        if (!(state[e] & EdgeRefused))
          costs.push_back(cost[e]);
      this->candidates = costs.size();
      if (costs.empty())
        return 0;
      k = std::min(costs.size(), k);
      std::nth_element(costs.begin(), costs.begin() + static_cast<std::ptrdiff_t>(k - 1), costs.end());
      return costs[k - 1];
    }
    this->candidates = n;
    if (n == 0)
      return 0;
    if (least == most)
      return FromKey(least);
    k = std::min(n, k);
    size_t group = 0, below = 0;
    while (below + this->groupCount[group] < k)
      below += this->groupCount[group++];
    const std::uint64_t wanted = firstGroup + group;
    for (Tally &t : this->tallies)
      t.gathered.clear();
    vtkSMPTools::For(0, static_cast<vtkIdType>(slots), ScanGrain, [&](vtkIdType begin, vtkIdType end) {
      std::vector<double> &gathered = this->tallies.Local().gathered;
      for (size_t e = static_cast<size_t>(begin); e < static_cast<size_t>(end); ++e)
        if (!(state[e] & EdgeRefused) && (Key(cost[e]) >> GroupShift) == wanted)
          gathered.push_back(cost[e]);
    });
    for (const Tally &t : this->tallies)
      costs.insert(costs.end(), t.gathered.begin(), t.gathered.end());
    const size_t index = k - 1 - below;
    std::nth_element(costs.begin(), costs.begin() + static_cast<std::ptrdiff_t>(index), costs.end());
    return costs[index];
  }

  // The edges not refused whose cost is at most `limit`, cheapest first, ties by their vertex numbers. They are
  // listed in the order of their vertex numbers (each vertex's list is kept sorted by the other end, see
  // UpdateEdges), in parallel: each block of vertices counts its candidates, then writes them from the offset
  // the blocks before it give. A stable sort by the costs' bit patterns (Limit) keeps that order among equal
  // costs.
  void Order(double limit, FlatArray<Pair> &order)
  {
    const size_t nv = this->points.size();
    const size_t blocks = (nv + EdgeBlock - 1) / EdgeBlock;
    std::vector<size_t> offset(blocks + 1, 0);
    std::vector<std::uint64_t> blockAny(blocks, 0), blockAll(blocks, ~std::uint64_t{0});
    auto candidate = [&](size_t e) { return this->edgeCost[e] <= limit && !(this->edgeState[e] & EdgeRefused); };
    vtkSMPTools::For(0, static_cast<vtkIdType>(blocks), [&](vtkIdType firstBlock, vtkIdType lastBlock) {
      for (vtkIdType block = firstBlock; block < lastBlock; ++block)
      {
        const size_t b = static_cast<size_t>(block);
        const size_t from = this->edgeStart[b * EdgeBlock], to = this->edgeStart[std::min(nv, (b + 1) * EdgeBlock)];
        size_t count = 0;
        std::uint64_t any = 0, all = ~std::uint64_t{0};
        for (size_t e = from; e < to; ++e)
          if (candidate(e))
          {
            ++count;
            any |= Key(this->edgeCost[e]);
            all &= Key(this->edgeCost[e]);
          }
        offset[b + 1] = count;
        blockAny[b] = any;
        blockAll[b] = all;
      }
    });
    std::uint64_t any = 0, all = ~std::uint64_t{0};
    for (size_t b = 0; b < blocks; ++b)
    {
      offset[b + 1] += offset[b];
      any |= blockAny[b];
      all &= blockAll[b];
    }
    order.Resize(offset[blocks]);
    vtkSMPTools::For(0, static_cast<vtkIdType>(blocks), [&](vtkIdType firstBlock, vtkIdType lastBlock) {
      for (vtkIdType block = firstBlock; block < lastBlock; ++block)
      {
        const size_t b = static_cast<size_t>(block);
        Pair *out = order.data() + offset[b];
        const size_t end = std::min(nv, (b + 1) * EdgeBlock);
        for (size_t u = b * EdgeBlock; u < end; ++u)
          for (size_t e = this->edgeStart[u]; e < this->edgeStart[u + 1]; ++e)
            if (candidate(e))
              *out++ = {this->edgeCost[e], static_cast<std::int32_t>(u), this->edgeOther[e], e};
      }
    });
    if (!this->ordered)
    {
      std::sort(order.begin(), order.end(), [](const Pair &l, const Pair &r) {
        if (l.cost != r.cost)
          return l.cost < r.cost;
        if (l.a != r.a)
          return l.a < r.a;
        return l.b < r.b;
      });
      return;
    }
    this->RadixSort(order, any ^ all);
  }

  // Sorts the candidates by the bit patterns of their costs, stably: least significant digit first, 11 bits at a
  // time, skipping the digits in which no two costs differ (`varying` has the bits that do). Each digit is sorted
  // in parallel over fixed chunks: every chunk counts its digits, the counts give each (digit, chunk) its place
  // (digits in order, within a digit the chunks in order), and every chunk moves its elements, in order, there. So
  // equal digits keep the order they had, as in a sort by one thread.
  void RadixSort(FlatArray<Pair> &order, std::uint64_t varying)
  {
    constexpr int DigitBits = 11;
    constexpr size_t Digits = size_t{1} << DigitBits;
    const size_t n = order.size();
    const size_t chunks = (n + SortChunk - 1) / SortChunk;
    FlatArray<Pair> &buffer = this->sortBuffer;
    buffer.Resize(n);
    std::vector<size_t> &place = this->sortPlaces;
    place.resize(chunks * Digits);
    for (int shift = 0; shift < 64; shift += DigitBits)
    {
      const std::uint64_t digit = Digits - 1;
      if (!((varying >> shift) & digit))
        continue;
      vtkSMPTools::For(0, static_cast<vtkIdType>(chunks), [&](vtkIdType first, vtkIdType last) {
        for (vtkIdType chunk = first; chunk < last; ++chunk)
        {
          size_t *count = place.data() + static_cast<size_t>(chunk) * Digits;
          std::fill(count, count + Digits, 0);
          const size_t end = std::min(n, (static_cast<size_t>(chunk) + 1) * SortChunk);
          for (size_t i = static_cast<size_t>(chunk) * SortChunk; i < end; ++i)
            ++count[(Key(order[i].cost) >> shift) & digit];
        }
      });
      size_t total = 0;
      for (size_t d = 0; d < Digits; ++d)
        for (size_t chunk = 0; chunk < chunks; ++chunk)
        {
          size_t &c = place[chunk * Digits + d];
          const size_t here = c;
          c = total;
          total += here;
        }
      vtkSMPTools::For(0, static_cast<vtkIdType>(chunks), [&](vtkIdType first, vtkIdType last) {
        for (vtkIdType chunk = first; chunk < last; ++chunk)
        {
          size_t *next = place.data() + static_cast<size_t>(chunk) * Digits;
          const size_t end = std::min(n, (static_cast<size_t>(chunk) + 1) * SortChunk);
          for (size_t i = static_cast<size_t>(chunk) * SortChunk; i < end; ++i)
            buffer[next[(Key(order[i].cost) >> shift) & digit]++] = order[i];
        }
      });
      order.swap(buffer);
    }
  }

  static std::uint64_t Key(double cost)
  {
    std::uint64_t key;
    std::memcpy(&key, &cost, sizeof key);
    return key;
  }
  static double FromKey(std::uint64_t key)
  {
    double cost;
    std::memcpy(&cost, &key, sizeof cost);
    return cost;
  }
  static constexpr std::uint64_t InfinityKey = 0x7ff0000000000000ull;
  static constexpr int GroupShift = 48;
  static constexpr vtkIdType ScanGrain = 1 << 15;

  // Evaluates the stale edges whose cost is at most `limit`, in parallel (each edge its own slot); returns
  // whether there were any.
  bool Refresh(double limit)
  {
    const size_t nv = this->points.size();
    std::atomic<bool> any(false);
    vtkSMPTools::For(0, static_cast<vtkIdType>(nv), [&](vtkIdType begin, vtkIdType end) {
      // The stale edges are few and scattered, their ends' data far from the cache: each one found is fetched
      // and evaluated a few finds later (each edge its own slot, so the order does not matter).
      struct Found
      {
        std::int32_t a, b;
        size_t edge;
      } ring[RefreshAhead];
      size_t found = 0, evaluated = 0;
      // The finds from `evaluated` on, two at a time (CostPair), the last one alone if it has no partner.
      auto evaluate = [&](size_t upTo) {
        for (; evaluated + 2 <= upTo; evaluated += 2)
        {
          const Found &f = ring[evaluated % RefreshAhead], &g = ring[(evaluated + 1) % RefreshAhead];
          const std::int32_t a[2] = {f.a, g.a}, b[2] = {f.b, g.b};
          double cost[2];
          this->CostPair(a, b, cost);
          this->edgeCost[f.edge] = cost[0];
          this->edgeCost[g.edge] = cost[1];
          this->edgeState[f.edge] = this->edgeState[g.edge] = 0;
        }
        if (evaluated < upTo)
        {
          const Found &f = ring[evaluated++ % RefreshAhead];
          this->edgeCost[f.edge] = this->Cost(f.a, f.b);
          this->edgeState[f.edge] = 0;
        }
      };
      for (vtkIdType i = begin; i < end; ++i)
        for (size_t e = this->edgeStart[static_cast<size_t>(i)]; e < this->edgeStart[static_cast<size_t>(i) + 1]; ++e)
          if ((this->edgeState[e] & EdgeStale) && this->edgeCost[e] <= limit)
          {
            // This find's slot and the next one's are taken by the two evaluated now.
            if (found >= RefreshAhead && evaluated == found - RefreshAhead)
              evaluate(found - RefreshAhead + 2);
            Found &slot = ring[found % RefreshAhead];
            slot = {static_cast<std::int32_t>(i), this->edgeOther[e], e};
            this->FetchVertex(static_cast<size_t>(slot.a));
            this->FetchVertex(static_cast<size_t>(slot.b));
            ++found;
            if (found > RefreshAhead / 2)
            {
              const Found &next = ring[(found - 1 - RefreshAhead / 2) % RefreshAhead];
              __builtin_prefetch(this->refs.data() + this->links[static_cast<size_t>(next.a)].start);
            }
          }
      evaluate(found);
      if (found)
        any = true;
    });
    return any;
  }
  static constexpr size_t RefreshAhead = 8;

  double Cost(std::int32_t a, std::int32_t b) const
  {
    Vec3 x;
    double cost;
    this->Place(a, b, x, cost, true);
    return cost;
  }

  const Vec3 &Point(size_t corner) const { return this->points[static_cast<size_t>(this->triangles[corner])]; }

  // The plane through the boundary edge u-w perpendicular to its one triangle, added to u's quadric. It is
  // computed from the lower-numbered end, so that both ends add the same plane.
  void AddBoundaryPlane(std::int32_t u, std::int32_t w)
  {
    const std::int32_t from = std::min(u, w), to = std::max(u, w);
    const Vec3 &pf = this->points[static_cast<size_t>(from)], &pt = this->points[static_cast<size_t>(to)];
    this->ForTriangles(u, [&](size_t t) {
      if (!this->Contains(t, w))
        return;
      const Vec3 &p = this->Point(4 * t), &q = this->Point(4 * t + 1), &r = this->Point(4 * t + 2);
      const Vec3 normal = Cross(q - p, r - p);
      const Vec3 edge = pt - pf;
      Vec3 side = Cross(edge, normal);
      const double length = Norm(side);
      if (!(length > 0))
        return;
      side = (1.0 / length) * side;
      // Weighted like the triangle quadrics (area), strongly, so the outline moves far less than the inside.
      this->quadrics[static_cast<size_t>(u)].AddPlane(side, -Dot(side, pf), 100.0 * Dot(edge, edge));
      this->flags[static_cast<size_t>(u)] |= Boundary;
    });
  }

  template <typename Visit>
  void ForTriangles(std::int32_t v, Visit &&visit) const
  {
    const Links &l = this->links[static_cast<size_t>(v)];
    const std::int32_t *r = this->refs.data() + l.start;
    for (std::uint32_t i = 0; i < l.count; ++i)
    {
      const std::int32_t t = r[i];
      if (!this->triangles[4 * static_cast<size_t>(t) + 3])
        visit(static_cast<size_t>(t));
    }
  }

  bool Contains(size_t t, std::int32_t v) const
  {
    const std::int32_t *c = &this->triangles[4 * t];
    return c[0] == v || c[1] == v || c[2] == v;
  }

  // Whether the neighbourhood of the edge a-b is flat across an axis (see Place).
  bool Flat(std::int32_t a, std::int32_t b) const
  {
    const std::uint8_t entries =
      (this->flags[static_cast<size_t>(a)] | this->flags[static_cast<size_t>(b)]) & QuadricEntries;
    return entries == AlongX || entries == AlongY || entries == AlongZ;
  }

  // The costs of two edges, a[i]-b[i], as Cost gives them. Two edges whose quadrics are not flat are placed
  // together, one in each half of SSE2 registers, with the operations of Place in its order (each product, sum,
  // difference and quotient rounded as there, a lane's choices made by bit masks); an edge that would leave the
  // common path of Place (a flat neighbourhood, no trace, a point far off or undefined) is placed by Place
  // itself.
  void CostPair(const std::int32_t a[2], const std::int32_t b[2], double cost[2]) const
  {
#ifdef __SSE2__
    if (!this->Flat(a[0], b[0]) && !this->Flat(a[1], b[1]))
    {
      Quadric q[2];
      for (int i = 0; i < 2; ++i)
      {
        q[i] = this->quadrics[static_cast<size_t>(a[i])];
        q[i].Add(this->quadrics[static_cast<size_t>(b[i])]);
      }
      auto lanes = [](double l0, double l1) { return _mm_set_pd(l1, l0); };
      const __m128d a0 = lanes(q[0].a[0], q[1].a[0]), a1 = lanes(q[0].a[1], q[1].a[1]), a2 = lanes(q[0].a[2], q[1].a[2]);
      const __m128d a3 = lanes(q[0].a[3], q[1].a[3]), a4 = lanes(q[0].a[4], q[1].a[4]), a5 = lanes(q[0].a[5], q[1].a[5]);
      const __m128d b0 = lanes(q[0].b[0], q[1].b[0]), b1 = lanes(q[0].b[1], q[1].b[1]), b2 = lanes(q[0].b[2], q[1].b[2]);
      const __m128d qc = lanes(q[0].c, q[1].c);
      const __m128d zero = _mm_setzero_pd();
      const __m128d trace = _mm_add_pd(_mm_add_pd(a0, a3), a5);
      if (_mm_movemask_pd(_mm_cmpgt_pd(trace, zero)) == 3)
      {
        const Vec3 &pa0 = this->points[static_cast<size_t>(a[0])], &pb0 = this->points[static_cast<size_t>(b[0])];
        const Vec3 &pa1 = this->points[static_cast<size_t>(a[1])], &pb1 = this->points[static_cast<size_t>(b[1])];
        const __m128d pax = lanes(pa0.x, pa1.x), pay = lanes(pa0.y, pa1.y), paz = lanes(pa0.z, pa1.z);
        const __m128d pbx = lanes(pb0.x, pb1.x), pby = lanes(pb0.y, pb1.y), pbz = lanes(pb0.z, pb1.z);
        const __m128d half = _mm_set1_pd(0.5);
        const __m128d midx = _mm_mul_pd(half, _mm_add_pd(pax, pbx)), midy = _mm_mul_pd(half, _mm_add_pd(pay, pby)),
                      midz = _mm_mul_pd(half, _mm_add_pd(paz, pbz));
        const __m128d dx = _mm_sub_pd(pbx, pax), dy = _mm_sub_pd(pby, pay), dz = _mm_sub_pd(pbz, paz);
        auto dot = [](__m128d ax, __m128d ay, __m128d az, __m128d bx, __m128d by, __m128d bz) {
          return _mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, bx), _mm_mul_pd(ay, by)), _mm_mul_pd(az, bz));
        };
        const __m128d length2 = dot(dx, dy, dz, dx, dy, dz);
        const __m128d eps = _mm_mul_pd(_mm_set1_pd(FreeDirection), trace);
        const __m128d s00 = _mm_add_pd(a0, eps), s01 = a1, s02 = a2, s11 = _mm_add_pd(a3, eps), s12 = a4,
                      s22 = _mm_add_pd(a5, eps);
        auto cof = [](__m128d p, __m128d q, __m128d r, __m128d t) { return _mm_sub_pd(_mm_mul_pd(p, q), _mm_mul_pd(r, t)); };
        const __m128d c00 = cof(s11, s22, s12, s12), c01 = cof(s02, s12, s01, s22), c02 = cof(s01, s12, s02, s11);
        const __m128d c11 = cof(s00, s22, s02, s02), c12 = cof(s01, s02, s00, s12), c22 = cof(s00, s11, s01, s01);
        const __m128d inverseDet = _mm_div_pd(_mm_set1_pd(1.0),
          _mm_add_pd(_mm_add_pd(_mm_mul_pd(s00, c00), _mm_mul_pd(s01, c01)), _mm_mul_pd(s02, c02)));
        auto solve = [&](__m128d rx, __m128d ry, __m128d rz, __m128d &ox, __m128d &oy, __m128d &oz) {
          ox = _mm_mul_pd(inverseDet, dot(c00, c01, c02, rx, ry, rz));
          oy = _mm_mul_pd(inverseDet, dot(c01, c11, c12, rx, ry, rz));
          oz = _mm_mul_pd(inverseDet, dot(c02, c12, c22, rx, ry, rz));
        };
        // The volume planes, one edge at a time; a lane without one keeps g = w = 0, h = gw = 0.
        double g[3][2] = {}, hs[2] = {};
        bool planes[2] = {false, false};
        if (this->volumePreservation)
          for (int i = 0; i < 2; ++i)
          {
            Vec3 gi;
            double hi;
            planes[i] = this->VolumePlaneFromSums(a[i], b[i], gi, hi);
            if (planes[i])
            {
              g[0][i] = gi.x, g[1][i] = gi.y, g[2][i] = gi.z;
              hs[i] = hi;
            }
          }
        const __m128d gx = lanes(g[0][0], g[0][1]), gy = lanes(g[1][0], g[1][1]), gz = lanes(g[2][0], g[2][1]);
        const __m128d h = lanes(hs[0], hs[1]);
        const __m128d withPlane =
          _mm_castsi128_pd(_mm_set_epi64x(-static_cast<long long>(planes[1]), -static_cast<long long>(planes[0])));
        __m128d wx, wy, wz;
        solve(gx, gy, gz, wx, wy, wz);
        wx = _mm_and_pd(withPlane, wx), wy = _mm_and_pd(withPlane, wy), wz = _mm_and_pd(withPlane, wz);
        const __m128d gw = _mm_and_pd(withPlane, dot(gx, gy, gz, wx, wy, wz));
        const __m128d project = _mm_cmpgt_pd(gw, zero);
        __m128d cx = midx, cy = midy, cz = midz;
        auto apply = [&](__m128d xx, __m128d xy, __m128d xz, __m128d &ox, __m128d &oy, __m128d &oz) {
          ox = dot(a0, a1, a2, xx, xy, xz);
          oy = dot(a1, a3, a4, xx, xy, xz);
          oz = dot(a2, a4, a5, xx, xy, xz);
        };
        const __m128d minusOne = _mm_set1_pd(-1.0);
        for (int damped = 0; damped < 3; ++damped)
        {
          __m128d rx, ry, rz;
          apply(cx, cy, cz, rx, ry, rz);
          rx = _mm_add_pd(rx, b0), ry = _mm_add_pd(ry, b1), rz = _mm_add_pd(rz, b2);
          __m128d sx, sy, sz;
          solve(rx, ry, rz, sx, sy, sz);
          sx = _mm_mul_pd(minusOne, sx), sy = _mm_mul_pd(minusOne, sy), sz = _mm_mul_pd(minusOne, sz);
          const __m128d f = _mm_div_pd(
            _mm_sub_pd(_mm_sub_pd(h, dot(gx, gy, gz, cx, cy, cz)), dot(gx, gy, gz, sx, sy, sz)), gw);
          auto projected = [&](__m128d sv, __m128d wv) {
            return _mm_or_pd(_mm_and_pd(project, _mm_add_pd(sv, _mm_mul_pd(f, wv))), _mm_andnot_pd(project, sv));
          };
          sx = projected(sx, wx), sy = projected(sy, wy), sz = projected(sz, wz);
          cx = _mm_add_pd(cx, sx), cy = _mm_add_pd(cy, sy), cz = _mm_add_pd(cz, sz);
        }
        const __m128d tx = _mm_sub_pd(cx, midx), ty = _mm_sub_pd(cy, midy), tz = _mm_sub_pd(cz, midz);
        // Finite (x - x is 0 for a finite x, not a number otherwise) and within twice the edge of the midpoint.
        const __m128d finite = _mm_and_pd(_mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(cx, cx), zero), _mm_cmpeq_pd(_mm_sub_pd(cy, cy), zero)),
          _mm_cmpeq_pd(_mm_sub_pd(cz, cz), zero));
        const __m128d near = _mm_cmple_pd(dot(tx, ty, tz, tx, ty, tz), _mm_mul_pd(_mm_set1_pd(4.0), length2));
        if (_mm_movemask_pd(_mm_and_pd(finite, near)) == 3)
        {
          __m128d ex, ey, ez;
          apply(cx, cy, cz, ex, ey, ez);
          const __m128d value = _mm_add_pd(_mm_add_pd(dot(cx, cy, cz, ex, ey, ez),
                                             _mm_mul_pd(_mm_set1_pd(2.0), dot(b0, b1, b2, cx, cy, cz))),
            qc);
          const __m128d tie = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(TieBreak), length2), length2);
          const __m128d result = _mm_add_pd(_mm_max_pd(value, zero), tie);
          _mm_storel_pd(&cost[0], result);
          _mm_storeh_pd(&cost[1], result);
          return;
        }
      }
    }
#endif
    for (int i = 0; i < 2; ++i)
      cost[i] = this->Cost(a[i], b[i]);
  }

  // The least cost Place can give the edge a-b: the tie-break term it adds to the error, which is never
  // negative (both computed alike, so the bound holds in floating point too: adding a non-negative error
  // cannot round the sum below the term).
  double LeastCost(std::int32_t a, std::int32_t b) const
  {
    const Vec3 &pa = this->points[static_cast<size_t>(a)], &pb = this->points[static_cast<size_t>(b)];
    const double length2 = Dot(pb - pa, pb - pa);
    return TieBreak * length2 * length2;
  }

  // The point the edge a-b collapses into and the error there.
  // With `fromSums` the volume plane is taken from the vertices' star sums (valid at the start of a pass).
  void Place(std::int32_t a, std::int32_t b, Vec3 &x, double &cost, bool fromSums = false) const
  {
    const Vec3 &pa = this->points[static_cast<size_t>(a)], &pb = this->points[static_cast<size_t>(b)];
    const Vec3 mid = 0.5 * (pa + pb);
    const double length2 = Dot(pb - pa, pb - pa);
    x = mid;
    // A flat neighbourhood: every triangle around a and b in one plane across an axis, as on most of a voxel
    // surface (a merged quadric with one entry, on the diagonal, which the vertices' flags tell without loading
    // the quadrics). The midpoint lies in that plane, where the quadric is zero, and a vertex moved within the
    // plane of all its triangles leaves the enclosed volume as it was: the collapse goes to the midpoint at no
    // error. (The damped solve below gives the same point but for rounding, amplified by the damping along the
    // plane to some 1e-6 of the edge, after walking the triangles for the volume.) Boundary vertices never take
    // this path: their outline planes stand across the surface's.
    const std::uint8_t entries =
      (this->flags[static_cast<size_t>(a)] | this->flags[static_cast<size_t>(b)]) & QuadricEntries;
    if (entries == AlongX || entries == AlongY || entries == AlongZ)
    {
      cost = TieBreak * length2 * length2;
      return;
    }
    Quadric q = this->quadrics[static_cast<size_t>(a)];
    q.Add(this->quadrics[static_cast<size_t>(b)]);
    // The minimum of the quadric, damped towards the midpoint: S = A + eps I with eps a small fraction of A's
    // trace. Along the directions in which the neighbourhood is flat or straight (A's small eigenvalues) the
    // damping dominates and the point stays at the midpoint. S is positive definite, so its inverse (by
    // cofactors) always exists and the volume plane can always be met. One damped step falls short of the
    // minimum along a direction of eigenvalue lambda by the fraction eps / (lambda + eps), which pulls the point
    // towards the midpoint across a feature whose one side is much stiffer than the other (a sharp edge between
    // a large and a small face is rounded; an open outline's plane, lambda ~ 1000 eps, is missed by 1e-3 of the
    // distance). Each further damped step from the point reached multiplies the shortfall by that fraction
    // again; three leave its cube, while along the flat and straight directions the point still barely moves.
    const double trace = q.a[0] + q.a[3] + q.a[5];
    if (trace > 0)
    {
      const double eps = FreeDirection * trace;
      const double s00 = q.a[0] + eps, s01 = q.a[1], s02 = q.a[2], s11 = q.a[3] + eps, s12 = q.a[4], s22 = q.a[5] + eps;
      const double c00 = s11 * s22 - s12 * s12, c01 = s02 * s12 - s01 * s22, c02 = s01 * s12 - s02 * s11;
      const double c11 = s00 * s22 - s02 * s02, c12 = s01 * s02 - s00 * s12, c22 = s00 * s11 - s01 * s01;
      const double inverseDet = 1.0 / (s00 * c00 + s01 * c01 + s02 * c02);
      auto solve = [&](const Vec3 &r) {
        return inverseDet * Vec3{c00 * r.x + c01 * r.y + c02 * r.z, c01 * r.x + c11 * r.y + c12 * r.z,
                              c02 * r.x + c12 * r.y + c22 * r.z};
      };
      Vec3 g, w;
      double h = 0, gw = 0;
      if (this->volumePreservation && (fromSums ? this->VolumePlaneFromSums(a, b, g, h) : this->VolumePlane(a, b, g, h)))
      {
        w = solve(g);
        gw = Dot(g, w);
      }
      Vec3 candidate = mid;
      for (int damped = 0; damped < 3; ++damped)
      {
        const Vec3 gradient = q.Apply(candidate) + Vec3{q.b[0], q.b[1], q.b[2]};
        Vec3 step = -1.0 * solve(gradient);
        // The least change of the damped quadric that puts the point on the plane g.x = h.
        if (gw > 0)
          step = step + ((h - Dot(g, candidate) - Dot(g, step)) / gw) * w;
        candidate = candidate + step;
      }
      const Vec3 step = candidate - mid;
      if (std::isfinite(candidate.x) && std::isfinite(candidate.y) && std::isfinite(candidate.z) &&
        Dot(step, step) <= 4.0 * length2)
      {
        x = candidate;
      }
      else
      {
        // Far off or undefined: the best of the midpoint and the two ends.
        double best = q.Evaluate(mid);
        for (const Vec3 *p : {&pa, &pb})
        {
          const double value = q.Evaluate(*p);
          if (value < best)
          {
            best = value;
            x = *p;
          }
        }
      }
    }
    cost = std::max(0.0, q.Evaluate(x)) + TieBreak * length2 * length2;
  }

  // The plane g.x = h on which a collapse of a-b into x keeps the volume under the surface's triangles around
  // a and b (as seen from the origin): each triangle's signed volume p0.(p1 x p2)/6 is linear in its moved corner.
  bool VolumePlane(std::int32_t a, std::int32_t b, Vec3 &g, double &h) const
  {
    g = Vec3();
    h = 0;
    auto add = [&](size_t t, bool skipShared) {
      const bool shared = this->Contains(t, a) && this->Contains(t, b);
      if (skipShared && shared)
        return;
      const std::int32_t *c = &this->triangles[4 * t];
      const Vec3 &p0 = this->points[static_cast<size_t>(c[0])], &p1 = this->points[static_cast<size_t>(c[1])],
                 &p2 = this->points[static_cast<size_t>(c[2])];
      h += Dot(p0, Cross(p1, p2));
      if (shared)
        return;  // it vanishes
      int k = (c[0] == a || c[0] == b) ? 0 : (c[1] == a || c[1] == b) ? 1 : 2;
      const Vec3 &q1 = this->points[static_cast<size_t>(c[(k + 1) % 3])];
      const Vec3 &q2 = this->points[static_cast<size_t>(c[(k + 2) % 3])];
      g = g + Cross(q1, q2);
    };
    this->ForTriangles(a, [&](size_t t) { add(t, false); });
    this->ForTriangles(b, [&](size_t t) { add(t, true); });
    return Dot(g, g) > 0;
  }

  // The same plane from the star sums of a and b, less the two triangles on the edge: a walk over a's triangle
  // list, without the positions of the others.
  bool VolumePlaneFromSums(std::int32_t a, std::int32_t b, Vec3 &g, double &h) const
  {
    g = this->starG[static_cast<size_t>(a)] + this->starG[static_cast<size_t>(b)];
    h = this->starH[static_cast<size_t>(a)] + this->starH[static_cast<size_t>(b)];
    this->ForTriangles(a, [&](size_t t) {
      const std::int32_t *c = &this->triangles[4 * t];
      const int ka = c[0] == a ? 0 : c[1] == a ? 1 : 2;
      const int kb = c[0] == b ? 0 : c[1] == b ? 1 : c[2] == b ? 2 : -1;
      if (kb < 0)
        return;
      const Vec3 &p0 = this->points[static_cast<size_t>(c[0])], &p1 = this->points[static_cast<size_t>(c[1])],
                 &p2 = this->points[static_cast<size_t>(c[2])];
      const Vec3 *p[3] = {&p0, &p1, &p2};
      h -= Dot(p0, Cross(p1, p2));
      g = g - Cross(*p[(ka + 1) % 3], *p[(ka + 2) % 3]) - Cross(*p[(kb + 1) % 3], *p[(kb + 2) % 3]);
    });
    return Dot(g, g) > 0;
  }

  // Sums over the triangles around u of the volume terms: p0.(p1 x p2), and the cross product of the two corners
  // other than u (the gradient of the triangle's volume term in u).
  void StarSums(size_t u)
  {
    Vec3 g;
    double h = 0;
    this->ForTriangles(static_cast<std::int32_t>(u), [&](size_t t) {
      const std::int32_t *c = &this->triangles[4 * t];
      const Vec3 &p0 = this->points[static_cast<size_t>(c[0])], &p1 = this->points[static_cast<size_t>(c[1])],
                 &p2 = this->points[static_cast<size_t>(c[2])];
      const Vec3 *p[3] = {&p0, &p1, &p2};
      const int k = static_cast<size_t>(c[0]) == u ? 0 : static_cast<size_t>(c[1]) == u ? 1 : 2;
      h += Dot(p0, Cross(p1, p2));
      g = g + Cross(*p[(k + 1) % 3], *p[(k + 2) % 3]);
    });
    this->starG[u] = g;
    this->starH[u] = h;
  }

  // Whether triangle t, with its corner `moving` moved to x, keeps its side and its shape: it turns by less than
  // the flip angle, and it does not become a needle where it was none.
  bool KeepsShape(size_t t, std::int32_t moving, const Vec3 &x) const
  {
    const std::int32_t *c = &this->triangles[4 * t];
    Vec3 p[3], n[3];
    for (int k = 0; k < 3; ++k)
    {
      p[k] = this->points[static_cast<size_t>(c[k])];
      n[k] = c[k] == moving ? x : p[k];
    }
    const Vec3 before = Cross(p[1] - p[0], p[2] - p[0]);
    const Vec3 after = Cross(n[1] - n[0], n[2] - n[0]);
    // Turned by less than the flip angle: before.after > FlipCosine |before| |after|, compared in squares.
    const double turn = Dot(before, after);
    if (!(turn > 0 && turn * turn > FlipCosine * FlipCosine * Dot(before, before) * Dot(after, after)))
      return false;
    // A needle where there was none: Shape below NeedleShape (compared in squares first) and below the shape it
    // had.
    const double squares = Dot(n[1] - n[0], n[1] - n[0]) + Dot(n[2] - n[1], n[2] - n[1]) + Dot(n[0] - n[2], n[0] - n[2]);
    if (12.0 * Dot(after, after) < NeedleShape * NeedleShape * squares * squares || !(squares > 0))
      return !this->BecomesNeedle(p, n);
    return true;
  }

  // The needle test in full, for a triangle the test in squares does not clear: p before, n after.
  static bool BecomesNeedle(const Vec3 p[3], const Vec3 n[3])
  {
    const double shapeAfter = Shape(n[0], n[1], n[2]);
    return shapeAfter < NeedleShape && shapeAfter < Shape(p[0], p[1], p[2]);
  }

  // KeepsShape for each of the n triangles listed, their corner `moving` moved to x: whether all do. The
  // triangles are tested two at a time, one in each half of SSE2 registers, with the operations of KeepsShape in
  // its order (products, sums and differences, each rounded as in the scalar code), so each gives the same answer.
  bool AllKeepShape(const std::int32_t *listed, size_t n, std::int32_t moving, const Vec3 &x) const
  {
    size_t i = 0;
#ifdef __SSE2__
    const __m128d xx = _mm_set1_pd(x.x), xy = _mm_set1_pd(x.y), xz = _mm_set1_pd(x.z);
    const __m128d zero = _mm_setzero_pd();
    const __m128d flip = _mm_set1_pd(FlipCosine * FlipCosine), needle = _mm_set1_pd(NeedleShape * NeedleShape);
    const __m128d twelve = _mm_set1_pd(12.0);
    for (; i + 2 <= n; i += 2)
    {
      const std::int32_t *c0 = &this->triangles[4 * static_cast<size_t>(listed[i])];
      const std::int32_t *c1 = &this->triangles[4 * static_cast<size_t>(listed[i + 1])];
      __m128d px[3], py[3], pz[3], nx[3], ny[3], nz[3];
      for (int k = 0; k < 3; ++k)
      {
        const Vec3 &q0 = this->points[static_cast<size_t>(c0[k])], &q1 = this->points[static_cast<size_t>(c1[k])];
        const __m128d xy0 = _mm_loadu_pd(&q0.x), xy1 = _mm_loadu_pd(&q1.x);
        px[k] = _mm_unpacklo_pd(xy0, xy1);
        py[k] = _mm_unpackhi_pd(xy0, xy1);
        pz[k] = _mm_unpacklo_pd(_mm_load_sd(&q0.z), _mm_load_sd(&q1.z));
        const __m128d m = _mm_castsi128_pd(
          _mm_set_epi64x(-static_cast<long long>(c1[k] == moving), -static_cast<long long>(c0[k] == moving)));
        nx[k] = _mm_or_pd(_mm_and_pd(m, xx), _mm_andnot_pd(m, px[k]));
        ny[k] = _mm_or_pd(_mm_and_pd(m, xy), _mm_andnot_pd(m, py[k]));
        nz[k] = _mm_or_pd(_mm_and_pd(m, xz), _mm_andnot_pd(m, pz[k]));
      }
      auto dot = [](__m128d ax, __m128d ay, __m128d az, __m128d bx, __m128d by, __m128d bz) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, bx), _mm_mul_pd(ay, by)), _mm_mul_pd(az, bz));
      };
      auto cross = [](__m128d ax, __m128d ay, __m128d az, __m128d bx, __m128d by, __m128d bz, __m128d &cx,
                     __m128d &cy, __m128d &cz) {
        cx = _mm_sub_pd(_mm_mul_pd(ay, bz), _mm_mul_pd(az, by));
        cy = _mm_sub_pd(_mm_mul_pd(az, bx), _mm_mul_pd(ax, bz));
        cz = _mm_sub_pd(_mm_mul_pd(ax, by), _mm_mul_pd(ay, bx));
      };
      __m128d bx, by, bz, ax, ay, az;
      cross(_mm_sub_pd(px[1], px[0]), _mm_sub_pd(py[1], py[0]), _mm_sub_pd(pz[1], pz[0]), _mm_sub_pd(px[2], px[0]),
        _mm_sub_pd(py[2], py[0]), _mm_sub_pd(pz[2], pz[0]), bx, by, bz);
      cross(_mm_sub_pd(nx[1], nx[0]), _mm_sub_pd(ny[1], ny[0]), _mm_sub_pd(nz[1], nz[0]), _mm_sub_pd(nx[2], nx[0]),
        _mm_sub_pd(ny[2], ny[0]), _mm_sub_pd(nz[2], nz[0]), ax, ay, az);
      const __m128d turn = dot(bx, by, bz, ax, ay, az);
      const __m128d afterSquared = dot(ax, ay, az, ax, ay, az);
      const __m128d turned = _mm_mul_pd(_mm_mul_pd(flip, dot(bx, by, bz, bx, by, bz)), afterSquared);
      const __m128d kept = _mm_and_pd(_mm_cmpgt_pd(turn, zero), _mm_cmpgt_pd(_mm_mul_pd(turn, turn), turned));
      if (_mm_movemask_pd(kept) != 3)
        return false;
      const __m128d e1x = _mm_sub_pd(nx[1], nx[0]), e1y = _mm_sub_pd(ny[1], ny[0]), e1z = _mm_sub_pd(nz[1], nz[0]);
      const __m128d e2x = _mm_sub_pd(nx[2], nx[1]), e2y = _mm_sub_pd(ny[2], ny[1]), e2z = _mm_sub_pd(nz[2], nz[1]);
      const __m128d e3x = _mm_sub_pd(nx[0], nx[2]), e3y = _mm_sub_pd(ny[0], ny[2]), e3z = _mm_sub_pd(nz[0], nz[2]);
      const __m128d squares = _mm_add_pd(
        _mm_add_pd(dot(e1x, e1y, e1z, e1x, e1y, e1z), dot(e2x, e2y, e2z, e2x, e2y, e2z)), dot(e3x, e3y, e3z, e3x, e3y, e3z));
      const __m128d thin = _mm_or_pd(_mm_cmplt_pd(_mm_mul_pd(twelve, afterSquared), _mm_mul_pd(_mm_mul_pd(needle, squares), squares)),
        _mm_cmpngt_pd(squares, zero));
      const int check = _mm_movemask_pd(thin);
      for (int lane = 0; lane < 2; ++lane)
        if (check & (1 << lane))
        {
          const std::int32_t *c = lane ? c1 : c0;
          Vec3 p[3], q[3];
          for (int k = 0; k < 3; ++k)
          {
            p[k] = this->points[static_cast<size_t>(c[k])];
            q[k] = c[k] == moving ? x : p[k];
          }
          if (BecomesNeedle(p, q))
            return false;
        }
    }
#endif
    for (; i < n; ++i)
      if (!this->KeepsShape(static_cast<size_t>(listed[i]), moving, x))
        return false;
    return true;
  }

  // Whether collapsing a-b into x keeps the surface manifold and sound. Each end's triangles are walked once:
  // for its neighbours (the link condition and the valence) and for the triangles that stay, which are listed
  // and must keep their side and their shape (AllKeepShape, a batch at a time).
  bool Allowed(std::int32_t a, std::int32_t b, const Vec3 &x)
  {
    if ((this->flags[static_cast<size_t>(a)] | this->flags[static_cast<size_t>(b)]) & Locked)
      return false;
    bool ok = true;
    std::int32_t staying[StayBatch];
    size_t stays = 0;
    auto stay = [&](size_t t, std::int32_t moving) {
      staying[stays++] = static_cast<std::int32_t>(t);
      if (stays == StayBatch)
      {
        ok = ok && this->AllKeepShape(staying, stays, moving, x);
        stays = 0;
      }
    };
    // Neighbours of a, marked; a's triangles that stay, checked.
    const std::uint32_t seen = this->NextStamp();
    size_t neighboursA = 0;
    int shared = 0;
    this->ForTriangles(a, [&](size_t t) {
      if (this->Contains(t, b))
        ++shared;
      else
        stay(t, a);
      for (int k = 0; k < 3; ++k)
      {
        const std::int32_t w = this->triangles[4 * t + k];
        if (w != a && this->marks[static_cast<size_t>(w)] != seen)
        {
          this->marks[static_cast<size_t>(w)] = seen;
          ++neighboursA;
        }
      }
    });
    ok = ok && this->AllKeepShape(staying, stays, a, x);
    stays = 0;
    if (!ok || shared == 0 || shared > 2)
      return false;
    if (shared == 2 && (this->flags[static_cast<size_t>(a)] & this->flags[static_cast<size_t>(b)] & Boundary))
      return false;  // an inside edge between two outline vertices: the collapse would pinch the surface
    // Link condition: a and b may share only the vertices opposite the edge. b's triangles that stay, checked.
    int common = 0;
    size_t neighboursB = 0;
    const std::uint32_t seenB = this->NextStamp();
    if (seenB < seen)
      return false;  // the marks were cleared in between (once in four billion): refuse rather than guess
    this->ForTriangles(b, [&](size_t t) {
      bool onEdge = false;
      for (int k = 0; k < 3; ++k)
      {
        const std::int32_t w = this->triangles[4 * t + k];
        if (w == b)
          continue;
        if (w == a)
        {
          onEdge = true;
          continue;
        }
        std::uint32_t &m = this->marks[static_cast<size_t>(w)];
        if (m == seen)
        {
          ++common;
          m = seenB;
          ++neighboursB;
        }
        else if (m != seenB)
        {
          m = seenB;
          ++neighboursB;
        }
      }
      if (!onEdge)
        stay(t, b);
    });
    ok = ok && this->AllKeepShape(staying, stays, b, x);
    if (!ok || common != shared)
      return false;
    // Valence after the collapse: a's neighbours and b's, less a and b themselves and the shared ones. Under
    // three, the part is a tetrahedron or smaller and would fold into two triangles on the same three vertices.
    const size_t valence = neighboursA - 1 + neighboursB - static_cast<size_t>(common);
    return valence <= vtkQuadricEdgeCollapse::MaximumValence && valence >= 3;
  }

  // Collapses b into a at x; returns the number of triangles removed. a and its neighbours are marked changed in
  // this pass, so that their edges are placed again before they collapse and evaluated again in the next.
  size_t Collapse(std::int32_t a, std::int32_t b, const Vec3 &x, std::uint32_t pass)
  {
    const size_t ua = static_cast<size_t>(a), ub = static_cast<size_t>(b);
    size_t removed = 0;
    // a's new triangle list: its own that stay, then b's that stay; appended at the end of the flat array.
    const std::int64_t newStart = static_cast<std::int64_t>(this->refs.size());
    // Room first: the walks below read the lists they append to.
    const size_t needed = this->refs.size() + this->links[ua].count + this->links[ub].count;
    if (this->refs.capacity() < needed)
      this->refs.reserve(std::max(needed, 2 * this->refs.capacity()));
    // The vertices of a's new triangles are marked changed as they are listed.
    auto mark = [&](const std::int32_t *c) {
      for (int k = 0; k < 3; ++k)
        this->dirtyIn[static_cast<size_t>(c[k])] = pass;
    };
    this->ForTriangles(a, [&](size_t t) {
      if (this->Contains(t, b))
      {
        this->triangles[4 * t + 3] = 1;
        ++removed;
      }
      else
      {
        this->refs.push_back(static_cast<std::int32_t>(t));
        mark(&this->triangles[4 * t]);
      }
    });
    this->ForTriangles(b, [&](size_t t) {
      std::int32_t *c = &this->triangles[4 * t];
      for (int k = 0; k < 3; ++k)
        if (c[k] == b)
          c[k] = a;
      this->refs.push_back(static_cast<std::int32_t>(t));
      mark(c);
    });
    this->links[ua].start = newStart;
    this->links[ua].count = static_cast<std::uint32_t>(static_cast<std::int64_t>(this->refs.size()) - newStart);
    this->links[ub].count = 0;
    this->flags[ub] |= Dead;
    this->flags[ua] |= this->flags[ub] & (Boundary | QuadricEntries);
    this->points[ua] = x;
    this->quadrics[ua].Add(this->quadrics[ub]);
    this->dirtyIn[ua] = pass;
    if (this->refs.size() > 3 * this->initialReferences)
      this->CompactReferences();
    return removed;
  }

  std::uint32_t NextStamp()
  {
    if (++this->stamp == 0)
    {
      std::fill(this->marks.begin(), this->marks.end(), 0);
      this->stamp = 1;
    }
    return this->stamp;
  }

  void CompactReferences()
  {
    std::vector<std::int32_t> compact;
    compact.reserve(3 * this->initialReferences + ReferenceSlack);
    for (size_t v = 0; v < this->links.size(); ++v)
    {
      const std::int64_t s = static_cast<std::int64_t>(compact.size());
      if (!(this->flags[v] & Dead))
        this->ForTriangles(static_cast<std::int32_t>(v), [&](size_t t) { compact.push_back(static_cast<std::int32_t>(t)); });
      this->links[v].start = s;
      this->links[v].count = static_cast<std::uint32_t>(static_cast<std::int64_t>(compact.size()) - s);
    }
    this->refs.swap(compact);
    this->initialReferences = std::max<size_t>(this->refs.size(), 1);
  }

  static constexpr size_t StayBatch = 32;  // the triangles Allowed lists before testing their shapes
  static constexpr size_t ReferenceSlack = 1024;  // beyond three times the lists' size: the last collapse's

  struct Links
  {
    std::int64_t start = 0;  // the vertex's triangles: refs[start .. start + count)
    std::uint32_t count = 0;
  };

  bool volumePreservation;
  // Per vertex, in separate flat arrays: the placement reads positions around an edge, the collapse loop flags
  // and links, and only the two ends' quadrics.
  FlatArray<Vec3> points;
  FlatArray<Quadric> quadrics;
  FlatArray<Links> links;
  std::vector<std::uint8_t> flags;
  std::vector<std::uint32_t> marks;    // stamp of the last neighbourhood walk that saw the vertex
  std::vector<std::uint32_t> dirtyIn;  // the last pass a collapse changed the vertex's neighbourhood
  std::uint32_t stamp = 0;
  FlatArray<std::int32_t> triangles;  // four per triangle: its three vertices, then 1 once it is removed
  std::vector<std::int32_t> refs;
  size_t initialReferences = 0;
  // The open edges of the current pass: those of vertex u to its higher-numbered neighbours are
  // edgeOther/edgeCost[edgeStart[u] .. edgeStart[u + 1]).
  FlatArray<size_t> edgeStart;
  FlatArray<std::int32_t> edgeOther;
  FlatArray<double> edgeCost;
  FlatArray<std::uint8_t> edgeState;
  std::vector<std::vector<std::int32_t>> blockEdges;  // a block's changed vertices' edges (see UpdateEdges)
  std::vector<size_t> blockStart;                     // the offset of a block's edges (see UpdateEdges)
  static constexpr size_t EdgeBlock = 4096;
  FlatArray<size_t> nextStart;  // the next pass's arrays, kept from pass to pass for their memory
  FlatArray<std::int32_t> nextOther;
  FlatArray<double> nextCost;
  FlatArray<std::uint8_t> nextState;
  // Per vertex, for the volume planes of a pass's evaluations: see StarSums.
  FlatArray<Vec3> starG;
  FlatArray<double> starH;
  // The scans of Limit: each thread's counts of the edges by the top bits of their costs, and its share of the
  // group gathered; the counts added over the threads.
  struct Tally
  {
    std::vector<size_t> count;
    size_t n = 0;
    std::uint64_t least = 0, most = 0;
    bool ordered = true;
    std::vector<double> gathered;
  };
  vtkSMPThreadLocal<Tally> tallies;
  std::vector<size_t> groupCount;
  FlatArray<Pair> sortBuffer;
  std::vector<size_t> sortPlaces;  // per chunk and digit (see RadixSort)
  static constexpr size_t SortChunk = 1 << 15;
  size_t candidates = 0;
  bool ordered = true;  // all costs of the pass are ordered by their bit patterns
};
} // namespace

int vtkQuadricEdgeCollapse::RequestData(
  vtkInformation *, vtkInformationVector **inputVector, vtkInformationVector *outputVector)
{
  vtkPolyData *input = vtkPolyData::GetData(inputVector[0]);
  vtkPolyData *output = vtkPolyData::GetData(outputVector);
  this->ActualReduction = 0.0;
  if (!input || !output)
    return 0;
  if (input->GetNumberOfPoints() >= (vtkIdType(1) << 31) || input->GetNumberOfCells() >= (vtkIdType(1) << 31) / 3)
  {
    vtkErrorMacro("the surface has too many points or triangles to decimate");
    return 0;
  }
  Collapser collapser(input, this->VolumePreservation);
  const size_t triangles = collapser.NumberOfTriangles();
  const size_t toRemove = static_cast<size_t>(std::floor(this->TargetReduction * static_cast<double>(triangles)));
  this->UpdateProgress(0.0);
  const size_t removed = collapser.Run(toRemove, [this](double fraction) { this->UpdateProgress(fraction); });
  output->ShallowCopy(collapser.Output());
  this->ActualReduction = triangles ? static_cast<double>(removed) / static_cast<double>(triangles) : 0.0;
  this->UpdateProgress(1.0);
  return 1;
}

void vtkQuadricEdgeCollapse::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "TargetReduction: " << this->TargetReduction << "\n";
  os << indent << "VolumePreservation: " << this->VolumePreservation << "\n";
  os << indent << "ActualReduction: " << this->ActualReduction << "\n";
}
