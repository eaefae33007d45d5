#include "vtkIsotropicMetricForClustering.h"

#include "vtkSurface.h"

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkMath.h>
#include <vtkTriangle.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Clamp every weight into [mean / K, mean * K].
void ClampWeights(std::vector<double> &weights, double factor)
{
  if (weights.empty())
  {
    return;
  }
  double sum = 0;
  for (double w : weights)
  {
    sum += w;
  }
  double mean = sum / static_cast<double>(weights.size());
  for (double &w : weights)
  {
    w = std::min(std::max(w, mean / factor), mean * factor);
  }
}
}

vtkIsotropicMetricForClustering::vtkIsotropicMetricForClustering()
  : ItemDensity(nullptr)
  , DensityPower(0.0)
  , Items(nullptr)
  , NumberOfItems(0)
{
}

vtkIsotropicMetricForClustering::~vtkIsotropicMetricForClustering()
{
  this->SetItemDensity(nullptr);
  delete[] this->Items;
}

void vtkIsotropicMetricForClustering::SetItemDensity(vtkDataArray *density)
{
  if (density == this->ItemDensity)
  {
    return;
  }
  if (density)
  {
    density->Register(nullptr);
  }
  if (this->ItemDensity)
  {
    this->ItemDensity->UnRegister(nullptr);
  }
  this->ItemDensity = density;
}

void vtkIsotropicMetricForClustering::MetricBuild(
  Cluster *&clusters, vtkSurface *mesh, vtkIdType numberOfClusters, int clusteringType)
{
  clusters = new Cluster[numberOfClusters > 0 ? numberOfClusters : 1]();
  // Raw weights and positions.
  vtkIdType n = clusteringType ? mesh->GetNumberOfPoints() : mesh->GetNumberOfCells();
  std::vector<double> weights(n);
  std::vector<double> points(3 * n);
  vtkDoubleArray *areas = clusteringType ? mesh->GetVerticesAreas() : nullptr;
  for (vtkIdType i = 0; i < n; i++)
  {
    if (clusteringType)
    {
      weights[i] = areas->GetValue(i);
      mesh->GetPoint(i, &points[3 * i]);
    }
    else
    {
      vtkIdType a, b, c;
      mesh->GetFaceVertices(i, a, b, c);
      double p0[3], p1[3], p2[3], normal[3];
      mesh->GetPoint(a, p0);
      mesh->GetPoint(b, p1);
      mesh->GetPoint(c, p2);
      vtkTriangle::ComputeNormalDirection(p0, p1, p2, normal);
      weights[i] = 0.5 * vtkMath::Norm(normal);
      for (int k = 0; k < 3; k++)
      {
        points[3 * i + k] = (p0[k] + p1[k] + p2[k]) / 3.0;
      }
    }
    if (this->ItemDensity && i < this->ItemDensity->GetNumberOfTuples())
    {
      weights[i] *= std::pow(this->ItemDensity->GetComponent(i, 0), this->DensityPower);
    }
  }
  ClampWeights(weights, WeightClampFactor);
  this->FillItems(n, points.data(), weights.data());
}

void vtkIsotropicMetricForClustering::MetricBuildFromPoints(Cluster *&clusters,
  vtkIdType numberOfItems, const double *points, const double *weights, vtkIdType numberOfClusters)
{
  clusters = new Cluster[numberOfClusters > 0 ? numberOfClusters : 1]();
  std::vector<double> clamped(weights, weights + numberOfItems);
  ClampWeights(clamped, WeightClampFactor);
  this->FillItems(numberOfItems, points, clamped.data());
}

void vtkIsotropicMetricForClustering::FillItems(
  vtkIdType numberOfItems, const double *points, double *weights)
{
  delete[] this->Items;
  this->Items = new Item[numberOfItems > 0 ? numberOfItems : 1];
  this->NumberOfItems = numberOfItems;
  for (vtkIdType i = 0; i < numberOfItems; i++)
  {
    for (int k = 0; k < 3; k++)
    {
      this->Items[i].WeightedPoint[k] = weights[i] * points[3 * i + k];
    }
    this->Items[i].Weight = weights[i];
  }
}
