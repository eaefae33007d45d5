/*
 * Measures and compares triangle surfaces held as VTK data. The geometric measures first copy a
 * surface into plain arrays of points and index triples through Triangles, and work on those; the
 * two comparisons, by order and as a sorted set, read the VTK cells directly. The crossing count
 * builds on two layers: an orientation sign with a tolerance, and a segment-against-triangle test
 * made of five such signs. Nothing is shared between calls, so they can be made in any order.
 */
#include "MeshChecks.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
using Vec = std::array<double, 3>;
using Triangle = std::array<vtkIdType, 3>;

Vec Sub(const Vec &a, const Vec &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec &a, const Vec &b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Sign of the volume of the tetrahedron (a, b, c, d); 0 when the four points are coplanar up to the rounding of
// the coordinates (STL files hold single-precision floats), so that neighbouring triangles of a flat region do
// not count as crossing.
int Orientation(const Vec &a, const Vec &b, const Vec &c, const Vec &d)
{
  const Vec u = Sub(b, a), v = Sub(c, a), w = Sub(d, a);
  const double volume = Dot(w, Cross(u, v));
  const double scale = std::sqrt(Dot(u, u) * Dot(v, v) * Dot(w, w));
  // The tolerance is relative to the three edge lengths, so it does not depend on the size of the
  // mesh. With a, b, c at (0,0,0), (1,0,0), (0,1,0), a point d at (1,0,1e-7) gives volume 1e-7
  // against a scale of 1 and counts as coplanar. The comparison includes equality so that
  // coincident points, where both sides are 0, also give 0.
  if (std::fabs(volume) <= 1e-6 * scale)
    return 0;
  return (volume > 0) - (volume < 0);
}

// Segment pq passes through the interior of triangle abc (strictly; touching does not count).
bool SegmentCrossesTriangle(const Vec &p, const Vec &q, const Vec &a, const Vec &b, const Vec &c)
{
  const int sp = Orientation(a, b, c, p), sq = Orientation(a, b, c, q);
  // The ends must lie strictly on opposite sides of the triangle's plane; an end in the plane only
  // touches.
  if (sp == 0 || sq == 0 || sp == sq)
    return false;
  // The line through p and q passes inside the triangle when it goes round all three edges in the
  // same sense. A 0 means that it meets the line of an edge, which does not count.
  const int s1 = Orientation(p, q, a, b), s2 = Orientation(p, q, b, c), s3 = Orientation(p, q, c, a);
  return s1 != 0 && s1 == s2 && s2 == s3;
}

// The triangles hold indices into points.
struct Mesh
{
  std::vector<Vec> points;
  std::vector<Triangle> triangles;
};

Mesh Triangles(vtkPolyData *mesh)
{
  Mesh m;
  m.points.resize(mesh->GetNumberOfPoints());
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
    mesh->GetPoint(i, m.points[i].data());
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkCellArray *polys = mesh->GetPolys();
  for (vtkIdType c = 0; c < polys->GetNumberOfCells(); ++c)
  {
    polys->GetCellAtId(c, ids);
    // A polygon is split into a fan from its first corner: ids 5, 6, 7, 8 give (5,6,7) and
    // (5,7,8), which keep the winding. Cells with fewer than three ids give nothing.
    for (vtkIdType k = 1; k + 1 < ids->GetNumberOfIds(); ++k)
      m.triangles.push_back({ids->GetId(0), ids->GetId(k), ids->GetId(k + 1)});
  }
  return m;
}
} // namespace

vtkSmartPointer<vtkPolyData> ReadStlMesh(const std::string &path)
{
  auto reader = vtkSmartPointer<vtkSTLReader>::New();
  reader->SetFileName(path.c_str());
  reader->MergingOn();
  reader->Update();
  // The returned smart pointer holds its own reference, so the mesh outlives the reader.
  return reader->GetOutput();
}

double EnclosedVolume(vtkPolyData *mesh)
{
  // Each triangle spans a tetrahedron with the origin, whose signed volume is a sixth of the
  // triple product. The parts outside the surface cancel only when it is closed; for an open one
  // the sum depends on where the origin lies.
  const Mesh m = Triangles(mesh);
  double sum = 0;
  for (const Triangle &t : m.triangles)
    sum += Dot(m.points[t[0]], Cross(m.points[t[1]], m.points[t[2]]));
  return sum / 6.0;
}

long long SelfIntersectingPairs(vtkPolyData *mesh)
{
  const Mesh m = Triangles(mesh);
  std::vector<std::array<long long, 3>> triangles;
  for (const Triangle &t : m.triangles)
    triangles.push_back({t[0], t[1], t[2]});
  return SelfIntersectingPairs(m.points, triangles);
}

long long SelfIntersectingPairs(const std::vector<std::array<double, 3>> &points,
                                const std::vector<std::array<long long, 3>> &triangles)
{
  Mesh m;
  m.points = points;
  for (const auto &t : triangles)
    m.triangles.push_back({t[0], t[1], t[2]});
  const size_t n = m.triangles.size();
  if (n < 2)
    return 0;
  // Grid cells of about two mean edge lengths.
  double edge = 0, lower[3] = {1e300, 1e300, 1e300};
  for (const Triangle &t : m.triangles)
    for (int k = 0; k < 3; ++k)
    {
      const Vec d = Sub(m.points[t[k]], m.points[t[(k + 1) % 3]]);
      edge += std::sqrt(Dot(d, d));
      for (int a = 0; a < 3; ++a)
        lower[a] = std::min(lower[a], m.points[t[k]][a]);
    }
  // The sum runs over 3n edges, so two triangles with all sides 1 give 2 * 6 / 6 = 2. The floor
  // keeps the division in index valid when all points coincide.
  const double cell = std::max(2.0 * edge / (3.0 * n), 1e-9);
  std::unordered_map<long long, std::vector<int>> grid;
  auto index = [&](double x, int a) { return static_cast<long long>(std::floor((x - lower[a]) / cell)); };
  for (size_t i = 0; i < n; ++i)
  {
    long long lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
      double mn = 1e300, mx = -1e300;
      for (int k = 0; k < 3; ++k)
      {
        mn = std::min(mn, m.points[m.triangles[i][k]][a]);
        mx = std::max(mx, m.points[m.triangles[i][k]][a]);
      }
      lo[a] = index(mn, a);
      hi[a] = index(mx, a);
    }
    for (long long x = lo[0]; x <= hi[0]; ++x)
      for (long long y = lo[1]; y <= hi[1]; ++y)
        for (long long z = lo[2]; z <= hi[2]; ++z)
          grid[(x * 1000003LL + y) * 1000003LL + z].push_back(static_cast<int>(i));
  }

  std::unordered_set<long long> tested;
  long long crossing = 0;
  for (const auto &entry : grid)
  {
    const std::vector<int> &members = entry.second;
    for (size_t u = 0; u < members.size(); ++u)
      for (size_t w = u + 1; w < members.size(); ++w)
      {
        const int i = std::min(members[u], members[w]), j = std::max(members[u], members[w]);
        // Two triangles can meet in several cells, but the pair must count once. As j < n, i * n +
        // j is unique: with n = 10, the pair (2, 7) becomes 27.
        if (!tested.insert(static_cast<long long>(i) * static_cast<long long>(n) + j).second)
          continue;
        const Triangle &s = m.triangles[i], &t = m.triangles[j];
        int shared = 0;
        // Sharing is judged by point index, so equal coordinates under different indices do not
        // count as shared. Pairs with two or more shared corners reach neither branch and add
        // nothing.
        for (vtkIdType a : s)
          shared += std::count(t.begin(), t.end(), a) > 0;
        const Vec &s0 = m.points[s[0]], &s1 = m.points[s[1]], &s2 = m.points[s[2]];
        const Vec &t0 = m.points[t[0]], &t1 = m.points[t[1]], &t2 = m.points[t[2]];
        bool crosses = false;
        if (shared == 0)
        {
          crosses = SegmentCrossesTriangle(s0, s1, t0, t1, t2) || SegmentCrossesTriangle(s1, s2, t0, t1, t2) ||
                    SegmentCrossesTriangle(s2, s0, t0, t1, t2) || SegmentCrossesTriangle(t0, t1, s0, s1, s2) ||
                    SegmentCrossesTriangle(t1, t2, s0, s1, s2) || SegmentCrossesTriangle(t2, t0, s0, s1, s2);
        }
        else if (shared == 1)
        {
          // The edges opposite the shared vertex.
          auto opposite = [](const Triangle &a, const Triangle &b, int &first, int &second) {
            int k = 0;
            for (int c = 0; c < 3; ++c)
              if (std::count(b.begin(), b.end(), a[c]) == 0)
                (k++ == 0 ? first : second) = c;
          };
          int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
          opposite(s, t, a1, a2);
          opposite(t, s, b1, b2);
          crosses = SegmentCrossesTriangle(m.points[s[a1]], m.points[s[a2]], t0, t1, t2) ||
                    SegmentCrossesTriangle(m.points[t[b1]], m.points[t[b2]], s0, s1, s2);
        }
        crossing += crosses;
      }
  }
  return crossing;
}

long long InvertedFaces(vtkPolyData *before, vtkPolyData *after)
{
  const Mesh a = Triangles(before), b = Triangles(after);
  long long inverted = 0;
  // Faces are paired by their position in the two lists, and any surplus in the longer one is
  // ignored. A face that lost its area gives a dot product of 0 and is not counted.
  for (size_t i = 0; i < std::min(a.triangles.size(), b.triangles.size()); ++i)
  {
    auto normal = [](const Mesh &m, const Triangle &t) {
      return Cross(Sub(m.points[t[1]], m.points[t[0]]), Sub(m.points[t[2]], m.points[t[0]]));
    };
    inverted += Dot(normal(a, a.triangles[i]), normal(b, b.triangles[i])) < 0;
  }
  return inverted;
}

AngleFigures Angles(vtkPolyData *mesh)
{
  const Mesh m = Triangles(mesh);
  AngleFigures f;
  // No angle exceeds 180, so this start value remains only when there is nothing to measure.
  f.minimum = 180;
  long long below = 0, all = 0;
  const double degrees = 180.0 / 3.14159265358979323846;
  for (const Triangle &t : m.triangles)
    for (int k = 0; k < 3; ++k)
    {
      const Vec u = Sub(m.points[t[(k + 1) % 3]], m.points[t[k]]), v = Sub(m.points[t[(k + 2) % 3]], m.points[t[k]]);
      // atan2 stays accurate near 0 and 180 degrees, where an arccosine loses digits, and needs no
      // division by edge lengths that may be 0.
      const double angle = std::atan2(std::sqrt(Dot(Cross(u, v), Cross(u, v))), Dot(u, v)) * degrees;
      f.minimum = std::min(f.minimum, angle);
      below += angle < 30.0;
      ++all;
    }
  f.percentBelow30 = all ? 100.0 * below / all : 0;
  return f;
}

std::string FirstDifference(vtkPolyData *a, vtkPolyData *b)
{
  if (a->GetNumberOfPoints() != b->GetNumberOfPoints())
    return "the point counts differ: " + std::to_string(a->GetNumberOfPoints()) + " and " +
           std::to_string(b->GetNumberOfPoints());
  if (a->GetNumberOfCells() != b->GetNumberOfCells())
    return "the cell counts differ: " + std::to_string(a->GetNumberOfCells()) + " and " +
           std::to_string(b->GetNumberOfCells());
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i)
  {
    double p[3], q[3];
    a->GetPoint(i, p);
    b->GetPoint(i, q);
    // Written as a negated equality, so a NaN coordinate counts as a difference.
    if (!(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]))
      return "point " + std::to_string(i) + " differs";
  }
  for (vtkIdType c = 0; c < a->GetNumberOfCells(); ++c)
  {
    vtkIdType n1, n2;
    const vtkIdType *p1, *p2;
    a->GetPolys()->GetCellAtId(c, n1, p1);
    b->GetPolys()->GetCellAtId(c, n2, p2);
    // The lengths are compared first, so that equal never reads past the end of the second cell.
    if (n1 != n2 || !std::equal(p1, p1 + n1, p2))
      return "triangle " + std::to_string(c) + " differs";
  }
  return std::string();
}

std::vector<MeshTriangle> TriangleSet(vtkPolyData *surface)
{
  std::vector<MeshTriangle> triangles;
  vtkCellArray *polys = surface->GetPolys();
  vtkIdType n = 0;
  const vtkIdType *ids = nullptr;
  for (vtkIdType c = 0; polys && c < polys->GetNumberOfCells(); ++c)
  {
    polys->GetCellAtId(c, n, ids);
    MeshTriangle t;
    if (n != 3)
    {
      for (auto &corner : t)
        corner.fill(std::nan(""));
      triangles.push_back(t);
      continue;
    }
    for (int k = 0; k < 3; ++k)
      surface->GetPoint(ids[k], t[k].data());
    // Rotating, unlike sorting the corners, keeps the winding: (C,A,B) becomes (A,B,C), but its
    // reverse (C,B,A) becomes (A,C,B).
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    triangles.push_back(t);
  }
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}
