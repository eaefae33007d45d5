#include "OrientPartsOutward.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace
{
struct Polygon
{
  std::vector<vtkIdType> corners;  // merged point ids, in the current vertex order
  bool reversed = false;           // to be written back reversed
};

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

  // Points merged by their coordinates.
  std::map<std::array<double, 3>, vtkIdType> byCoordinates;
  std::vector<vtkIdType> merged(points->GetNumberOfPoints());
  for (vtkIdType p = 0; p < points->GetNumberOfPoints(); ++p)
  {
    double x[3];
    points->GetPoint(p, x);
    merged[p] = byCoordinates.emplace(std::array<double, 3>{x[0], x[1], x[2]}, p).first->second;
  }

  const vtkIdType numberOfPolygons = polys->GetNumberOfCells();
  std::vector<Polygon> polygons(numberOfPolygons);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  // Undirected edge -> the polygons using it.
  std::map<std::pair<vtkIdType, vtkIdType>, std::vector<vtkIdType>> edges;
  auto key = [](vtkIdType a, vtkIdType b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
  for (vtkIdType c = 0; c < numberOfPolygons; ++c)
  {
    polys->GetCellAtId(c, ids);
    Polygon &polygon = polygons[c];
    for (vtkIdType i = 0; i < ids->GetNumberOfIds(); ++i)
      polygon.corners.push_back(merged[ids->GetId(i)]);
    if (polygon.corners.size() < 3)
      continue;
    const size_t n = polygon.corners.size();
    for (size_t i = 0; i < n; ++i)
      edges[key(polygon.corners[i], polygon.corners[(i + 1) % n])].push_back(c);
  }
  // True when the polygon runs from a to b (in its current order).
  auto runs = [&](vtkIdType c, vtkIdType a, vtkIdType b) {
    const std::vector<vtkIdType> &v = polygons[c].corners;
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i)
      if (v[i] == a && v[(i + 1) % n] == b)
        return !polygons[c].reversed;
    return polygons[c].reversed;
  };

  long long reversedCount = 0;
  std::vector<char> visited(numberOfPolygons, 0);
  std::vector<vtkIdType> part, queue;
  for (vtkIdType seed = 0; seed < numberOfPolygons; ++seed)
  {
    if (visited[seed] || polygons[seed].corners.size() < 3)
      continue;
    // Walk the part, giving each polygon reached across a two-polygon edge the order of its neighbour.
    part.clear();
    queue.assign(1, seed);
    visited[seed] = 1;
    for (size_t head = 0; head < queue.size(); ++head)
    {
      const vtkIdType c = queue[head];
      part.push_back(c);
      const std::vector<vtkIdType> &v = polygons[c].corners;
      const size_t n = v.size();
      for (size_t i = 0; i < n; ++i)
      {
        const vtkIdType a = v[i], b = v[(i + 1) % n];
        const std::vector<vtkIdType> &users = edges[key(a, b)];
        for (vtkIdType other : users)
        {
          if (visited[other])
            continue;
          visited[other] = 1;
          if (users.size() == 2)
          {
            // Neighbours must run along the shared edge in opposite directions.
            const bool cForward = runs(c, a, b);
            const bool otherForward = runs(other, a, b);
            if (cForward == otherForward)
              polygons[other].reversed = !polygons[other].reversed;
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
      const std::vector<vtkIdType> &v = polygons[c].corners;
      const size_t n = v.size();
      for (size_t i = 0; i < n; ++i)
      {
        if (edges[key(v[i], v[(i + 1) % n])].size() == 1)
        {
          double x[3];
          points->GetPoint(v[i], x);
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
    std::vector<vtkIdType> order;
    for (vtkIdType c : part)
    {
      order = polygons[c].corners;
      if (polygons[c].reversed)
        std::reverse(order.begin(), order.end());
      volume += FanVolume(points, order, reference);
    }
    if (volume < 0)
      for (vtkIdType c : part)
        polygons[c].reversed = !polygons[c].reversed;
  }

  // Write the reversed polygons back (original point ids, reversed order).
  for (vtkIdType c = 0; c < numberOfPolygons; ++c)
  {
    if (!polygons[c].reversed)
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
