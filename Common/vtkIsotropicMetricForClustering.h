#ifndef vtkIsotropicMetricForClustering_h
#define vtkIsotropicMetricForClustering_h

#include <vtkType.h>

class vtkDataArray;
class vtkSurface;

// Centroidal clustering energy: a cluster's energy is the weighted sum of squared distances
// from its items to its centroid, stored without the partition-independent term, that is
// -|S|^2 / W with S the weighted sum of positions and W the total weight (never positive).
//
// A plain value object embedded in the clustering object; its operations are inline so that
// the clustering engine's inner loop can use them directly. Item and cluster records are flat
// arrays of doubles indexed by id.
class vtkIsotropicMetricForClustering
{
public:
  // 4 doubles per item.
  struct Item
  {
    double WeightedPoint[3];
    double Weight;
  };
  // 5 doubles per cluster.
  struct Cluster
  {
    double WeightedSum[3];
    double Weight;
    double Energy;
  };

  // The isotropic metric has no quadric constraint.
  static const bool HasConstraint = false;
  // Weights are clamped into [mean / K, mean * K].
  static constexpr double WeightClampFactor = 100000.0;

  vtkIsotropicMetricForClustering();
  ~vtkIsotropicMetricForClustering();
  vtkIsotropicMetricForClustering(const vtkIsotropicMetricForClustering &) = delete;
  vtkIsotropicMetricForClustering &operator=(const vtkIsotropicMetricForClustering &) = delete;

  // Optional per-item density (registered); item weights are multiplied by density^DensityPower.
  void SetItemDensity(vtkDataArray *density);
  vtkDataArray *GetItemDensity() { return this->ItemDensity; }
  void SetDensityPower(double power) { this->DensityPower = power; }
  double GetDensityPower() { return this->DensityPower; }
  void SetConstraint(int) {}

  // Allocates numberOfClusters zeroed records (owned by the caller, release with delete[]) and
  // builds the item records from the mesh: its vertices (clusteringType 1) or faces (0).
  void MetricBuild(Cluster *&clusters, vtkSurface *mesh, vtkIdType numberOfClusters,
    int clusteringType);
  // The same from explicit positions and raw weights (one per item), for item sets that are
  // not a mesh.
  void MetricBuildFromPoints(Cluster *&clusters, vtkIdType numberOfItems, const double *points,
    const double *weights, vtkIdType numberOfClusters);

  vtkIdType GetNumberOfItems() const { return this->NumberOfItems; }
  // Frees the item records (a new build makes them again).
  void ReleaseItems() { this->AllocateItems(0); }
  double GetItemWeight(vtkIdType item) const { return this->Items[item].Weight; }
  void GetItemPoint(vtkIdType item, double point[3]) const
  {
    const Item &i = this->Items[item];
    for (int k = 0; k < 3; k++)
    {
      point[k] = i.WeightedPoint[k] / i.Weight;
    }
  }

  void ResetCluster(Cluster &c)
  {
    c.WeightedSum[0] = c.WeightedSum[1] = c.WeightedSum[2] = 0;
    c.Weight = 0;
    c.Energy = 0;
  }
  void AddItemToCluster(vtkIdType item, Cluster &c)
  {
    const Item &i = this->Items[item];
    c.WeightedSum[0] += i.WeightedPoint[0];
    c.WeightedSum[1] += i.WeightedPoint[1];
    c.WeightedSum[2] += i.WeightedPoint[2];
    c.Weight += i.Weight;
  }
  void SubtractItemFromCluster(vtkIdType item, Cluster &c)
  {
    const Item &i = this->Items[item];
    c.WeightedSum[0] -= i.WeightedPoint[0];
    c.WeightedSum[1] -= i.WeightedPoint[1];
    c.WeightedSum[2] -= i.WeightedPoint[2];
    c.Weight -= i.Weight;
  }
  void ComputeClusterEnergy(Cluster &c)
  {
    const double *s = c.WeightedSum;
    c.Energy = -(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / c.Weight;
  }
  void CopyCluster(const Cluster &from, Cluster &to) { to = from; }
  void GetClusterPoint(const Cluster &c, double point[3])
  {
    for (int k = 0; k < 3; k++)
    {
      point[k] = c.WeightedSum[k] / c.Weight;
    }
  }
  void GetClusterCentroid(const Cluster &c, double point[3]) { this->GetClusterPoint(c, point); }
  double GetClusterEnergy(const Cluster &c) const { return c.Energy; }

private:
  // Item records for numberOfItems items (none for 0), contents undefined.
  void AllocateItems(vtkIdType numberOfItems);
  // Clamps the raw weights of the records (mean / K .. mean * K) and multiplies the raw
  // positions by them.
  void FinishItems();

  vtkDataArray *ItemDensity;
  double DensityPower;
  Item *Items;
  vtkIdType NumberOfItems;
};

#endif
