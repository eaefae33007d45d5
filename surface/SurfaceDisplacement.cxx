/*
 * Measures how far the points of one triangle surface lie from another, with a sign for the side.
 * The overload for files reads both STLs and passes the meshes to the overload that does the work.
 * There, points that coincide with a corner of the reference are settled by a hash lookup, and the
 * others by a closest-point search over its facets.
 */
#include "SurfaceDisplacement.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include <vtkCellArray.h>
#include <vtkGenericCell.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>
#include <vtkStaticCellLocator.h>
#include <vtkTriangle.h>

vtkSmartPointer<vtkPolyData> ReadMergedStl(const std::string &path)
{
  auto reader = vtkSmartPointer<vtkSTLReader>::New();
  reader->SetFileName(path.c_str());
  // STL repeats a corner for each facet that uses it; merging makes it one point, so that it
  // counts once in the means.
  reader->MergingOn();
  reader->Update();
  if (reader->GetErrorCode() != 0)
    return nullptr;
  vtkSmartPointer<vtkPolyData> mesh = reader->GetOutput();
  return mesh;
}

SurfaceDisplacement MeasureDisplacement(const std::string &referenceStl, const std::string &movedStl)
{
  vtkSmartPointer<vtkPolyData> reference = ReadMergedStl(referenceStl);
  vtkSmartPointer<vtkPolyData> moved = ReadMergedStl(movedStl);
  if (!reference || !moved)
    return SurfaceDisplacement();
  return MeasureDisplacement(reference, moved, nullptr);
}

namespace
{
// A point's coordinates as a key: equal keys for equal coordinates (-0 and +0 alike).
struct PointKey
{
  double x, y, z;
  bool operator==(const PointKey &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct PointKeyHash
{
  std::size_t operator()(const PointKey &k) const
  {
    std::uint64_t h = 1469598103934665603ull;
    // Adding 0.0 turns -0 into +0, because keys that compare equal must also hash equal although
    // their bits differ.
    for (double c : {k.x + 0.0, k.y + 0.0, k.z + 0.0})
    {
      std::uint64_t bits;
      std::memcpy(&bits, &c, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
      // Multiplication carries differences only upwards. Values such as 1.0 and 2.0 differ only in
      // their top bits, and the shift brings those down to the low ones.
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};
} // namespace

SurfaceDisplacement MeasureDisplacement(vtkPolyData *reference, vtkPolyData *moved, std::vector<double> *distances)
{
  SurfaceDisplacement result;
  // Sized before any early return: one entry per moved point, in point order, with 0 left for
  // points that are skipped.
  if (distances)
    distances->assign(static_cast<std::size_t>(moved->GetNumberOfPoints()), 0.0);
  if (reference->GetNumberOfCells() == 0)
    return result;
  auto locator = vtkSmartPointer<vtkStaticCellLocator>::New();
  locator->SetDataSet(reference);
  locator->BuildLocator();
  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  // A vertex that lies exactly on a point of the reference's triangles (one the step did not move) is at distance 0
  // without a search.
  std::unordered_set<PointKey, PointKeyHash> onReference;
  {
    // Marks the points that a triangle uses; a loose point is not part of the surface and must not
    // count as a match.
    std::vector<char> used(static_cast<std::size_t>(reference->GetNumberOfPoints()), 0);
    vtkCellArray *polys = reference->GetPolys();
    vtkIdType n = 0;
    const vtkIdType *ids = nullptr;
    if (polys)
      for (polys->InitTraversal(); polys->GetNextCell(n, ids);)
        for (vtkIdType k = 0; n == 3 && k < n; ++k)
          used[static_cast<std::size_t>(ids[k])] = 1;
    onReference.reserve(used.size());
    for (vtkIdType i = 0; i < reference->GetNumberOfPoints(); ++i)
    {
      if (!used[static_cast<std::size_t>(i)])
        continue;
      double q[3];
      reference->GetPoint(i, q);
      onReference.insert({q[0], q[1], q[2]});
    }
  }
  double absoluteSum = 0.0, signedSum = 0.0;
  for (vtkIdType v = 0; v < moved->GetNumberOfPoints(); ++v)
  {
    double p[3], closest[3], distance2 = 0.0;
    moved->GetPoint(v, p);
    if (onReference.count({p[0], p[1], p[2]}))
    {
      // Unmoved points count in the means: three of them and one at -0.2 give a mean absolute
      // distance of 0.05, a signed mean of -0.05 and a largest of 0.2.
      ++result.vertices;
      continue;
    }
    vtkIdType cellId = -1;
    int subId = 0;
    locator->FindClosestPoint(p, closest, cell, cellId, subId, distance2);
    if (cellId < 0)
      continue;
    // The side: the closest facet's normal (the STL's vertex order gives it, facing outward).
    double normal[3];
    vtkIdType n = 0;
    const vtkIdType *ids = nullptr;
    reference->GetCellPoints(cellId, n, ids);
    if (n != 3)
      continue;
    double a[3], b[3], c[3];
    reference->GetPoint(ids[0], a);
    reference->GetPoint(ids[1], b);
    reference->GetPoint(ids[2], c);
    vtkTriangle::ComputeNormal(a, b, c, normal);
    // Only the sign of this projection is used; the length comes from the search. For a facet in z
    // = 0 facing +z and a point 0.3 below it, the projection is -0.3 and the squared distance
    // 0.09, so d is -0.3. A projection of exactly 0 counts as outward.
    const double along = (p[0] - closest[0]) * normal[0] + (p[1] - closest[1]) * normal[1] +
                         (p[2] - closest[2]) * normal[2];
    const double d = along < 0.0 ? -std::sqrt(distance2) : std::sqrt(distance2);
    if (distances)
      (*distances)[static_cast<std::size_t>(v)] = d;
    absoluteSum += std::fabs(d);
    signedSum += d;
    result.largest = std::max(result.largest, std::fabs(d));
    ++result.vertices;
  }
  // With no point counted the means are not computed, which avoids a division by zero.
  if (result.vertices > 0)
  {
    result.measured = true;
    result.meanAbsolute = absoluteSum / result.vertices;
    result.signedMean = signedSum / result.vertices;
  }
  return result;
}
