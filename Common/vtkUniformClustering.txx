// Member definitions of vtkUniformClustering (included by its header).

#include "vtkMyMinimalStandardRandomSequence.h"

#include <vtkMath.h>
#include <vtkSmartPointer.h>
#include <vtkTimerLog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <string>

#include "ConsoleLog.h"

template <class Metric, class EdgeType>
vtkUniformClustering<Metric, EdgeType>::vtkUniformClustering()
  : Clusters(nullptr)
  , AnchorRenderWindow(nullptr)
  , ConnexityConstraintActive(0)
  , Clustering(nullptr)
  , InitialClustering(nullptr)
  , Display(0)
  , MaxNumberOfConvergences(1000000000)
  , MaxNumberOfLoops(5000000)
  , SettledMovesRatio(0.0)
  , ConsoleOutput(0)
  , InitialSamplingType(1)
  , NumberOfClusters(0)
  , NumberOfSpareClusters(0)
  , SpareFactor(0.0)
  , MinNumberOfSpareClusters(0)
  , ClusterSizes(nullptr)
  , CurrentStamp(1)
  , MinimizeUsingDistances(false)
  , NumberOfLoops(0)
  , NumberOfConvergences(0)
  , SnapshotCounter(0)
  , StartTime(0)
  , WriteToGlobalEnergyLogFlag(0)
  , OutputDirectory(nullptr)
  , ConstrainedInitialization(0)
  , EdgeList(vtkIdList::New())
  , FrozenClusters(nullptr)
{
}

template <class Metric, class EdgeType>
vtkUniformClustering<Metric, EdgeType>::~vtkUniformClustering()
{
  delete[] this->Clusters;
  if (this->Clustering)
  {
    this->Clustering->Delete();
  }
  if (this->ClusterSizes)
  {
    this->ClusterSizes->Delete();
  }
  if (this->FrozenClusters)
  {
    this->FrozenClusters->Delete();
  }
  if (this->InitialClustering)
  {
    this->InitialClustering->UnRegister(this);
  }
  this->EdgeList->Delete();
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::SetNumberOfClusters(int n)
{
  this->NumberOfSpareClusters =
    std::max(static_cast<int>(n * this->SpareFactor), this->MinNumberOfSpareClusters);
  this->NumberOfClusters = n + this->NumberOfSpareClusters;
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::SetInitialClustering(vtkIntArray *clustering)
{
  if (clustering != this->InitialClustering)
  {
    if (clustering)
    {
      clustering->Register(this);
    }
    if (this->InitialClustering)
    {
      this->InitialClustering->UnRegister(this);
    }
    this->InitialClustering = clustering;
  }
  this->InitialSamplingType = 2;
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::AddItemRingToProcess(vtkIdType item)
{
  this->GetItemEdges(item, this->EdgeList);
  for (vtkIdType i = 0; i < this->EdgeList->GetNumberOfIds(); i++)
  {
    this->EdgeQueue.push_back(static_cast<EdgeType>(this->EdgeList->GetId(i)));
  }
}

template <class Metric, class EdgeType>
vtkIntArray *vtkUniformClustering<Metric, EdgeType>::ProcessClustering(vtkIdList *candidates)
{
  vtkSmartPointer<vtkTimerLog> timer = vtkSmartPointer<vtkTimerLog>::New();
  if (this->NumberOfClusters == 0)
  {
    ConsoleOut() << "Problem!!! must set NumberOfClusters\tto more\tthan zero!" << endl;
    return nullptr;
  }
  this->Init();
  this->InitSamples(candidates);
  if (this->WriteToGlobalEnergyLogFlag)
  {
    std::string name = std::string(this->OutputDirectory ? this->OutputDirectory : "") + "energy.txt";
    this->EnergyLog.open(name, std::ios::out | std::ios::trunc);
  }
  this->CreateWindows();
  if (this->ConsoleOutput)
  {
    ConsoleOut() << "Clustering......" << endl;
  }
  if (this->ConstrainedInitialization)
  {
    if (this->ConsoleOutput)
    {
      ConsoleOut() << "Performing unconstrained initialization" << endl;
    }
    if (Metric::HasConstraint)
    {
      ConsoleOut() << "Setting Metric Constraint to 0" << endl;
      this->MetricContext.SetConstraint(0);
    }
  }
  this->StartTime = vtkTimerLog::GetUniversalTime();
  timer->StartTimer();
  this->NumberOfConvergences = 0;
  this->MinimizeEnergy();
  timer->StopTimer();
  if (this->WriteToGlobalEnergyLogFlag)
  {
    this->ReComputeStatistics();
    this->EnergyLog << "Final Energy :" << std::setprecision(15) << this->ComputeGlobalEnergy()
                    << std::setprecision(6) << endl;
    this->EnergyLog.close();
  }
  if (this->ConsoleOutput)
  {
    ConsoleOut() << "The clustering took :" << timer->GetElapsedTime() << " seconds." << endl;
    ConsoleOut() << "Number of loops:\t" << this->NumberOfLoops << endl;
  }
  this->Snapshot();
  return this->Clustering;
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::Allocate()
{
  if (this->ClusterSizes)
  {
    this->ClusterSizes->Delete();
  }
  this->ClusterSizes = vtkIntArray::New();
  this->ClusterSizes->SetNumberOfValues(this->NumberOfClusters);
  if (this->Clustering)
  {
    this->Clustering->Delete();
  }
  this->Clustering = vtkIntArray::New();
  this->Clustering->SetNumberOfValues(this->GetNumberOfItems());
  this->ClusterLastChange.assign(this->NumberOfClusters, 0);
  this->EdgeStamps.assign(static_cast<size_t>(std::max<vtkIdType>(this->GetNumberOfEdges(), 0)), 0);
  if (this->FrozenClusters)
  {
    this->FrozenClusters->Delete();
  }
  this->FrozenClusters = vtkBitArray::New();
  this->FrozenClusters->SetNumberOfValues(this->NumberOfClusters);
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::Init()
{
  this->Allocate();
  delete[] this->Clusters;
  this->Clusters = nullptr;
  this->BuildMetric();
  for (int c = 0; c < this->NumberOfClusters; c++)
  {
    this->ClusterSizes->SetValue(c, 0);
    this->FrozenClusters->SetValue(c, 0);
  }
  this->EdgeQueue.clear();
  std::fill(this->EdgeStamps.begin(), this->EdgeStamps.end(), 0);
  this->NumberOfLoops = 0;
  this->CurrentStamp = 1;
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::InitSamples(vtkIdList *candidates)
{
  vtkMath::RandomSeed(5000);
  vtkMath::Random();
  const int numberOfItems = this->GetNumberOfItems();
  for (vtkIdType i = 0; i < numberOfItems; i++)
  {
    this->Clustering->SetValue(i, this->NumberOfClusters);
  }
  const int k = this->NumberOfClusters - this->NumberOfSpareClusters;
  switch (this->InitialSamplingType)
  {
    case 0:
    {
      // Random items; a draw that hits an assigned item is repeated. The number of draws is
      // bounded by the items left, so too few items leave clusters empty instead of hanging.
      vtkIdType pool = candidates ? candidates->GetNumberOfIds() : numberOfItems;
      vtkIdType unassigned = pool;
      for (int i = 0; i < k && unassigned > 0 && pool > 0; i++)
      {
        for (long long attempt = 0; attempt < 1000LL * pool + 1000; attempt++)
        {
          float draw = static_cast<float>(vtkMath::Random(0, static_cast<double>(pool - 1)));
          vtkIdType r = static_cast<vtkIdType>(std::floor(draw + 0.5f));
          r = std::min<vtkIdType>(std::max<vtkIdType>(r, 0), pool - 1);
          vtkIdType item = candidates ? candidates->GetId(r) : r;
          if (item >= 0 && item < numberOfItems &&
            this->Clustering->GetValue(item) == this->NumberOfClusters)
          {
            this->Clustering->SetValue(item, i);
            unassigned--;
            break;
          }
        }
      }
      break;
    }
    case 1:
      this->ComputeInitialRandomSampling(candidates, this->Clustering, k);
      break;
    case 2:
      if (this->InitialClustering)
      {
        vtkIdType n = std::min<vtkIdType>(numberOfItems, this->InitialClustering->GetNumberOfValues());
        for (vtkIdType i = 0; i < n; i++)
        {
          this->Clustering->SetValue(i, this->InitialClustering->GetValue(i));
        }
      }
      break;
    default:
      break;
  }
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::ComputeInitialRandomSampling(
  vtkIdList *, vtkIntArray *clustering, int numberOfClusters)
{
  const int n = this->GetNumberOfItems();
  const int unassigned = this->NumberOfClusters;
  if (n <= 0 || numberOfClusters <= 0)
  {
    return;
  }
  // The shuffles draw from the library's own generator with a fixed seed.
  vtkSmartPointer<vtkMyMinimalStandardRandomSequence> random =
    vtkSmartPointer<vtkMyMinimalStandardRandomSequence>::New();
  random->SetSeed(SamplingSeed);
  std::vector<vtkIdType> order(n);
  auto shuffle = [&]() {
    for (int i = 0; i < n; i++)
    {
      order[i] = i;
    }
    for (int i = 1; i < n; i++)
    {
      random->Next();
      int j = static_cast<int>(random->GetValue() * (i + 1));
      std::swap(order[i], order[std::min(j, i)]);
    }
  };

  for (int i = 0; i < n; i++)
  {
    clustering->SetValue(i, unassigned);
  }
  shuffle();
  double sum = 0;
  for (int i = 0; i < n; i++)
  {
    sum += this->MetricContext.GetItemWeight(i);
  }
  const double target = sum / numberOfClusters;
  int free = n;

  // Grow one region from each seed until it outweighs the target.
  int c = numberOfClusters;
  std::vector<vtkIdType> queue;
  vtkSmartPointer<vtkIdList> neighbours = vtkSmartPointer<vtkIdList>::New();
  for (int s = 0; s < n && c > 0 && free > 0; s++)
  {
    vtkIdType seed = order[s];
    if (clustering->GetValue(seed) != unassigned)
    {
      continue;
    }
    queue.clear();
    queue.push_back(seed);
    c--;
    double total = 0;
    for (size_t head = 0; head < queue.size(); head++)
    {
      vtkIdType item = queue[head];
      if (clustering->GetValue(item) != unassigned)
      {
        continue;
      }
      clustering->SetValue(item, c);
      free--;
      total += this->MetricContext.GetItemWeight(item);
      this->GetItemNeighbours(item, neighbours);
      for (vtkIdType j = 0; j < neighbours->GetNumberOfIds(); j++)
      {
        queue.push_back(neighbours->GetId(j));
      }
      if (total > target)
      {
        break;
      }
    }
  }

  // Seeds left over: the ids c - 1 .. 0 become one-item clusters.
  if (c > 0)
  {
    std::vector<int> sizes(this->NumberOfClusters + 1, 0);
    for (int i = 0; i < n; i++)
    {
      int value = clustering->GetValue(i);
      if (value >= 0 && value < this->NumberOfClusters)
      {
        sizes[value]++;
      }
    }
    for (int i = 0; i < this->NumberOfClusters; i++)
    {
      this->ClusterSizes->SetValue(i, sizes[i]);
    }
    shuffle();
    for (int s = 0; s < n && c > 0; s++)
    {
      vtkIdType item = order[s];
      int value = clustering->GetValue(item);
      if (value >= 0 && value < this->NumberOfClusters)
      {
        if (sizes[value] < 2)
        {
          continue;
        }
        sizes[value]--;
      }
      else if (value != unassigned)
      {
        continue;
      }
      c--;
      clustering->SetValue(item, c);
      sizes[c]++;
    }
  }
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::FillQueuesFromClustering()
{
  this->EdgeQueue.clear();
  const vtkIdType numberOfEdges = this->GetNumberOfEdges();
  for (vtkIdType e = 0; e < numberOfEdges; e++)
  {
    vtkIdType i1, i2;
    this->GetEdgeItems(e, i1, i2);
    if (i1 >= 0 && i2 >= 0 && this->Clustering->GetValue(i1) != this->Clustering->GetValue(i2))
    {
      this->EdgeQueue.push_back(static_cast<EdgeType>(e));
    }
  }
  this->EdgeQueue.push_back(static_cast<EdgeType>(-1));
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::AdvanceStamp()
{
  // Stamps wrap after 255 loops: all of them are cleared once.
  if (this->CurrentStamp == 255)
  {
    std::fill(this->EdgeStamps.begin(), this->EdgeStamps.end(), 0);
    this->CurrentStamp = 1;
  }
  else
  {
    this->CurrentStamp++;
  }
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::SetAllClustersToModified()
{
  std::fill(this->ClusterLastChange.begin(), this->ClusterLastChange.end(), this->NumberOfLoops);
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::MinimizeEnergy()
{
  this->FillHolesInClustering(this->Clustering);
  this->FillQueuesFromClustering();
  this->ReComputeStatistics();
  this->SetAllClustersToModified();
  while (true)
  {
    // Time one loop.
    auto start = std::chrono::steady_clock::now();
    this->SwapQueues();
    int m = this->ProcessOneLoop();
    double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (this->Display > 1)
    {
      this->Snapshot();
    }
    this->WriteToGlobalEnergyLog();
    // One console line per loop, rewritten in place.
    if (this->ConsoleOutput > 1)
    {
      ConsoleOut() << static_cast<char>(13) << (this->ConnexityConstraintActive == 1 ? "*" : "")
           << "Loop " << this->NumberOfLoops << ", duration : " << static_cast<int>(seconds)
           << " s., " << m << " Modifications            ";
    }
    ReportProgress("Remeshing", -1.0,
      "clustering loop " + std::to_string(this->NumberOfLoops) + ", " + std::to_string(m) + " modifications");
    this->NumberOfLoops++;
    this->AdvanceStamp();
    const int settled = std::max(1, static_cast<int>(this->SettledMovesRatio * this->GetNumberOfItems()));
    if (m > 0 && this->NumberOfLoops <= this->MaxNumberOfLoops &&
      (m >= this->GetNumberOfItems() / 1000 || (this->NumberOfConvergences > 0 && m >= settled)))
    {
      continue;
    }
    // Converged (or cut short).
    if (this->ConstrainedInitialization && this->NumberOfConvergences == 0)
    {
      ConsoleOut() << endl << "Unconstrained initialization done" << endl;
      if (Metric::HasConstraint)
      {
        ConsoleOut() << "Setting Metric Constraint to 1" << endl;
        this->MetricContext.SetConstraint(1);
      }
    }
    else if (m > 0 && this->ConsoleOutput)
    {
      ConsoleOut() << endl << "Trigerring early convergence for speed increase";
    }
    this->NumberOfConvergences++;
    this->ConnexityConstraintActive = 1;
    int d = this->CleanClustering();
    this->FillHolesInClustering(this->Clustering);
    this->ReComputeClustersSize();
    if (this->ConsoleOutput)
    {
      ConsoleOut() << endl << "Convergence: " << d << " disconnected classes\t  " << endl;
    }
    // The settled rule applies once loops have run with the connectivity test on.
    if (d == 0 && (m == 0 || (this->NumberOfConvergences > 1 && m < settled)))
    {
      break;
    }
    if (this->NumberOfLoops >= this->MaxNumberOfLoops)
    {
      if (this->ConsoleOutput)
      {
        ConsoleOut() << "Maximum allowed number of loops reached, exiting minimization" << endl;
      }
      break;
    }
    if (this->NumberOfConvergences >= this->MaxNumberOfConvergences)
    {
      if (this->ConsoleOutput)
      {
        ConsoleOut() << "Maximum allowed number of convergences reached, exiting minimization" << endl;
      }
      break;
    }
    this->ReComputeStatistics();
    this->FillQueuesFromClustering();
    this->SetAllClustersToModified();
  }
}

template <class Metric, class EdgeType>
int vtkUniformClustering<Metric, EdgeType>::ProcessOneLoop()
{
  if (this->MinimizeUsingDistances)
  {
    return this->ProcessOneLoopWithDistances();
  }
  // Four scratch records for the candidate moves of this loop.
  Cluster *scratch = new Cluster[4]();
  Cluster &without1 = scratch[0], &with1 = scratch[1], &without2 = scratch[2], &with2 = scratch[3];
  const int unassigned = this->NumberOfClusters;
  const int previousLoop = this->NumberOfLoops - 1;
  int moves = 0;
  while (!this->EdgeQueue.empty())
  {
    EdgeType edge = this->EdgeQueue.front();
    this->EdgeQueue.pop_front();
    if (edge == static_cast<EdgeType>(-1))
    {
      break;
    }
    vtkIdType i1, i2;
    this->GetEdgeItems(edge, i1, i2);
    if (this->EdgeStamps[edge] == this->CurrentStamp || i2 < 0 || i1 < 0)
    {
      continue;
    }
    this->EdgeStamps[edge] = this->CurrentStamp;
    const int c1 = this->Clustering->GetValue(i1);
    const int c2 = this->Clustering->GetValue(i2);
    if (c1 == c2 || c1 < 0 || c2 < 0 || c1 > unassigned || c2 > unassigned)
    {
      continue;
    }
    // An unassigned item joins its neighbour's cluster.
    if (c1 == unassigned || c2 == unassigned)
    {
      const vtkIdType item = (c1 == unassigned) ? i1 : i2;
      const int cluster = (c1 == unassigned) ? c2 : c1;
      this->MetricContext.AddItemToCluster(item, this->Clusters[cluster]);
      this->MetricContext.ComputeClusterEnergy(this->Clusters[cluster]);
      this->ClusterSizes->SetValue(cluster, this->ClusterSizes->GetValue(cluster) + 1);
      this->AddItemRingToProcess(item);
      this->Clustering->SetValue(item, cluster);
      moves++;
      this->ClusterLastChange[cluster] = this->NumberOfLoops;
      continue;
    }
    // Only pairs that changed recently, neither frozen.
    if (!(this->ClusterLastChange[c1] >= previousLoop ||
          this->ClusterLastChange[c2] >= previousLoop) ||
      this->FrozenClusters->GetValue(c1) || this->FrozenClusters->GetValue(c2))
    {
      this->EdgeQueue.push_back(edge);
      continue;
    }
    // Evaluation.
    Cluster &cluster1 = this->Clusters[c1];
    Cluster &cluster2 = this->Clusters[c2];
    const double e0 = this->MetricContext.GetClusterEnergy(cluster1) +
      this->MetricContext.GetClusterEnergy(cluster2);
    double e1, e2;
    if (this->ClusterSizes->GetValue(c1) == 1 || this->ConnexityConstraintProblem(i1, edge, c1, c2) == 1)
    {
      e1 = 1e8;
    }
    else
    {
      this->MetricContext.CopyCluster(cluster1, without1);
      this->MetricContext.CopyCluster(cluster2, with1);
      this->MetricContext.SubtractItemFromCluster(i1, without1);
      this->MetricContext.AddItemToCluster(i1, with1);
      this->MetricContext.ComputeClusterEnergy(without1);
      this->MetricContext.ComputeClusterEnergy(with1);
      e1 = this->MetricContext.GetClusterEnergy(without1) + this->MetricContext.GetClusterEnergy(with1);
    }
    if (this->ClusterSizes->GetValue(c2) == 1 || this->ConnexityConstraintProblem(i2, edge, c2, c1) == 1)
    {
      e2 = 1e9;
    }
    else
    {
      this->MetricContext.CopyCluster(cluster2, without2);
      this->MetricContext.CopyCluster(cluster1, with2);
      this->MetricContext.SubtractItemFromCluster(i2, without2);
      this->MetricContext.AddItemToCluster(i2, with2);
      this->MetricContext.ComputeClusterEnergy(without2);
      this->MetricContext.ComputeClusterEnergy(with2);
      e2 = this->MetricContext.GetClusterEnergy(without2) + this->MetricContext.GetClusterEnergy(with2);
    }
    // Ties keep the clustering; between two equal moves, move 2 wins.
    if (e0 <= e1 && e0 <= e2)
    {
      this->EdgeQueue.push_back(edge);
      continue;
    }
    vtkIdType item;
    int from, to;
    if (e1 < e0 && e1 < e2)
    {
      item = i1;
      from = c1;
      to = c2;
      this->MetricContext.CopyCluster(without1, cluster1);
      this->MetricContext.CopyCluster(with1, cluster2);
    }
    else
    {
      item = i2;
      from = c2;
      to = c1;
      this->MetricContext.CopyCluster(without2, cluster2);
      this->MetricContext.CopyCluster(with2, cluster1);
    }
    this->Clustering->SetValue(item, to);
    this->ClusterSizes->SetValue(to, this->ClusterSizes->GetValue(to) + 1);
    this->ClusterSizes->SetValue(from, this->ClusterSizes->GetValue(from) - 1);
    this->AddItemRingToProcess(item);
    moves++;
    this->ClusterLastChange[c1] = this->NumberOfLoops;
    this->ClusterLastChange[c2] = this->NumberOfLoops;
  }
  this->EdgeQueue.push_back(static_cast<EdgeType>(-1));
  delete[] scratch;
  return moves;
}

template <class Metric, class EdgeType>
int vtkUniformClustering<Metric, EdgeType>::ProcessOneLoopWithDistances()
{
  const int unassigned = this->NumberOfClusters;
  const int previousLoop = this->NumberOfLoops - 1;
  int moves = 0;
  while (!this->EdgeQueue.empty())
  {
    EdgeType edge = this->EdgeQueue.front();
    this->EdgeQueue.pop_front();
    if (edge == static_cast<EdgeType>(-1))
    {
      break;
    }
    vtkIdType i1, i2;
    this->GetEdgeItems(edge, i1, i2);
    if (this->EdgeStamps[edge] == this->CurrentStamp || i2 < 0 || i1 < 0)
    {
      continue;
    }
    this->EdgeStamps[edge] = this->CurrentStamp;
    const int c1 = this->Clustering->GetValue(i1);
    const int c2 = this->Clustering->GetValue(i2);
    if (c1 == c2 || c1 < 0 || c2 < 0 || c1 > unassigned || c2 > unassigned)
    {
      continue;
    }
    if (c1 == unassigned || c2 == unassigned)
    {
      const vtkIdType item = (c1 == unassigned) ? i1 : i2;
      const int cluster = (c1 == unassigned) ? c2 : c1;
      this->MetricContext.AddItemToCluster(item, this->Clusters[cluster]);
      this->MetricContext.ComputeClusterEnergy(this->Clusters[cluster]);
      this->ClusterSizes->SetValue(cluster, this->ClusterSizes->GetValue(cluster) + 1);
      this->AddItemRingToProcess(item);
      this->Clustering->SetValue(item, cluster);
      moves++;
      this->ClusterLastChange[cluster] = this->NumberOfLoops;
      continue;
    }
    if (!(this->ClusterLastChange[c1] >= previousLoop ||
          this->ClusterLastChange[c2] >= previousLoop) ||
      this->FrozenClusters->GetValue(c1) || this->FrozenClusters->GetValue(c2))
    {
      this->EdgeQueue.push_back(edge);
      continue;
    }
    double g1[3], g2[3], p1[3], p2[3];
    this->MetricContext.GetClusterCentroid(this->Clusters[c1], g1);
    this->MetricContext.GetClusterCentroid(this->Clusters[c2], g2);
    this->MetricContext.GetItemPoint(i1, p1);
    this->MetricContext.GetItemPoint(i2, p2);
    vtkIdType item = -1;
    int from = 0, to = 0;
    if (this->ClusterSizes->GetValue(c1) != 1 &&
      this->ConnexityConstraintProblem(i1, edge, c1, c2) == 0 &&
      vtkMath::Distance2BetweenPoints(p1, g2) < vtkMath::Distance2BetweenPoints(p1, g1))
    {
      item = i1;
      from = c1;
      to = c2;
    }
    else if (this->ClusterSizes->GetValue(c2) != 1 &&
      this->ConnexityConstraintProblem(i2, edge, c2, c1) == 0 &&
      vtkMath::Distance2BetweenPoints(p2, g1) < vtkMath::Distance2BetweenPoints(p2, g2))
    {
      item = i2;
      from = c2;
      to = c1;
    }
    if (item < 0)
    {
      this->EdgeQueue.push_back(edge);
      continue;
    }
    this->MetricContext.SubtractItemFromCluster(item, this->Clusters[from]);
    this->MetricContext.AddItemToCluster(item, this->Clusters[to]);
    this->Clustering->SetValue(item, to);
    this->ClusterSizes->SetValue(to, this->ClusterSizes->GetValue(to) + 1);
    this->ClusterSizes->SetValue(from, this->ClusterSizes->GetValue(from) - 1);
    this->ClusterLastChange[c1] = this->NumberOfLoops;
    this->ClusterLastChange[c2] = this->NumberOfLoops;
    this->AddItemRingToProcess(item);
    moves++;
  }
  this->EdgeQueue.push_back(static_cast<EdgeType>(-1));
  return moves;
}

template <class Metric, class EdgeType>
int vtkUniformClustering<Metric, EdgeType>::CleanClustering()
{
  const int n = this->GetNumberOfItems();
  const int numberOfClusters = this->NumberOfClusters;
  struct Piece
  {
    int Cluster;
    vtkIdType Seed;
    vtkIdType Count;
    int Order;
  };
  // Connected pieces of every cluster, in the order found.
  std::vector<char> visited(n, 0);
  std::vector<Piece> pieces;
  std::vector<int> piecesPerCluster(numberOfClusters, 0);
  std::vector<vtkIdType> queue;
  vtkSmartPointer<vtkIdList> neighbours = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType start = 0; start < n; start++)
  {
    const int cluster = this->Clustering->GetValue(start);
    if (visited[start] || !this->IsValidCluster(cluster))
    {
      continue;
    }
    vtkIdType count = 0;
    queue.clear();
    queue.push_back(start);
    visited[start] = 1;
    for (size_t head = 0; head < queue.size(); head++)
    {
      vtkIdType item = queue[head];
      count += this->GetItemType(item) != 0;
      this->GetItemNeighbours(item, neighbours);
      for (vtkIdType j = 0; j < neighbours->GetNumberOfIds(); j++)
      {
        vtkIdType other = neighbours->GetId(j);
        if (other >= 0 && other < n && !visited[other] &&
          this->Clustering->GetValue(other) == cluster)
        {
          visited[other] = 1;
          queue.push_back(other);
        }
      }
    }
    pieces.push_back({ cluster, start, count, static_cast<int>(pieces.size()) });
    piecesPerCluster[cluster]++;
  }
  // Keep the largest piece of every split cluster (the first found on ties).
  std::stable_sort(pieces.begin(), pieces.end(),
    [](const Piece &a, const Piece &b) { return a.Cluster < b.Cluster; });
  int split = 0;
  for (size_t i = 0; i < pieces.size();)
  {
    size_t end = i;
    while (end < pieces.size() && pieces[end].Cluster == pieces[i].Cluster)
    {
      end++;
    }
    const int cluster = pieces[i].Cluster;
    if (end - i > 1 && this->IsClusterCleanable(cluster))
    {
      size_t kept = i;
      for (size_t j = i + 1; j < end; j++)
      {
        if (pieces[j].Count > pieces[kept].Count)
        {
          kept = j;
        }
      }
      for (size_t j = i; j < end; j++)
      {
        if (j == kept)
        {
          continue;
        }
        // Dissolve the piece: flood from its seed over its cluster value.
        queue.clear();
        queue.push_back(pieces[j].Seed);
        this->Clustering->SetValue(pieces[j].Seed, numberOfClusters);
        for (size_t head = 0; head < queue.size(); head++)
        {
          this->GetItemNeighbours(queue[head], neighbours);
          for (vtkIdType k = 0; k < neighbours->GetNumberOfIds(); k++)
          {
            vtkIdType other = neighbours->GetId(k);
            if (other >= 0 && other < n && this->Clustering->GetValue(other) == cluster)
            {
              this->Clustering->SetValue(other, numberOfClusters);
              queue.push_back(other);
            }
          }
        }
      }
      split++;
    }
    i = end;
  }
  return split;
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::FillHolesInClustering(vtkIntArray *clustering)
{
  const int n = this->GetNumberOfItems();
  const int unassigned = this->NumberOfClusters;
  auto countProblems = [&]() {
    int problems = 0;
    for (vtkIdType i = 0; i < n; i++)
    {
      int value = clustering->GetValue(i);
      problems += value < 0 || value >= unassigned;
    }
    return problems;
  };
  const int problems = countProblems();
  if (problems == 0)
  {
    return;
  }
  // Edges between exactly one assigned item and another item.
  std::deque<vtkIdType> queue;
  const vtkIdType numberOfEdges = this->GetNumberOfEdges();
  for (vtkIdType e = 0; e < numberOfEdges; e++)
  {
    vtkIdType i1, i2;
    this->GetEdgeItems(e, i1, i2);
    if (i1 < 0 || i2 < 0)
    {
      continue;
    }
    bool a1 = this->IsValidCluster(clustering->GetValue(i1));
    bool a2 = this->IsValidCluster(clustering->GetValue(i2));
    if (a1 != a2)
    {
      queue.push_back(e);
    }
  }
  // Grow the clusters into the unassigned items.
  vtkSmartPointer<vtkIdList> edges = vtkSmartPointer<vtkIdList>::New();
  while (!queue.empty())
  {
    vtkIdType e = queue.front();
    queue.pop_front();
    vtkIdType i1, i2;
    this->GetEdgeItems(e, i1, i2);
    if (i1 < 0 || i2 < 0)
    {
      continue;
    }
    int v1 = clustering->GetValue(i1), v2 = clustering->GetValue(i2);
    vtkIdType a;
    int v;
    if (v1 == unassigned && this->IsValidCluster(v2))
    {
      a = i1;
      v = v2;
    }
    else if (v2 == unassigned && this->IsValidCluster(v1))
    {
      a = i2;
      v = v1;
    }
    else
    {
      continue;
    }
    if (this->ConnexityConstraintProblem(a, e, unassigned, v) == 0)
    {
      clustering->SetValue(a, v);
      this->GetItemEdges(a, edges);
      for (vtkIdType j = 0; j < edges->GetNumberOfIds(); j++)
      {
        queue.push_back(edges->GetId(j));
      }
    }
  }
  const int remaining = countProblems();
  if (this->ConsoleOutput > 0 && remaining > 0)
  {
    ConsoleOut() << endl
         << "WARNING : The number\tof uncorrectly assigned\tItems was reduced from " << problems
         << " to " << remaining << " Problems" << endl;
  }
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::ReComputeClustersSize()
{
  for (int c = 0; c < this->NumberOfClusters; c++)
  {
    this->ClusterSizes->SetValue(c, 0);
  }
  const int n = this->GetNumberOfItems();
  for (vtkIdType i = 0; i < n; i++)
  {
    int value = this->Clustering->GetValue(i);
    if (this->IsValidCluster(value))
    {
      this->ClusterSizes->SetValue(value, this->ClusterSizes->GetValue(value) + 1);
    }
    else if (value != this->NumberOfClusters)
    {
      ConsoleOut() << "Warning! : item " << i << " belongs to cluster " << value << endl;
    }
  }
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::ReComputeStatistics()
{
  this->ReComputeClustersSize();
  for (int c = 0; c < this->NumberOfClusters; c++)
  {
    this->MetricContext.ResetCluster(this->Clusters[c]);
  }
  const int n = this->GetNumberOfItems();
  for (vtkIdType i = 0; i < n; i++)
  {
    int value = this->Clustering->GetValue(i);
    if (this->IsValidCluster(value))
    {
      this->MetricContext.AddItemToCluster(i, this->Clusters[value]);
    }
    else if (value != this->NumberOfClusters)
    {
      ConsoleOut() << "Warning! : item " << i << " belongs to cluster " << value << endl;
    }
  }
  for (int c = 0; c < this->NumberOfClusters - this->NumberOfSpareClusters; c++)
  {
    this->MetricContext.ComputeClusterEnergy(this->Clusters[c]);
    if (this->ClusterSizes->GetValue(c) == 0)
    {
      ConsoleOut() << "Cluster " << c << " is empty!" << endl;
    }
  }
}

template <class Metric, class EdgeType>
long double vtkUniformClustering<Metric, EdgeType>::ComputeGlobalEnergy()
{
  double energy = 0;
  for (int c = 0; c < this->NumberOfClusters; c++)
  {
    energy += this->MetricContext.GetClusterEnergy(this->Clusters[c]);
  }
  return energy;
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::WriteToGlobalEnergyLog()
{
  if (!this->WriteToGlobalEnergyLogFlag || !this->EnergyLog.is_open())
  {
    return;
  }
  this->EnergyLog << this->NumberOfLoops << " "
                  << vtkTimerLog::GetUniversalTime() - this->StartTime << " "
                  << std::setprecision(15) << this->ComputeGlobalEnergy() << std::setprecision(6)
                  << endl;
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "NumberOfClusters: " << this->NumberOfClusters << "\n";
  os << indent << "NumberOfSpareClusters: " << this->NumberOfSpareClusters << "\n";
  os << indent << "NumberOfLoops: " << this->NumberOfLoops << "\n";
  os << indent << "NumberOfConvergences: " << this->NumberOfConvergences << "\n";
}
