#include "TestMeshes.h"
#include "vtkIsotropicMetricForClustering.h"
#include "vtkQEMetricForClustering.h"

#include <gtest/gtest.h>

#include <vtkDoubleArray.h>
#include <vtkIdList.h>

#include <cmath>
#include <vector>

namespace
{
template <class Metric>
std::vector<double> ClampedWeights(const std::vector<double> &raw)
{
  Metric metric;
  std::vector<double> points(3 * raw.size(), 0.0);
  typename Metric::Cluster *clusters = nullptr;
  metric.MetricBuildFromPoints(
    clusters, static_cast<vtkIdType>(raw.size()), points.data(), raw.data(), 1);
  delete[] clusters;
  std::vector<double> weights;
  for (size_t i = 0; i < raw.size(); i++)
  {
    weights.push_back(metric.GetItemWeight(static_cast<vtkIdType>(i)));
  }
  return weights;
}

template <class Metric>
void CheckClamping(double factor)
{
  // One item far above the mean and one at zero; enough unit items that the mean stays
  // below the factor (so the unit weights are inside the range).
  const size_t n = static_cast<size_t>(2 * factor) + 2;
  std::vector<double> raw(n, 1.0);
  raw[0] = 10 * factor;
  raw[1] = 0.0;
  double sum = 0;
  for (double w : raw)
  {
    sum += w;
  }
  const double mean = sum / n;
  std::vector<double> weights = ClampedWeights<Metric>(raw);
  EXPECT_DOUBLE_EQ(weights[0], mean * factor);
  EXPECT_DOUBLE_EQ(weights[1], mean / factor);
  EXPECT_EQ(weights[2], 1.0);
  // Equal weights are left as they are.
  EXPECT_EQ(ClampedWeights<Metric>(std::vector<double>(5, 0.25)), std::vector<double>(5, 0.25));
}
}

TEST(vtkIsotropicMetricForClustering, WeightsAreClampedAtHundredThousandTimesTheMean)
{
  CheckClamping<vtkIsotropicMetricForClustering>(100000.0);
}

TEST(vtkQEMetricForClustering, WeightsAreClampedAtTenThousandTimesTheMean)
{
  CheckClamping<vtkQEMetricForClustering>(10000.0);
}

TEST(vtkIsotropicMetricForClustering, EnergyIsMinusWeightedSquaredNormOfTheSum)
{
  vtkIsotropicMetricForClustering metric;
  const double points[6] = { 1, 2, 2, -1, 0, 0 };
  const double weights[2] = { 0.5, 0.5 };
  vtkIsotropicMetricForClustering::Cluster *clusters = nullptr;
  metric.MetricBuildFromPoints(clusters, 2, points, weights, 2);
  metric.AddItemToCluster(0, clusters[0]);
  metric.ComputeClusterEnergy(clusters[0]);
  EXPECT_DOUBLE_EQ(clusters[0].Energy, -0.5 * 9);
  metric.AddItemToCluster(1, clusters[0]);
  metric.ComputeClusterEnergy(clusters[0]);
  double centre[3];
  metric.GetClusterPoint(clusters[0], centre);
  EXPECT_DOUBLE_EQ(centre[0], 0);
  EXPECT_DOUBLE_EQ(centre[1], 1);
  metric.SubtractItemFromCluster(1, clusters[0]);
  metric.ComputeClusterEnergy(clusters[0]);
  EXPECT_DOUBLE_EQ(clusters[0].Energy, -0.5 * 9);
  // An empty cluster has no usable energy.
  metric.ComputeClusterEnergy(clusters[1]);
  EXPECT_FALSE(std::isfinite(clusters[1].Energy));
  delete[] clusters;
}

TEST(vtkIsotropicMetricForClustering, VertexItemsOfAMeshUseVertexAreas)
{
  auto fan = TestMeshes::ToSurface(TestMeshes::Fan(6));
  vtkIsotropicMetricForClustering metric;
  vtkIsotropicMetricForClustering::Cluster *clusters = nullptr;
  metric.MetricBuild(clusters, fan, 3, 1);
  ASSERT_EQ(metric.GetNumberOfItems(), 7);
  for (vtkIdType v = 0; v < 7; v++)
  {
    EXPECT_NEAR(metric.GetItemWeight(v), fan->GetVertexArea(v), 1e-12);
    double p[3], q[3];
    metric.GetItemPoint(v, p);
    fan->GetPoint(v, q);
    EXPECT_NEAR(p[0], q[0], 1e-12);
    EXPECT_NEAR(p[1], q[1], 1e-12);
  }
  // Face items weigh their area. MetricBuild allocates the clusters anew; the caller frees the old ones.
  delete[] clusters;
  clusters = nullptr;
  metric.MetricBuild(clusters, fan, 3, 0);
  EXPECT_EQ(metric.GetNumberOfItems(), 6);
  EXPECT_NEAR(metric.GetItemWeight(0), fan->GetFaceArea(0), 1e-12);
  delete[] clusters;
}

TEST(vtkQEMetricForClustering, ClusterPointSettlesOnACorner)
{
  auto coarse = TestMeshes::Cube();
  vtkSmartPointer<vtkSurface> cube = vtkSmartPointer<vtkSurface>::Take(coarse->Subdivide());
  vtkQEMetricForClustering metric;
  vtkQEMetricForClustering::Cluster *clusters = nullptr;
  metric.MetricBuild(clusters, cube, 1, 1);
  // Corner 6 (1, 1, 1) and its neighbours, which lie on the three faces of the corner: the
  // centroid is inside the cube, the quadric pulls the point onto the corner.
  auto ring = vtkSmartPointer<vtkIdList>::New();
  cube->GetVertexNeighbours(6, ring);
  metric.AddItemToCluster(6, clusters[0]);
  for (vtkIdType i = 0; i < ring->GetNumberOfIds(); i++)
  {
    metric.AddItemToCluster(ring->GetId(i), clusters[0]);
  }
  metric.ComputeClusterEnergy(clusters[0]);
  double p[3];
  metric.GetClusterPoint(clusters[0], p);
  EXPECT_NEAR(p[0], 1, 1e-9);
  EXPECT_NEAR(p[1], 1, 1e-9);
  EXPECT_NEAR(p[2], 1, 1e-9);
  EXPECT_EQ(clusters[0].RankDeficiency, 0);
  // Without the constraint the point is the centroid.
  metric.SetConstraint(0);
  metric.ComputeClusterEnergy(clusters[0]);
  metric.GetClusterPoint(clusters[0], p);
  EXPECT_LT(p[0] + p[1] + p[2], 3 - 0.1);
  delete[] clusters;
}
