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
  if (this->InitialClustering)
  {
    this->InitialClustering->UnRegister(this);
  }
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
  this->QueueItemEdges(static_cast<int>(item));
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::ReleaseLoopMemory()
{
  for (LargeArray<int> *table : { &this->RingOffsets, &this->RingEdges, &this->RingItems, &this->EdgeEndStorage,
         &this->NeighbourOffsets, &this->Neighbours, &this->ScratchItems })
  {
    LargeArray<int>().swap(*table);
  }
  this->EdgeFirst = nullptr;
  this->EdgeSecond = nullptr;
  this->NumberOfEdgeEnds = 0;
  this->NeighboursAreRingItems = false;
  this->EdgeQueue.release();
  this->FillQueue.release();
  LargeArray<unsigned char>().swap(this->EdgeStamps);
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::BuildAdjacency()
{
  const int n = std::max(this->GetNumberOfItems(), 0);
  const vtkIdType numberOfEdges = std::max<vtkIdType>(this->GetNumberOfEdges(), 0);
  this->EdgeEndStorage.resize(2 * static_cast<size_t>(numberOfEdges));
  int *first = this->EdgeEndStorage.data(), *second = first + numberOfEdges;
  for (vtkIdType e = 0; e < numberOfEdges; e++)
  {
    vtkIdType i1, i2;
    this->GetEdgeItems(e, i1, i2);
    first[e] = i1 < 0 ? -1 : static_cast<int>(i1);
    second[e] = i2 < 0 ? -1 : static_cast<int>(i2);
  }
  this->EdgeFirst = first;
  this->EdgeSecond = second;
  this->NumberOfEdgeEnds = numberOfEdges;
  vtkSmartPointer<vtkIdList> list = vtkSmartPointer<vtkIdList>::New();
  this->RingOffsets.assign(static_cast<size_t>(n) + 1, 0);
  this->RingEdges.clear();
  this->RingItems.clear();
  this->NeighbourOffsets.assign(static_cast<size_t>(n) + 1, 0);
  this->Neighbours.clear();
  this->NeighboursAreRingItems = false;
  for (vtkIdType i = 0; i < n; i++)
  {
    this->GetItemEdges(i, list);
    for (vtkIdType j = 0; j < list->GetNumberOfIds(); j++)
    {
      const vtkIdType e = list->GetId(j);
      const bool isSecond = first[e] != i;
      this->RingEdges.push_back(static_cast<int>(2 * e + (isSecond ? 1 : 0)));
      this->RingItems.push_back(isSecond ? first[e] : second[e]);
    }
    this->RingOffsets[i + 1] = static_cast<int>(this->RingEdges.size());
    this->GetItemNeighbours(i, list);
    for (vtkIdType j = 0; j < list->GetNumberOfIds(); j++)
    {
      this->Neighbours.push_back(static_cast<int>(list->GetId(j)));
    }
    this->NeighbourOffsets[i + 1] = static_cast<int>(this->Neighbours.size());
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
  if (this->GetNumberOfEdges() > MaximumNumberOfEdges ||
    this->GetNumberOfItems() > MaximumNumberOfItems)
  {
    ConsoleOut() << "Too many edges to cluster: " << this->GetNumberOfEdges() << endl;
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
  // The values on huge-page storage like the clustering's other per-item arrays (released by
  // LargeMemory::Free, which the array is given).
  this->Clustering = vtkIntArray::New();
  const vtkIdType numberOfItems = std::max(this->GetNumberOfItems(), 0);
  this->Clustering->SetArray(LargeMemory::Allocator<int>().allocate(static_cast<size_t>(numberOfItems)),
    numberOfItems, 0, vtkAbstractArray::VTK_DATA_ARRAY_USER_DEFINED);
  this->Clustering->SetArrayFreeFunction(&LargeMemory::Free);
  this->ClusterLastChange.assign(this->NumberOfClusters, 0);
  this->EdgeStamps.assign(static_cast<size_t>(std::max<vtkIdType>(this->GetNumberOfEdges(), 0)), 0);
  this->FrozenClusters.assign(static_cast<size_t>(std::max(this->NumberOfClusters, 0)), 0);
}

template <class Metric, class EdgeType>
void vtkUniformClustering<Metric, EdgeType>::Init()
{
  this->Allocate();
  this->BuildAdjacency();
  delete[] this->Clusters;
  this->Clusters = nullptr;
  this->BuildMetric();
  for (int c = 0; c < this->NumberOfClusters; c++)
  {
    this->ClusterSizes->SetValue(c, 0);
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
  LargeArray<int> order(n);
  vtkMyMinimalStandardRandomSequence &sequence = *random;
  auto shuffle = [&]() {
    for (int i = 0; i < n; i++)
    {
      order[i] = i;
    }
    for (int i = 1; i < n; i++)
    {
      sequence.vtkMyMinimalStandardRandomSequence::Next();
      int j = static_cast<int>(sequence.vtkMyMinimalStandardRandomSequence::GetValue() * (i + 1));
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
  LargeArray<int> &queue = this->ScratchItems;
  int *values = clustering->GetPointer(0);
  const int *offsets, *neighbours;
  this->GetNeighbourArrays(offsets, neighbours);
  for (int s = 0; s < n && c > 0 && free > 0; s++)
  {
    vtkIdType seed = order[s];
    if (values[seed] != unassigned)
    {
      continue;
    }
    queue.clear();
    queue.push_back(static_cast<int>(seed));
    c--;
    double total = 0;
    for (size_t head = 0; head < queue.size(); head++)
    {
      const int item = queue[head];
      if (values[item] != unassigned)
      {
        continue;
      }
      values[item] = c;
      free--;
      total += this->MetricContext.GetItemWeight(item);
      queue.insert(queue.end(), neighbours + offsets[item], neighbours + offsets[item + 1]);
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
  const vtkIdType numberOfEdges = this->NumberOfEdgeEnds;
  const int *first = this->EdgeFirst, *second = this->EdgeSecond;
  const int *values = this->Clustering->GetPointer(0);
  for (vtkIdType e = 0; e < numberOfEdges; e++)
  {
    const int i1 = first[e], i2 = second[e];
    if (i1 >= 0 && i2 >= 0 && values[i1] != values[i2])
    {
      this->EdgeQueue.push_back(static_cast<int>(e));
    }
  }
  this->EdgeQueue.push_back(-1);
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
  this->ClustersConnected = false;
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
    // Clusters known to be connected have no piece to dissolve: the walk over all items is left out.
    int d = this->ClustersConnected ? 0 : this->CleanClustering();
    this->ClustersConnected = true;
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
  // Scratch records for the two candidate moves.
  Cluster without1{}, with1{}, without2{}, with2{};
  const int unassigned = this->NumberOfClusters;
  const int previousLoop = this->NumberOfLoops - 1;
  const int loop = this->NumberOfLoops;
  const unsigned char stamp = this->CurrentStamp;
  // The arrays keep their storage during the loop.
  int *values = this->Clustering->GetPointer(0);
  int *sizes = this->ClusterSizes->GetPointer(0);
  unsigned char *stamps = this->EdgeStamps.data();
  int *lastChange = this->ClusterLastChange.data();
  const unsigned char *frozen = this->FrozenClusters.data();
  Cluster *clusters = this->Clusters;
  Metric &metric = this->MetricContext;
  const int *first = this->EdgeFirst, *second = this->EdgeSecond;
  int moves = 0;
  while (!this->EdgeQueue.empty())
  {
    const int edge = this->EdgeQueue.front();
    this->EdgeQueue.pop_front();
    if (edge == -1)
    {
      break;
    }
    if (stamps[edge] == stamp)
    {
      continue;
    }
    const int i1 = first[edge], i2 = second[edge];
    if (i2 < 0 || i1 < 0)
    {
      continue;
    }
    stamps[edge] = stamp;
    const int c1 = values[i1];
    const int c2 = values[i2];
    if (c1 == c2 || c1 < 0 || c2 < 0 || c1 > unassigned || c2 > unassigned)
    {
      continue;
    }
    // An unassigned item joins its neighbour's cluster.
    if (c1 == unassigned || c2 == unassigned)
    {
      const int item = (c1 == unassigned) ? i1 : i2;
      const int cluster = (c1 == unassigned) ? c2 : c1;
      metric.AddItemToCluster(item, clusters[cluster]);
      metric.ComputeClusterEnergy(clusters[cluster]);
      sizes[cluster]++;
      this->AddItemRingToProcess(item);
      values[item] = cluster;
      moves++;
      lastChange[cluster] = loop;
      continue;
    }
    // Only pairs that changed recently, neither frozen.
    if (!(lastChange[c1] >= previousLoop || lastChange[c2] >= previousLoop) || frozen[c1] ||
      frozen[c2])
    {
      this->EdgeQueue.push_back(edge);
      continue;
    }
    // Evaluation.
    Cluster &cluster1 = clusters[c1];
    Cluster &cluster2 = clusters[c2];
    const double e0 = metric.GetClusterEnergy(cluster1) + metric.GetClusterEnergy(cluster2);
    // A move that would disconnect its cluster costs 1e8 (item 1) or 1e9 (item 2). The
    // connectivity test runs only when its answer can change the decision: a move whose energy
    // is not below e0 is never made, forbidden or not.
    const double forbidden1 = 1e8, forbidden2 = 1e9;
    double e1 = forbidden1, e2 = forbidden2;
    if (sizes[c1] != 1)
    {
      metric.CopyCluster(cluster1, without1);
      metric.CopyCluster(cluster2, with1);
      metric.SubtractItemFromCluster(i1, without1);
      metric.AddItemToCluster(i1, with1);
      metric.ComputeClusterEnergy(without1);
      metric.ComputeClusterEnergy(with1);
      e1 = metric.GetClusterEnergy(without1) + metric.GetClusterEnergy(with1);
      if (!(e0 <= e1 && e0 <= forbidden1) && this->ConnexityConstraintProblem(i1, edge, c1, c2) == 1)
      {
        e1 = forbidden1;
      }
    }
    if (sizes[c2] != 1)
    {
      metric.CopyCluster(cluster2, without2);
      metric.CopyCluster(cluster1, with2);
      metric.SubtractItemFromCluster(i2, without2);
      metric.AddItemToCluster(i2, with2);
      metric.ComputeClusterEnergy(without2);
      metric.ComputeClusterEnergy(with2);
      e2 = metric.GetClusterEnergy(without2) + metric.GetClusterEnergy(with2);
      if (!(e0 <= e2 && e0 <= forbidden2) && this->ConnexityConstraintProblem(i2, edge, c2, c1) == 1)
      {
        e2 = forbidden2;
      }
    }
    // Ties keep the clustering; between two equal moves, move 2 wins.
    if (e0 <= e1 && e0 <= e2)
    {
      this->EdgeQueue.push_back(edge);
      continue;
    }
    int item, from, to;
    double chosen;
    if (e1 < e0 && e1 < e2)
    {
      item = i1;
      from = c1;
      to = c2;
      chosen = e1;
      metric.CopyCluster(without1, cluster1);
      metric.CopyCluster(with1, cluster2);
    }
    else
    {
      item = i2;
      from = c2;
      to = c1;
      chosen = e2;
      metric.CopyCluster(without2, cluster2);
      metric.CopyCluster(with2, cluster1);
    }
    // A move made without the connectivity test, or one it forbade (or left untested: the cluster's only item),
    // may split a cluster.
    if (this->ConnexityConstraintActive != 1 || chosen == forbidden1 || chosen == forbidden2)
    {
      this->ClustersConnected = false;
    }
    values[item] = to;
    sizes[to]++;
    sizes[from]--;
    this->AddItemRingToProcess(item);
    moves++;
    lastChange[c1] = loop;
    lastChange[c2] = loop;
  }
  this->EdgeQueue.push_back(-1);
  return moves;
}

template <class Metric, class EdgeType>
int vtkUniformClustering<Metric, EdgeType>::ProcessOneLoopWithDistances()
{
  const int unassigned = this->NumberOfClusters;
  const int previousLoop = this->NumberOfLoops - 1;
  const int loop = this->NumberOfLoops;
  const unsigned char stamp = this->CurrentStamp;
  int *values = this->Clustering->GetPointer(0);
  int *sizes = this->ClusterSizes->GetPointer(0);
  unsigned char *stamps = this->EdgeStamps.data();
  int *lastChange = this->ClusterLastChange.data();
  const unsigned char *frozen = this->FrozenClusters.data();
  Cluster *clusters = this->Clusters;
  Metric &metric = this->MetricContext;
  const int *first = this->EdgeFirst, *second = this->EdgeSecond;
  int moves = 0;
  while (!this->EdgeQueue.empty())
  {
    const int edge = this->EdgeQueue.front();
    this->EdgeQueue.pop_front();
    if (edge == -1)
    {
      break;
    }
    if (stamps[edge] == stamp)
    {
      continue;
    }
    const int i1 = first[edge], i2 = second[edge];
    if (i2 < 0 || i1 < 0)
    {
      continue;
    }
    stamps[edge] = stamp;
    const int c1 = values[i1];
    const int c2 = values[i2];
    if (c1 == c2 || c1 < 0 || c2 < 0 || c1 > unassigned || c2 > unassigned)
    {
      continue;
    }
    if (c1 == unassigned || c2 == unassigned)
    {
      const int item = (c1 == unassigned) ? i1 : i2;
      const int cluster = (c1 == unassigned) ? c2 : c1;
      metric.AddItemToCluster(item, clusters[cluster]);
      metric.ComputeClusterEnergy(clusters[cluster]);
      sizes[cluster]++;
      this->AddItemRingToProcess(item);
      values[item] = cluster;
      moves++;
      lastChange[cluster] = loop;
      continue;
    }
    if (!(lastChange[c1] >= previousLoop || lastChange[c2] >= previousLoop) || frozen[c1] ||
      frozen[c2])
    {
      this->EdgeQueue.push_back(edge);
      continue;
    }
    double g1[3], g2[3], p1[3], p2[3];
    metric.GetClusterCentroid(clusters[c1], g1);
    metric.GetClusterCentroid(clusters[c2], g2);
    metric.GetItemPoint(i1, p1);
    metric.GetItemPoint(i2, p2);
    int item = -1;
    int from = 0, to = 0;
    if (sizes[c1] != 1 &&
      vtkMath::Distance2BetweenPoints(p1, g2) < vtkMath::Distance2BetweenPoints(p1, g1) &&
      this->ConnexityConstraintProblem(i1, edge, c1, c2) == 0)
    {
      item = i1;
      from = c1;
      to = c2;
    }
    else if (sizes[c2] != 1 &&
      vtkMath::Distance2BetweenPoints(p2, g1) < vtkMath::Distance2BetweenPoints(p2, g2) &&
      this->ConnexityConstraintProblem(i2, edge, c2, c1) == 0)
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
    metric.SubtractItemFromCluster(item, clusters[from]);
    metric.AddItemToCluster(item, clusters[to]);
    values[item] = to;
    sizes[to]++;
    sizes[from]--;
    lastChange[c1] = loop;
    lastChange[c2] = loop;
    this->AddItemRingToProcess(item);
    moves++;
    this->ClustersConnected = false;
  }
  this->EdgeQueue.push_back(-1);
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
  LargeArray<char> visited(n, 0);
  std::vector<Piece> pieces;
  std::vector<int> piecesPerCluster(numberOfClusters, 0);
  LargeArray<int> &queue = this->ScratchItems;
  int *values = this->Clustering->GetPointer(0);
  const int *offsets, *neighbours;
  this->GetNeighbourArrays(offsets, neighbours);
  for (int start = 0; start < n; start++)
  {
    const int cluster = values[start];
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
      const int item = queue[head];
      count += this->GetItemType(item) != 0;
      for (int j = offsets[item]; j < offsets[item + 1]; j++)
      {
        const int other = neighbours[j];
        if (other >= 0 && other < n && !visited[other] && values[other] == cluster)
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
        queue.push_back(static_cast<int>(pieces[j].Seed));
        values[pieces[j].Seed] = numberOfClusters;
        for (size_t head = 0; head < queue.size(); head++)
        {
          const int item = queue[head];
          for (int k = offsets[item]; k < offsets[item + 1]; k++)
          {
            const int other = neighbours[k];
            if (other >= 0 && other < n && values[other] == cluster)
            {
              values[other] = numberOfClusters;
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
  int *values = clustering->GetPointer(0);
  auto countProblems = [&]() {
    int problems = 0;
    for (int i = 0; i < n; i++)
    {
      problems += values[i] < 0 || values[i] >= unassigned;
    }
    return problems;
  };
  const int problems = countProblems();
  if (problems == 0)
  {
    return;
  }
  // Edges between exactly one assigned item and another item.
  Ring<int> &queue = this->FillQueue;
  queue.clear();
  const vtkIdType numberOfEdges = this->NumberOfEdgeEnds;
  const int *first = this->EdgeFirst, *second = this->EdgeSecond;
  for (vtkIdType e = 0; e < numberOfEdges; e++)
  {
    const int i1 = first[e], i2 = second[e];
    if (i1 < 0 || i2 < 0)
    {
      continue;
    }
    bool a1 = this->IsValidCluster(values[i1]);
    bool a2 = this->IsValidCluster(values[i2]);
    if (a1 != a2)
    {
      queue.push_back(static_cast<int>(e));
    }
  }
  // Grow the clusters into the unassigned items.
  const int *ringOffsets = this->RingOffsets.data();
  const int *ringEdges = this->RingEdges.data();
  while (!queue.empty())
  {
    const vtkIdType e = queue.front();
    queue.pop_front();
    const int i1 = first[e], i2 = second[e];
    if (i1 < 0 || i2 < 0)
    {
      continue;
    }
    int v1 = values[i1], v2 = values[i2];
    int a;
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
      values[a] = v;
      for (int j = ringOffsets[a]; j < ringOffsets[a + 1]; j++)
      {
        queue.push_back(ringEdges[j] >> 1);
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
  int *sizes = this->ClusterSizes->GetPointer(0);
  std::fill(sizes, sizes + this->NumberOfClusters, 0);
  const int n = this->GetNumberOfItems();
  const int *values = this->Clustering->GetPointer(0);
  for (int i = 0; i < n; i++)
  {
    const int value = values[i];
    if (this->IsValidCluster(value))
    {
      sizes[value]++;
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
  const int *values = this->Clustering->GetPointer(0);
  for (int i = 0; i < n; i++)
  {
    const int value = values[i];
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
