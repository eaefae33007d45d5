#include "vtkQuadricEdgeCollapse.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

struct Candidate
{
  double cost;
  std::int32_t a, b;       // the edge; a survives
  std::uint32_t va, vb;    // the vertices' versions when the cost was computed
};
// The cheapest on top; equal costs in the order of their vertices, so the result does not depend on the heap.
struct CostlierThan
{
  bool operator()(const Candidate &l, const Candidate &r) const
  {
    if (l.cost != r.cost)
      return l.cost > r.cost;
    if (l.a != r.a)
      return l.a > r.a;
    return l.b > r.b;
  }
};

// A priority queue of candidates, cheapest on top, as a flat four-ary heap: half the levels of a binary heap, and
// the four children of a node share a cache line or two. Candidates are ordered totally (cost, then vertices), so
// the order in which they leave does not depend on how the heap arranges them.
class CandidateHeap
{
public:
  void reserve(size_t n) { this->items.reserve(n); }
  bool empty() const { return this->items.empty(); }
  size_t size() const { return this->items.size(); }
  // Builds the heap from unordered candidates.
  void Assign(std::vector<Candidate> &&candidates)
  {
    this->items = std::move(candidates);
    const size_t n = this->items.size();
    if (n < 2)
      return;
    for (size_t i = (n - 2) / 4 + 1; i-- > 0;)
      this->SiftDown(i);
  }
  void Push(const Candidate &c)
  {
    size_t i = this->items.size();
    this->items.push_back(c);
    const CostlierThan costlier;
    while (i > 0)
    {
      const size_t parent = (i - 1) / 4;
      if (!costlier(this->items[parent], c))
        break;
      this->items[i] = this->items[parent];
      i = parent;
    }
    this->items[i] = c;
  }
  // Drops the candidates `stale` says can never be used, and rebuilds the heap from the rest.
  template <typename Stale>
  void Purge(Stale &&stale)
  {
    this->items.erase(std::remove_if(this->items.begin(), this->items.end(), stale), this->items.end());
    std::vector<Candidate> rest;
    rest.swap(this->items);
    this->Assign(std::move(rest));
  }
  Candidate Pop()
  {
    const Candidate top = this->items.front();
    const Candidate last = this->items.back();
    this->items.pop_back();
    if (!this->items.empty())
    {
      this->items.front() = last;
      this->SiftDown(0);
    }
    return top;
  }

private:
  void SiftDown(size_t i)
  {
    const CostlierThan costlier;
    const size_t n = this->items.size();
    const Candidate c = this->items[i];
    for (;;)
    {
      const size_t first = 4 * i + 1;
      if (first >= n)
        break;
      size_t best = first;
      const size_t end = std::min(first + 4, n);
      for (size_t k = first + 1; k < end; ++k)
        if (costlier(this->items[best], this->items[k]))
          best = k;
      if (!costlier(c, this->items[best]))
        break;
      this->items[i] = this->items[best];
      i = best;
    }
    this->items[i] = c;
  }

  std::vector<Candidate> items;
};

// Shape of a triangle: 1 for an equilateral one, 0 for a degenerate one.
double Shape(const Vec3 &p, const Vec3 &q, const Vec3 &r)
{
  const double twiceArea = Norm(Cross(q - p, r - p));
  const double squares = Dot(q - p, q - p) + Dot(r - q, r - q) + Dot(p - r, p - r);
  return squares > 0 ? 2.0 * std::sqrt(3.0) * twiceArea / squares : 0.0;
}

const double FreeDirection = 1e-3;   // an eigenvalue below this fraction of the largest leaves its direction free
const double FlipCosine = 0.2;       // a triangle may turn by up to about 78 degrees in one collapse
const double NeedleShape = 0.05;     // below this shape a triangle is a needle
const double TieBreak = 1e-8;        // orders collapses of equal error shortest edge first

class Collapser
{
public:
  Collapser(vtkPolyData *input, bool volumePreservation) : volumePreservation(volumePreservation)
  {
    const vtkIdType n = input->GetNumberOfPoints();
    this->vertices.resize(static_cast<size_t>(n));
    for (vtkIdType i = 0; i < n; ++i)
    {
      double p[3];
      input->GetPoint(i, p);
      this->vertices[static_cast<size_t>(i)].p = {p[0], p[1], p[2]};
    }
    if (vtkCellArray *polys = input->GetPolys())
    {
      auto iter = vtk::TakeSmartPointer(polys->NewIterator());
      for (iter->GoToFirstCell(); !iter->IsDoneWithTraversal(); iter->GoToNextCell())
      {
        vtkIdType size;
        const vtkIdType *ids;
        iter->GetCurrentCell(size, ids);
        if (size != 3 || ids[0] == ids[1] || ids[1] == ids[2] || ids[0] == ids[2])
          continue;
        for (int k = 0; k < 3; ++k)
          this->triangles.push_back(static_cast<std::int32_t>(ids[k]));
        this->triangles.push_back(0);  // not removed
      }
    }
    const size_t m = this->triangles.size() / 4;

    // Vertex -> triangles, in one flat array.
    std::vector<std::uint32_t> count(static_cast<size_t>(n), 0);
    for (size_t t = 0; t < m; ++t)
      for (int k = 0; k < 3; ++k)
        ++count[static_cast<size_t>(this->triangles[4 * t + k])];
    std::int64_t offset = 0;
    for (size_t v = 0; v < static_cast<size_t>(n); ++v)
    {
      this->vertices[v].count = count[v];
      this->vertices[v].start = offset;
      offset += count[v];
      count[v] = 0;
    }
    this->refs.resize(static_cast<size_t>(offset));
    for (size_t t = 0; t < m; ++t)
      for (int k = 0; k < 3; ++k)
      {
        const size_t v = static_cast<size_t>(this->triangles[4 * t + k]);
        this->refs[static_cast<size_t>(this->vertices[v].start) + count[v]++] = static_cast<std::int32_t>(t);
      }
    this->initialReferences = this->refs.size();

    // Plane quadrics, area-weighted.
    for (size_t t = 0; t < m; ++t)
    {
      const Vec3 &p = this->Point(4 * t), &q = this->Point(4 * t + 1), &r = this->Point(4 * t + 2);
      const Vec3 normal = Cross(q - p, r - p);
      const double twiceArea = Norm(normal);
      if (!(twiceArea > 0))
        continue;
      const Vec3 unit = (1.0 / twiceArea) * normal;
      for (int k = 0; k < 3; ++k)
        this->vertices[static_cast<size_t>(this->triangles[4 * t + k])].q.AddPlane(unit, -Dot(unit, p), twiceArea / 2);
    }

    // Edges: boundary edges (one triangle) get their perpendicular planes, edges of three or more triangles lock
    // their vertices, every other edge becomes a candidate.
    std::vector<std::pair<std::int32_t, int>> around;
    std::vector<std::pair<std::int32_t, std::int32_t>> edges;
    for (size_t u = 0; u < static_cast<size_t>(n); ++u)
    {
      around.clear();
      for (std::uint32_t i = 0; i < this->vertices[u].count; ++i)
      {
        const std::int32_t t = this->refs[static_cast<size_t>(this->vertices[u].start) + i];
        for (int k = 0; k < 3; ++k)
        {
          const std::int32_t w = this->triangles[4 * static_cast<size_t>(t) + k];
          if (static_cast<size_t>(w) == u)
            continue;
          auto found = std::find_if(around.begin(), around.end(), [w](const auto &e) { return e.first == w; });
          if (found == around.end())
            around.push_back({w, 1});
          else
            ++found->second;
        }
      }
      for (const auto &e : around)
      {
        if (e.second >= 3)
        {
          this->vertices[u].locked = 1;
          this->vertices[static_cast<size_t>(e.first)].locked = 1;
        }
        if (static_cast<size_t>(e.first) < u)
          continue;
        if (e.second == 1)
          this->AddBoundaryPlane(static_cast<std::int32_t>(u), e.first);
        if (e.second <= 2)
          edges.push_back({static_cast<std::int32_t>(u), e.first});
      }
    }
    // The first costs, in parallel: each edge writes its own slot, so any number of threads gives the same heap.
    std::vector<Candidate> first(edges.size());
    vtkSMPTools::For(0, static_cast<vtkIdType>(edges.size()), [&](vtkIdType begin, vtkIdType end) {
      for (vtkIdType i = begin; i < end; ++i)
        first[static_cast<size_t>(i)] = this->Evaluate(edges[static_cast<size_t>(i)].first, edges[static_cast<size_t>(i)].second);
    });
    this->heap.Assign(std::move(first));
  }

  size_t NumberOfTriangles() const { return this->triangles.size() / 4; }

  // Collapses until `toRemove` triangles are gone or no collapse is allowed; returns how many were removed.
  template <typename Progress>
  size_t Run(size_t toRemove, Progress &&progress)
  {
    size_t removed = 0;
    size_t reported = 0;
    const size_t step = std::max<size_t>(1, toRemove / 100);
    // Every collapse leaves the candidates of the edges it changed in the heap, out of date; once they are the
    // greater part of it, they are swept out, which keeps the heap small enough to stay in the caches. Out-of-date
    // candidates are skipped when they come up anyway, so sweeping them early does not change the result.
    size_t sweepAt = 2 * this->heap.size() + 1024;
    while (removed < toRemove && !this->heap.empty())
    {
      if (this->heap.size() > sweepAt)
      {
        this->heap.Purge([this](const Candidate &c) { return this->Stale(c); });
        sweepAt = 2 * this->heap.size() + 1024;
      }
      const Candidate top = this->heap.Pop();
      const size_t a = static_cast<size_t>(top.a), b = static_cast<size_t>(top.b);
      if (this->Stale(top))
        continue;
      Vec3 x;
      double cost;
      this->Place(top.a, top.b, x, cost);
      // The neighbourhood moved since the cost was computed: try again at the cost it has now.
      if (cost > top.cost * (1 + 1e-9) + 1e-300)
      {
        this->heap.Push({cost, top.a, top.b, top.va, top.vb});
        continue;
      }
      if (!this->Allowed(top.a, top.b, x))
        continue;
      removed += this->Collapse(top.a, top.b, x);
      if (removed >= reported + step)
      {
        reported = removed;
        progress(static_cast<double>(removed) / static_cast<double>(toRemove));
      }
    }
    return removed;
  }

  vtkSmartPointer<vtkPolyData> Output() const
  {
    std::vector<vtkIdType> newId(this->vertices.size(), -1);
    auto outPoints = vtkSmartPointer<vtkPoints>::New();
    outPoints->SetDataTypeToDouble();
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    vtkIdType next = 0;
    for (size_t t = 0; t < this->NumberOfTriangles(); ++t)
    {
      if (this->triangles[4 * (t) + 3])
        continue;
      vtkIdType ids[3];
      for (int k = 0; k < 3; ++k)
      {
        const size_t v = static_cast<size_t>(this->triangles[4 * t + k]);
        if (newId[v] < 0)
        {
          newId[v] = next++;
          const Vec3 &p = this->vertices[v].p;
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
  // Whether a vertex of the candidate was removed or moved since its cost was computed.
  bool Stale(const Candidate &c) const
  {
    const Vertex &a = this->vertices[static_cast<size_t>(c.a)], &b = this->vertices[static_cast<size_t>(c.b)];
    return a.dead || b.dead || a.version != c.va || b.version != c.vb;
  }

  const Vec3 &Point(size_t corner) const
  {
    return this->vertices[static_cast<size_t>(this->triangles[corner])].p;
  }

  void AddBoundaryPlane(std::int32_t u, std::int32_t w)
  {
    // The boundary edge's triangle gives the direction the plane must not tilt from.
    for (std::uint32_t i = 0; i < this->vertices[static_cast<size_t>(u)].count; ++i)
    {
      const size_t t = static_cast<size_t>(this->refs[static_cast<size_t>(this->vertices[static_cast<size_t>(u)].start) + i]);
      const std::int32_t *c = &this->triangles[4 * t];
      if (c[0] != w && c[1] != w && c[2] != w)
        continue;
      const Vec3 &p = this->Point(4 * t), &q = this->Point(4 * t + 1), &r = this->Point(4 * t + 2);
      const Vec3 normal = Cross(q - p, r - p);
      const Vec3 edge = this->vertices[static_cast<size_t>(w)].p - this->vertices[static_cast<size_t>(u)].p;
      Vec3 side = Cross(edge, normal);
      const double length = Norm(side);
      if (!(length > 0))
        return;
      side = (1.0 / length) * side;
      // Weighted like the triangle quadrics (area), strongly, so the outline moves far less than the inside.
      const double weight = 100.0 * Dot(edge, edge);
      const double d = -Dot(side, this->vertices[static_cast<size_t>(u)].p);
      this->vertices[static_cast<size_t>(u)].q.AddPlane(side, d, weight);
      this->vertices[static_cast<size_t>(w)].q.AddPlane(side, d, weight);
      this->vertices[static_cast<size_t>(u)].boundary = 1;
      this->vertices[static_cast<size_t>(w)].boundary = 1;
      return;
    }
  }

  template <typename Visit>
  void ForTriangles(std::int32_t v, Visit &&visit) const
  {
    const size_t s = static_cast<size_t>(this->vertices[static_cast<size_t>(v)].start);
    for (std::uint32_t i = 0; i < this->vertices[static_cast<size_t>(v)].count; ++i)
    {
      const std::int32_t t = this->refs[s + i];
      if (!this->triangles[4 * (static_cast<size_t>(t)) + 3])
        visit(static_cast<size_t>(t));
    }
  }

  bool Contains(size_t t, std::int32_t v) const
  {
    const std::int32_t *c = &this->triangles[4 * t];
    return c[0] == v || c[1] == v || c[2] == v;
  }

  // The point the edge a-b collapses into and the error there.
  void Place(std::int32_t a, std::int32_t b, Vec3 &x, double &cost) const
  {
    Quadric q = this->vertices[static_cast<size_t>(a)].q;
    q.Add(this->vertices[static_cast<size_t>(b)].q);
    const Vec3 &pa = this->vertices[static_cast<size_t>(a)].p, &pb = this->vertices[static_cast<size_t>(b)].p;
    const Vec3 mid = 0.5 * (pa + pb);
    const double length2 = Dot(pb - pa, pb - pa);

    Eigen::Matrix3d A;
    A << q.a[0], q.a[1], q.a[2], q.a[1], q.a[3], q.a[4], q.a[2], q.a[4], q.a[5];
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
    solver.computeDirect(A);
    const Eigen::Vector3d lambda = solver.eigenvalues();
    const Eigen::Matrix3d &e = solver.eigenvectors();
    const double largest = std::max({std::abs(lambda[0]), std::abs(lambda[1]), std::abs(lambda[2])});

    x = mid;
    if (largest > 0)
    {
      // In the eigenvectors' frame about the midpoint: alpha_i = beta_i / lambda_i along the stiff directions,
      // nothing along the free ones (a flat or straight neighbourhood), then the volume plane on top.
      const Vec3 gradient = q.Apply(mid) + Vec3{q.b[0], q.b[1], q.b[2]};
      double stiffness[3], beta[3], direction[3][3];
      for (int i = 0; i < 3; ++i)
      {
        for (int k = 0; k < 3; ++k)
          direction[i][k] = e(k, i);
        const Vec3 ei{direction[i][0], direction[i][1], direction[i][2]};
        const bool free = lambda[i] < FreeDirection * largest;
        stiffness[i] = free ? FreeDirection * largest : lambda[i];
        beta[i] = free ? 0.0 : -Dot(ei, gradient);
      }
      double alpha[3];
      for (int i = 0; i < 3; ++i)
        alpha[i] = beta[i] / stiffness[i];
      Vec3 g;
      double h;
      if (this->volumePreservation && this->VolumePlane(a, b, g, h))
      {
        double gi[3], sumCB = 0, sumCC = 0;
        for (int i = 0; i < 3; ++i)
        {
          gi[i] = g.x * direction[i][0] + g.y * direction[i][1] + g.z * direction[i][2];
          sumCB += gi[i] * beta[i] / stiffness[i];
          sumCC += gi[i] * gi[i] / stiffness[i];
        }
        if (sumCC > 0)
        {
          const double mu = (h - Dot(g, mid) - sumCB) / sumCC;
          for (int i = 0; i < 3; ++i)
            alpha[i] = (beta[i] + mu * gi[i]) / stiffness[i];
        }
      }
      Vec3 candidate = mid;
      for (int i = 0; i < 3; ++i)
        candidate = candidate + alpha[i] * Vec3{direction[i][0], direction[i][1], direction[i][2]};
      if (std::isfinite(candidate.x) && std::isfinite(candidate.y) && std::isfinite(candidate.z) &&
        Dot(candidate - mid, candidate - mid) <= 4.0 * length2)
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
      const Vec3 &p0 = this->vertices[static_cast<size_t>(c[0])].p, &p1 = this->vertices[static_cast<size_t>(c[1])].p,
                 &p2 = this->vertices[static_cast<size_t>(c[2])].p;
      h += Dot(p0, Cross(p1, p2));
      if (shared)
        return;  // it vanishes
      int k = (c[0] == a || c[0] == b) ? 0 : (c[1] == a || c[1] == b) ? 1 : 2;
      const Vec3 &q1 = this->vertices[static_cast<size_t>(c[(k + 1) % 3])].p;
      const Vec3 &q2 = this->vertices[static_cast<size_t>(c[(k + 2) % 3])].p;
      g = g + Cross(q1, q2);
    };
    this->ForTriangles(a, [&](size_t t) { add(t, false); });
    this->ForTriangles(b, [&](size_t t) { add(t, true); });
    return Dot(g, g) > 0;
  }

  // Whether collapsing a-b into x keeps the surface manifold and sound.
  bool Allowed(std::int32_t a, std::int32_t b, const Vec3 &x)
  {
    if (this->vertices[static_cast<size_t>(a)].locked || this->vertices[static_cast<size_t>(b)].locked)
      return false;
    // Neighbours of a, marked.
    const std::uint32_t seen = this->NextStamp();
    size_t neighboursA = 0;
    int shared = 0;
    this->ForTriangles(a, [&](size_t t) {
      if (this->Contains(t, b))
        ++shared;
      for (int k = 0; k < 3; ++k)
      {
        const std::int32_t w = this->triangles[4 * t + k];
        if (w != a && this->vertices[static_cast<size_t>(w)].mark != seen)
        {
          this->vertices[static_cast<size_t>(w)].mark = seen;
          ++neighboursA;
        }
      }
    });
    if (shared == 0 || shared > 2)
      return false;
    if (shared == 2 && this->vertices[static_cast<size_t>(a)].boundary && this->vertices[static_cast<size_t>(b)].boundary)
      return false;  // an inside edge between two outline vertices: the collapse would pinch the surface
    // Link condition: a and b may share only the vertices opposite the edge.
    int common = 0;
    size_t neighboursB = 0;
    const std::uint32_t seenB = this->NextStamp();
    if (seenB < seen)
      return false;  // the marks were cleared in between (once in four billion): refuse rather than guess
    bool ok = true;
    this->ForTriangles(b, [&](size_t t) {
      for (int k = 0; k < 3; ++k)
      {
        const std::int32_t w = this->triangles[4 * t + k];
        if (w == b || w == a)
          continue;
        std::uint32_t &m = this->vertices[static_cast<size_t>(w)].mark;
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
    });
    if (common != shared)
      return false;
    // Valence after the collapse: a's neighbours and b's, less a and b themselves and the shared ones. Under
    // three, the part is a tetrahedron or smaller and would fold into two triangles on the same three vertices.
    const size_t valence = neighboursA - 1 + neighboursB - static_cast<size_t>(common);
    if (valence > vtkQuadricEdgeCollapse::MaximumValence || valence < 3)
      return false;
    // Every triangle that stays keeps its side and its shape.
    auto check = [&](size_t t, std::int32_t moving) {
      if (!ok || (this->Contains(t, a) && this->Contains(t, b)))
        return;
      const std::int32_t *c = &this->triangles[4 * t];
      Vec3 p[3], n[3];
      for (int k = 0; k < 3; ++k)
      {
        p[k] = this->vertices[static_cast<size_t>(c[k])].p;
        n[k] = c[k] == moving ? x : p[k];
      }
      const Vec3 before = Cross(p[1] - p[0], p[2] - p[0]);
      const Vec3 after = Cross(n[1] - n[0], n[2] - n[0]);
      const double lengths = Norm(before) * Norm(after);
      if (!(Dot(before, after) > FlipCosine * lengths))
      {
        ok = false;
        return;
      }
      const double shapeAfter = Shape(n[0], n[1], n[2]);
      if (shapeAfter < NeedleShape && shapeAfter < Shape(p[0], p[1], p[2]))
        ok = false;
    };
    this->ForTriangles(a, [&](size_t t) { check(t, a); });
    this->ForTriangles(b, [&](size_t t) { check(t, b); });
    return ok;
  }

  // Collapses b into a at x; returns the number of triangles removed.
  size_t Collapse(std::int32_t a, std::int32_t b, const Vec3 &x)
  {
    const size_t ua = static_cast<size_t>(a), ub = static_cast<size_t>(b);
    size_t removed = 0;
    // a's new triangle list: its own that stay, then b's that stay; appended at the end of the flat array.
    const std::int64_t newStart = static_cast<std::int64_t>(this->refs.size());
    this->ForTriangles(a, [&](size_t t) {
      if (this->Contains(t, b))
      {
        this->triangles[4 * (t) + 3] = 1;
        ++removed;
      }
      else
        this->refs.push_back(static_cast<std::int32_t>(t));
    });
    this->ForTriangles(b, [&](size_t t) {
      std::int32_t *c = &this->triangles[4 * t];
      for (int k = 0; k < 3; ++k)
        if (c[k] == b)
          c[k] = a;
      this->refs.push_back(static_cast<std::int32_t>(t));
    });
    this->vertices[ua].start = newStart;
    this->vertices[ua].count = static_cast<std::uint32_t>(static_cast<std::int64_t>(this->refs.size()) - newStart);
    this->vertices[ub].count = 0;
    this->vertices[ub].dead = 1;
    this->vertices[ua].p = x;
    this->vertices[ua].q.Add(this->vertices[ub].q);
    this->vertices[ua].boundary = this->vertices[ua].boundary || this->vertices[ub].boundary;
    ++this->vertices[ua].version;
    if (this->refs.size() > 3 * this->initialReferences)
      this->CompactReferences();

    // New candidates for every edge at a.
    const std::uint32_t seen = this->NextStamp();
    this->ForTriangles(a, [&](size_t t) {
      for (int k = 0; k < 3; ++k)
      {
        const std::int32_t w = this->triangles[4 * t + k];
        if (w == a || this->vertices[static_cast<size_t>(w)].mark == seen)
          continue;
        this->vertices[static_cast<size_t>(w)].mark = seen;
        this->heap.Push(this->Evaluate(std::min(a, w), std::max(a, w)));
      }
    });
    return removed;
  }

  std::uint32_t NextStamp()
  {
    if (++this->stamp == 0)
    {
      for (Vertex &v : this->vertices)
        v.mark = 0;
      this->stamp = 1;
    }
    return this->stamp;
  }

  Candidate Evaluate(std::int32_t a, std::int32_t b) const
  {
    Vec3 x;
    double cost;
    this->Place(a, b, x, cost);
    return {cost, a, b, this->vertices[static_cast<size_t>(a)].version, this->vertices[static_cast<size_t>(b)].version};
  }

  void CompactReferences()
  {
    std::vector<std::int32_t> compact;
    compact.reserve(this->initialReferences);
    for (size_t v = 0; v < this->vertices.size(); ++v)
    {
      const std::int64_t s = static_cast<std::int64_t>(compact.size());
      if (!this->vertices[v].dead)
        this->ForTriangles(static_cast<std::int32_t>(v), [&](size_t t) { compact.push_back(static_cast<std::int32_t>(t)); });
      this->vertices[v].start = s;
      this->vertices[v].count = static_cast<std::uint32_t>(static_cast<std::int64_t>(compact.size()) - s);
    }
    this->refs.swap(compact);
    this->initialReferences = std::max<size_t>(this->refs.size(), 1);
  }

  bool volumePreservation;
  // Everything the collapses read about a vertex, in one record of two cache lines: a collapse visits a few dozen
  // vertices scattered over the surface, and separate arrays would cost a cache miss per array.
  struct alignas(64) Vertex
  {
    Quadric q;
    Vec3 p;
    std::int64_t start = 0;     // its triangles: refs[start .. start + count)
    std::uint32_t count = 0;
    std::uint32_t version = 0;  // raised by every collapse into it
    std::uint32_t mark = 0;     // stamp of the last neighbourhood walk that saw it
    std::uint8_t dead = 0, locked = 0, boundary = 0;
  };
  std::vector<Vertex> vertices;
  std::vector<std::int32_t> triangles;  // four per triangle: its three vertices, then 1 once it is removed
  std::uint32_t stamp = 0;
  std::vector<std::int32_t> refs;
  size_t initialReferences = 0;
  std::vector<Quadric> quadrics;
  CandidateHeap heap;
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
