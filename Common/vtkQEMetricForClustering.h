/*
 * Keeps running sums per cluster and derives the energy from them. After a build has filled the
 * items, adding or subtracting an item updates only the sums, at a cost that does not depend on
 * the cluster's size. Energy and representative point stay as they were until ComputeClusterEnergy
 * is called. The accessors do no range check, so item ids must lie between 0 and NumberOfItems -
 * 1.
 */
#ifndef vtkQEMetricForClustering_h
#define vtkQEMetricForClustering_h

#include "vtkQuadricTools.h"

#include <vtkType.h>

class vtkDataArray;
class vtkSurface;

// Quadric-error clustering energy: the centroidal energy measured to a representative point
// that is first pulled (when Constraint is on) to the minimum of the cluster's quadric, so that
// cluster points settle on sharp edges and corners. Energy = W |P|^2 - 2 P.S.
//
// A plain value object embedded in the clustering object, with inline operations.
class vtkQEMetricForClustering
{
public:
  // 13 doubles per item.
  struct Item
  {
    // Laid out as in vtkQuadricTools, without the constant term.
    double Quadric[9];
    // Position times Weight, so a cluster's centroid is simply its WeightedSum divided by its
    // Weight.
    double WeightedPoint[3];
    double Weight;
  };
  struct Cluster
  {
    double Energy;
    double Quadric[9];
    double RepresentativePoint[3];
    double WeightedSum[3];
    double Weight;
    // Number of directions the last constrained energy computation dropped, 0 to 3.
    unsigned char RankDeficiency;
  };

  static const bool HasConstraint = true;
  static constexpr double WeightClampFactor = 10000.0;

  vtkQEMetricForClustering();
  ~vtkQEMetricForClustering();
  // A copy would share Items and free it twice.
  vtkQEMetricForClustering(const vtkQEMetricForClustering &) = delete;
  vtkQEMetricForClustering &operator=(const vtkQEMetricForClustering &) = delete;

  void SetItemDensity(vtkDataArray *density);
  vtkDataArray *GetItemDensity() { return this->ItemDensity; }
  void SetDensityPower(double power) { this->DensityPower = power; }
  double GetDensityPower() { return this->DensityPower; }
  void SetConstraint(int constraint) { this->Constraint = constraint; }
  int GetConstraint() { return this->Constraint; }
  // With 0 no direction is used and the point stays at the centroid; 3 allows all three. Energies
  // already stored do not change until they are recomputed.
  void SetQuadricRankLimit(int limit) { this->QuadricRankLimit = limit; }
  int GetQuadricRankLimit() { return this->QuadricRankLimit; }

  void MetricBuild(Cluster *&clusters, vtkSurface *mesh, vtkIdType numberOfClusters,
    int clusteringType);
  // Items from explicit positions and raw weights, with zero quadrics.
  void MetricBuildFromPoints(Cluster *&clusters, vtkIdType numberOfItems, const double *points,
    const double *weights, vtkIdType numberOfClusters);

  vtkIdType GetNumberOfItems() const { return this->NumberOfItems; }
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
    c.Energy = 0;
    for (double &v : c.Quadric)
    {
      v = 0;
    }
    c.RepresentativePoint[0] = c.RepresentativePoint[1] = c.RepresentativePoint[2] = 0;
    c.WeightedSum[0] = c.WeightedSum[1] = c.WeightedSum[2] = 0;
    c.Weight = 0;
    c.RankDeficiency = 0;
  }
  void AddItemToCluster(vtkIdType item, Cluster &c)
  {
    const Item &i = this->Items[item];
    for (int k = 0; k < 9; k++)
    {
      c.Quadric[k] += i.Quadric[k];
    }
    for (int k = 0; k < 3; k++)
    {
      c.WeightedSum[k] += i.WeightedPoint[k];
    }
    c.Weight += i.Weight;
  }
  // The item must have been added before, as nothing here records membership. Rounding can leave
  // small residues in the sums, so a cluster emptied this way may not be exactly zero;
  // ResetCluster gives exact zeros.
  void SubtractItemFromCluster(vtkIdType item, Cluster &c)
  {
    const Item &i = this->Items[item];
    for (int k = 0; k < 9; k++)
    {
      c.Quadric[k] -= i.Quadric[k];
    }
    for (int k = 0; k < 3; k++)
    {
      c.WeightedSum[k] -= i.WeightedPoint[k];
    }
    c.Weight -= i.Weight;
  }
  // Needs a cluster with a nonzero Weight, because the centroid is a division by it; after
  // ResetCluster, add an item first.
  void ComputeClusterEnergy(Cluster &c)
  {
    double p[3];
    for (int k = 0; k < 3; k++)
    {
      p[k] = c.WeightedSum[k] / c.Weight;
    }
    if (this->Constraint)
    {
      double d[3];
      // Singular values up to a thousandth of the largest are dropped. On a flat patch only the
      // normal direction is kept, so the point moves onto the plane without sliding along it, and
      // RankDeficiency is 2.
      c.RankDeficiency = static_cast<unsigned char>(vtkQuadricTools::ComputeDisplacement(
        c.Quadric, p, d, this->QuadricRankLimit, 0.001));
      for (int k = 0; k < 3; k++)
      {
        p[k] += d[k];
      }
    }
    for (int k = 0; k < 3; k++)
    {
      c.RepresentativePoint[k] = p[k];
    }
    // The sum of w |x|^2 over the items is left out, as it does not depend on P, so energies can
    // be negative. Unit weights at x = 1 and x = 3 give W = 2, S = 4 and P = 2, hence 8 - 16 = -8;
    // adding 1 + 9 gives the squared distance 2.
    c.Energy = c.Weight * (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) -
      2 * (p[0] * c.WeightedSum[0] + p[1] * c.WeightedSum[1] + p[2] * c.WeightedSum[2]);
  }
  void CopyCluster(const Cluster &from, Cluster &to) { to = from; }
  void GetClusterPoint(const Cluster &c, double point[3])
  {
    for (int k = 0; k < 3; k++)
    {
      point[k] = c.RepresentativePoint[k];
    }
  }
  // Computed from the sums, so it is current even before the energy is recomputed, whereas
  // GetClusterPoint returns the point stored by the last ComputeClusterEnergy.
  void GetClusterCentroid(const Cluster &c, double point[3])
  {
    for (int k = 0; k < 3; k++)
    {
      point[k] = c.WeightedSum[k] / c.Weight;
    }
  }
  double GetClusterEnergy(const Cluster &c) const { return c.Energy; }

private:
  int Constraint;
  vtkDataArray *ItemDensity;
  int QuadricRankLimit;
  double DensityPower;
  // Owned array, null until a build method has run; the item accessors need a build first.
  Item *Items;
  vtkIdType NumberOfItems;
};

#endif
