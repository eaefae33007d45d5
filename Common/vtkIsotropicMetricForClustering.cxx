/*
 * Builds the weighted item records and the zeroed cluster records that a centroidal clustering
 * works on. Both build methods allocate the items, fill in raw positions and weights, then call
 * FinishItems, which clamps the weights and multiplies the positions by them. The item records
 * belong to the metric and are replaced by each build, while the cluster array passes to the
 * caller.
 */
#include "vtkIsotropicMetricForClustering.h"

#include "LargeMemory.h"
#include "vtkSurface.h"

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkMath.h>
#include <vtkTriangle.h>

#include <algorithm>
#include <cmath>
#include <vector>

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
  this->AllocateItems(0);
}

void vtkIsotropicMetricForClustering::SetItemDensity(vtkDataArray *density)
{
  if (density == this->ItemDensity)
  {
    return;
  }
  if (density)
  {
    // The metric holds one reference to the density, given back when another array or null is set;
    // the destructor relies on this.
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
  // Raw weights and positions, written straight into the item records.
  vtkIdType n = clusteringType ? mesh->GetNumberOfPoints() : mesh->GetNumberOfCells();
  this->AllocateItems(n);
  vtkDoubleArray *areas = clusteringType ? mesh->GetVerticesAreas() : nullptr;
  const double *xyz = clusteringType ? mesh->GetDoubleCoordinates() : nullptr;
  for (vtkIdType i = 0; i < n; i++)
  {
    Item &item = this->Items[i];
    if (clusteringType)
    {
      item.Weight = areas->GetValue(i);
      // Without a direct coordinate array, positions are fetched point by point.
      if (xyz)
      {
        std::copy(xyz + 3 * i, xyz + 3 * i + 3, item.WeightedPoint);
      }
      else
      {
        mesh->GetPoint(i, item.WeightedPoint);
      }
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
      // The unnormalized normal is as long as twice the triangle's area: legs 3 and 4 at a right
      // angle give length 12 and weight 6.
      item.Weight = 0.5 * vtkMath::Norm(normal);
      for (int k = 0; k < 3; k++)
      {
        item.WeightedPoint[k] = (p0[k] + p1[k] + p2[k]) / 3.0;
      }
    }
    // Items past the end of the density array keep their plain area. A density of 4 with power 0.5
    // doubles the weight; power 0 leaves it unchanged.
    if (this->ItemDensity && i < this->ItemDensity->GetNumberOfTuples())
    {
      item.Weight *= std::pow(this->ItemDensity->GetComponent(i, 0), this->DensityPower);
    }
  }
  // Must run exactly once per build, after the last raw record is written, because it scales the
  // positions in place.
  this->FinishItems();
}

void vtkIsotropicMetricForClustering::MetricBuildFromPoints(Cluster *&clusters,
  vtkIdType numberOfItems, const double *points, const double *weights, vtkIdType numberOfClusters)
{
  clusters = new Cluster[numberOfClusters > 0 ? numberOfClusters : 1]();
  this->AllocateItems(numberOfItems);
  for (vtkIdType i = 0; i < numberOfItems; i++)
  {
    for (int k = 0; k < 3; k++)
    {
      this->Items[i].WeightedPoint[k] = points[3 * i + k];
    }
    this->Items[i].Weight = weights[i];
  }
  this->FinishItems();
}

void vtkIsotropicMetricForClustering::AllocateItems(vtkIdType numberOfItems)
{
  LargeMemory::Allocator<Item> allocator;
  if (this->Items)
  {
    // The size must match the one given to allocate, so NumberOfItems may change only together
    // with Items.
    allocator.deallocate(this->Items, static_cast<size_t>(std::max<vtkIdType>(this->NumberOfItems, 1)));
    this->Items = nullptr;
    this->NumberOfItems = 0;
  }
  if (numberOfItems > 0)
  {
    this->Items = allocator.allocate(static_cast<size_t>(numberOfItems));
    this->NumberOfItems = numberOfItems;
  }
}

void vtkIsotropicMetricForClustering::FinishItems()
{
  // Clamp every weight into [mean / K, mean * K], then weight the positions.
  const vtkIdType n = this->NumberOfItems;
  if (n == 0)
  {
    return;
  }
  // The mean is taken over the raw weights in a pass of its own, so that clamping one item does
  // not shift the bounds of the next.
  double sum = 0;
  for (vtkIdType i = 0; i < n; i++)
  {
    sum += this->Items[i].Weight;
  }
  const double mean = sum / static_cast<double>(n);
  for (vtkIdType i = 0; i < n; i++)
  {
    Item &item = this->Items[i];
    // With a mean of 2, a weight of 0 becomes 0.00002, so GetItemPoint can still divide by it. For
    // non-negative weights the upper bound can only take effect with more than 100000 items, since
    // no weight exceeds n * mean.
    item.Weight = std::min(std::max(item.Weight, mean / WeightClampFactor), mean * WeightClampFactor);
    for (int k = 0; k < 3; k++)
    {
      // Uses the clamped weight, so that dividing by Weight later gives back the original
      // position.
      item.WeightedPoint[k] = item.Weight * item.WeightedPoint[k];
    }
  }
}
