/*
 * Prepares the per-item data of the clustering: a weight, a weighted position and a quadric for
 * each vertex, face or given point. Both build methods hand the caller a zeroed cluster array and
 * replace the item array, which this object owns. The clamping limits come from the mean weight,
 * so raw weights are gathered in one loop and applied in a later one. Density and its power must
 * be set before MetricBuild, which works them into the weights.
 */
#include "vtkQEMetricForClustering.h"

#include "vtkSurface.h"

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkTriangle.h>

#include <algorithm>
#include <cmath>
#include <vector>

vtkQEMetricForClustering::vtkQEMetricForClustering()
  : Constraint(1)
  , ItemDensity(nullptr)
  , QuadricRankLimit(3)
  , DensityPower(0.0)
  , Items(nullptr)
  , NumberOfItems(0)
{
}

vtkQEMetricForClustering::~vtkQEMetricForClustering()
{
  // Drops the reference held on the density array. Clusters are not freed here, as the object
  // keeps no pointer to them.
  this->SetItemDensity(nullptr);
  delete[] this->Items;
}

void vtkQEMetricForClustering::SetItemDensity(vtkDataArray *density)
{
  if (density == this->ItemDensity)
  {
    return;
  }
  // The new array is registered before the old one is released, so it survives even if only the
  // old one kept it alive.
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

void vtkQEMetricForClustering::MetricBuild(
  Cluster *&clusters, vtkSurface *mesh, vtkIdType numberOfClusters, int clusteringType)
{
  // The trailing () zeroes the clusters. The incoming pointer is overwritten without being freed,
  // so the caller must release an earlier array first.
  clusters = new Cluster[numberOfClusters > 0 ? numberOfClusters : 1]();
  vtkIdType n = clusteringType ? mesh->GetNumberOfPoints() : mesh->GetNumberOfCells();
  delete[] this->Items;
  this->Items = new Item[n > 0 ? n : 1]();
  this->NumberOfItems = n;
  // Raw weights.
  std::vector<double> weights(n);
  vtkDoubleArray *areas = clusteringType ? mesh->GetVerticesAreas() : nullptr;
  vtkIdList *faces = vtkIdList::New();
  for (vtkIdType i = 0; i < n; i++)
  {
    Item &item = this->Items[i];
    double point[3];
    if (clusteringType)
    {
      weights[i] = areas->GetValue(i);
      mesh->GetPoint(i, point);
      mesh->GetVertexNeighbourFaces(i, faces);
      for (vtkIdType j = 0; j < faces->GetNumberOfIds(); j++)
      {
        // withConstant must stay false: Quadric has nine elements, and a tenth would land past its
        // end. Each face counts with weight 1, whatever its area.
        vtkQuadricTools::AddTriangleQuadric(
          item.Quadric, mesh, static_cast<int>(faces->GetId(j)), false);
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
      // The unnormalised normal is a cross product, whose length is twice the triangle's area.
      weights[i] = 0.5 * vtkMath::Norm(normal);
      for (int k = 0; k < 3; k++)
      {
        point[k] = (p0[k] + p1[k] + p2[k]) / 3.0;
      }
      vtkQuadricTools::AddTriangleQuadric(item.Quadric, mesh, static_cast<int>(i), false);
    }
    // Items beyond the end of the density array keep their raw weight.
    if (this->DensityPower != 0 && this->ItemDensity &&
      i < this->ItemDensity->GetNumberOfTuples())
    {
      weights[i] *= std::pow(this->ItemDensity->GetComponent(i, 0), this->DensityPower);
    }
    for (int k = 0; k < 3; k++)
    {
      item.WeightedPoint[k] = point[k]; // scaled by the clamped weight below
    }
  }
  faces->Delete();
  // Clamp.
  if (n > 0)
  {
    double sum = 0;
    for (double w : weights)
    {
      sum += w;
    }
    double mean = sum / static_cast<double>(n);
    for (double &w : weights)
    {
      // With weights 0, 1 and 2 the mean is 1, so the 0 is raised to 0.0001. As long as the mean
      // is positive, no item keeps a zero weight, and divisions by Weight stay defined.
      w = std::min(std::max(w, mean / WeightClampFactor), mean * WeightClampFactor);
    }
  }
  for (vtkIdType i = 0; i < n; i++)
  {
    for (int k = 0; k < 3; k++)
    {
      this->Items[i].WeightedPoint[k] *= weights[i];
    }
    this->Items[i].Weight = weights[i];
  }
}

// Expects three consecutive coordinates and one weight per item. As the quadrics stay zero,
// ComputeDisplacement moves nothing and the representative point of a cluster is its centroid.
void vtkQEMetricForClustering::MetricBuildFromPoints(Cluster *&clusters, vtkIdType numberOfItems,
  const double *points, const double *weights, vtkIdType numberOfClusters)
{
  clusters = new Cluster[numberOfClusters > 0 ? numberOfClusters : 1]();
  delete[] this->Items;
  this->Items = new Item[numberOfItems > 0 ? numberOfItems : 1]();
  this->NumberOfItems = numberOfItems;
  double sum = 0;
  for (vtkIdType i = 0; i < numberOfItems; i++)
  {
    sum += weights[i];
  }
  double mean = numberOfItems > 0 ? sum / numberOfItems : 0;
  for (vtkIdType i = 0; i < numberOfItems; i++)
  {
    double w = std::min(std::max(weights[i], mean / WeightClampFactor), mean * WeightClampFactor);
    for (int k = 0; k < 3; k++)
    {
      this->Items[i].WeightedPoint[k] = w * points[3 * i + k];
    }
    this->Items[i].Weight = w;
  }
}
