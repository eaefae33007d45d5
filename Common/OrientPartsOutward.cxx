#include "OrientPartsOutward.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
// Cone volume (times 6) of a polygon fan about point r.
double FanVolume(vtkPoints *points, const std::vector<vtkIdType> &ids, const double r[3])
{
  double sum = 0;
  double a[3], b[3], c[3];
  points->GetPoint(ids[0], a);
  for (int k = 0; k < 3; ++k)
    a[k] -= r[k];
  for (size_t i = 1; i + 1 < ids.size(); ++i)
  {
    points->GetPoint(ids[i], b);
    points->GetPoint(ids[i + 1], c);
    for (int k = 0; k < 3; ++k)
    {
      b[k] -= r[k];
      c[k] -= r[k];
    }
    sum += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return sum;
}
} // namespace

long long OrientPartsOutward(vtkPolyData *mesh)
{
  vtkCellArray *polys = mesh ? mesh->GetPolys() : nullptr;
  vtkPoints *points = mesh ? mesh->GetPoints() : nullptr;
  if (!polys || !points || polys->GetNumberOfCells() == 0)
    return 0;
  // Points merged by their coordinates: each point becomes the first point with the same coordinates
  // (-0 and 0 are the same; all not-a-number coordinates are taken as one value).
  const vtkIdType numberOfPoints = points->GetNumberOfPoints();
  struct Located
  {
    double x[3];
    vtkIdType id;
  };
  std::vector<Located> byCoordinates(numberOfPoints);
  for (vtkIdType p = 0; p < numberOfPoints; ++p)
  {
    points->GetPoint(p, byCoordinates[p].x);
    byCoordinates[p].id = p;
  }
  auto less = [](const Located &a, const Located &b) {
    for (int k = 0; k < 3; ++k)
    {
      const double x = a.x[k], y = b.x[k];
      if (x < y)
        return true;
      if (y < x)
        return false;
      const bool xNan = std::isnan(x), yNan = std::isnan(y);
      if (xNan != yNan)
        return yNan;
    }
    return false;
  };
  // Equal coordinates in id order, so the first of a run is the smallest id.
  std::sort(byCoordinates.begin(), byCoordinates.end(),
    [&](const Located &a, const Located &b) { return less(a, b) || (!less(b, a) && a.id < b.id); });
  std::vector<vtkIdType> merged(numberOfPoints);
  for (vtkIdType i = 0; i < numberOfPoints; ++i)
  {
    const vtkIdType p = byCoordinates[i].id;
    merged[p] = (i > 0 && !less(byCoordinates[i - 1], byCoordinates[i])) ? merged[byCoordinates[i - 1].id] : p;
  }
  std::vector<Located>().swap(byCoordinates);

  // Polygons as runs of merged point ids.
  const vtkIdType numberOfPolygons = polys->GetNumberOfCells();
  std::vector<vtkIdType> firstCorner(numberOfPolygons + 1, 0), corners;
  std::vector<char> reversed(numberOfPolygons, 0);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  corners.reserve(static_cast<size_t>(polys->GetNumberOfConnectivityIds()));
  for (vtkIdType c = 0; c < numberOfPolygons; ++c)
  {
    vtkIdType n;
    const vtkIdType *cell;
    polys->GetCellAtId(c, n, cell);
    for (vtkIdType i = 0; i < n; ++i)
      corners.push_back(merged[cell[i]]);
    firstCorner[c + 1] = static_cast<vtkIdType>(corners.size());
  }
  auto size = [&](vtkIdType c) { return static_cast<size_t>(firstCorner[c + 1] - firstCorner[c]); };
  auto corner = [&](vtkIdType c, size_t i) { return corners[firstCorner[c] + i]; };

  // Undirected edges: each corner of a polygon with at least 3 corners starts one (corner i -> i + 1). Corners
  // along the same edge form a group; edgeOf[corner] is its group, and the group lists its polygons in polygon
  // order (a polygon along an edge twice is listed twice).
  struct EdgeUse
  {
    vtkIdType low, high, corner;
  };
  // The uses in the order of (low, high, corner): placed by their low point (a counting sort, which keeps
  // the corner order), then each low point's few uses put in order of their high point, ties kept.
  std::vector<EdgeUse> uses;
  std::vector<vtkIdType> firstOfLow(static_cast<size_t>(numberOfPoints) + 1, 0);
  for (int pass = 0; pass < 2; ++pass)
  {
    for (vtkIdType c = 0; c < numberOfPolygons; ++c)
    {
      const size_t n = size(c);
      if (n < 3)
        continue;
      for (size_t i = 0; i < n; ++i)
      {
        const vtkIdType a = corner(c, i), b = corner(c, (i + 1) % n);
        if (pass == 0)
          ++firstOfLow[std::min(a, b) + 1];
        else
          uses[firstOfLow[std::min(a, b)]++] = {std::min(a, b), std::max(a, b), firstCorner[c] + static_cast<vtkIdType>(i)};
      }
    }
    if (pass == 0)
    {
      for (vtkIdType p = 0; p < numberOfPoints; ++p)
        firstOfLow[p + 1] += firstOfLow[p];
      uses.resize(static_cast<size_t>(firstOfLow[numberOfPoints]));
    }
  }
  // Placing moved each point's start to its end: point p's uses now run from firstOfLow[p - 1] to firstOfLow[p].
  for (vtkIdType p = 0; p < numberOfPoints; ++p)
  {
    const vtkIdType begin = p == 0 ? 0 : firstOfLow[p - 1], end = firstOfLow[p];
    for (vtkIdType u = begin + 1; u < end; ++u)
    {
      const EdgeUse use = uses[u];
      vtkIdType v = u;
      for (; v > begin && uses[v - 1].high > use.high; --v)
        uses[v] = uses[v - 1];
      uses[v] = use;
    }
  }
  std::vector<vtkIdType> edgeOf(corners.size(), -1), firstUser, users, polygonOfCorner(corners.size());
  for (vtkIdType c = 0; c < numberOfPolygons; ++c)
    for (vtkIdType k = firstCorner[c]; k < firstCorner[c + 1]; ++k)
      polygonOfCorner[k] = c;
  for (size_t u = 0; u < uses.size(); ++u)
  {
    if (u == 0 || uses[u].low != uses[u - 1].low || uses[u].high != uses[u - 1].high)
      firstUser.push_back(static_cast<vtkIdType>(users.size()));
    edgeOf[uses[u].corner] = static_cast<vtkIdType>(firstUser.size()) - 1;
    users.push_back(polygonOfCorner[uses[u].corner]);
  }
  firstUser.push_back(static_cast<vtkIdType>(users.size()));
  std::vector<EdgeUse>().swap(uses);
  auto usersOf = [&](vtkIdType c, size_t i) {
    const vtkIdType g = edgeOf[firstCorner[c] + static_cast<vtkIdType>(i)];
    return std::make_pair(users.data() + firstUser[g], static_cast<size_t>(firstUser[g + 1] - firstUser[g]));
  };

  // True when the polygon runs from a to b (in its current order).
  auto runs = [&](vtkIdType c, vtkIdType a, vtkIdType b) {
    const size_t n = size(c);
    for (size_t i = 0; i < n; ++i)
      if (corner(c, i) == a && corner(c, (i + 1) % n) == b)
        return !reversed[c];
    return static_cast<bool>(reversed[c]);
  };
  long long reversedCount = 0;
  std::vector<char> visited(numberOfPolygons, 0);
  std::vector<vtkIdType> part, queue, order;
  for (vtkIdType seed = 0; seed < numberOfPolygons; ++seed)
  {
    if (visited[seed] || size(seed) < 3)
      continue;
    // Walk the part, giving each polygon reached across a two-polygon edge the order of its neighbour.
    part.clear();
    queue.assign(1, seed);
    visited[seed] = 1;
    for (size_t head = 0; head < queue.size(); ++head)
    {
      const vtkIdType c = queue[head];
      part.push_back(c);
      const size_t n = size(c);
      for (size_t i = 0; i < n; ++i)
      {
        const vtkIdType a = corner(c, i), b = corner(c, (i + 1) % n);
        const auto along = usersOf(c, i);
        for (size_t j = 0; j < along.second; ++j)
        {
          const vtkIdType other = along.first[j];
          if (visited[other])
            continue;
          visited[other] = 1;
          if (along.second == 2)
          {
            // Neighbours must run along the shared edge in opposite directions.
            const bool cForward = runs(c, a, b);
            const bool otherForward = runs(other, a, b);
            if (cForward == otherForward)
              reversed[other] = !reversed[other];
          }
          queue.push_back(other);
        }
      }
    }
    // The part's volume, about the mean of its boundary points when it has holes.
    double reference[3] = {0, 0, 0};
    long long boundaryPoints = 0;
    for (vtkIdType c : part)
    {
      const size_t n = size(c);
      for (size_t i = 0; i < n; ++i)
      {
        if (usersOf(c, i).second == 1)
        {
          double x[3];
          points->GetPoint(corner(c, i), x);
          for (int k = 0; k < 3; ++k)
            reference[k] += x[k];
          ++boundaryPoints;
        }
      }
    }
    if (boundaryPoints > 0)
      for (double &r : reference)
        r /= static_cast<double>(boundaryPoints);
    double volume = 0;
    for (vtkIdType c : part)
    {
      order.assign(corners.begin() + firstCorner[c], corners.begin() + firstCorner[c + 1]);
      if (reversed[c])
        std::reverse(order.begin(), order.end());
      volume += FanVolume(points, order, reference);
    }
    if (volume < 0)
      for (vtkIdType c : part)
        reversed[c] = !reversed[c];
  }
  // Write the reversed polygons back (original point ids, reversed order).
  for (vtkIdType c = 0; c < numberOfPolygons; ++c)
  {
    if (!reversed[c])
      continue;
    polys->GetCellAtId(c, ids);
    std::vector<vtkIdType> reversedIds(ids->begin(), ids->end());
    std::reverse(reversedIds.begin(), reversedIds.end());
    polys->ReplaceCellAtId(c, static_cast<vtkIdType>(reversedIds.size()), reversedIds.data());
    ++reversedCount;
  }
  if (reversedCount > 0)
  {
    polys->Modified();
    mesh->Modified();
  }
  return reversedCount;
}
