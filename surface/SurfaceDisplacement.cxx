#include "SurfaceDisplacement.h"

#include <cmath>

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

SurfaceDisplacement MeasureDisplacement(vtkPolyData *reference, vtkPolyData *moved, std::vector<double> *distances)
{
  SurfaceDisplacement result;
  if (distances)
    distances->assign(static_cast<std::size_t>(moved->GetNumberOfPoints()), 0.0);
  if (reference->GetNumberOfCells() == 0)
    return result;
  auto locator = vtkSmartPointer<vtkStaticCellLocator>::New();
  locator->SetDataSet(reference);
  locator->BuildLocator();
  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  double absoluteSum = 0.0, signedSum = 0.0;
  for (vtkIdType v = 0; v < moved->GetNumberOfPoints(); ++v)
  {
    double p[3], closest[3], distance2 = 0.0;
    moved->GetPoint(v, p);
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
  if (result.vertices > 0)
  {
    result.measured = true;
    result.meanAbsolute = absoluteSum / result.vertices;
    result.signedMean = signedSum / result.vertices;
  }
  return result;
}
