#ifndef vtkUniformClustering_h
#define vtkUniformClustering_h

#include "LargeMemory.h"

#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkObject.h>

#include <cstddef>
#include <fstream>
#include <vector>

class RenderWindow;

// Partitions items into NumberOfClusters connected clusters of low total energy by a greedy
// boundary walk: every edge whose two items lie in different clusters is a candidate, and a
// move of one of its items into the other's cluster is kept when it lowers the sum of the two
// cluster energies. Loops over the candidate edges repeat until no item moves; then
// disconnected pieces of clusters are dissolved and refilled, and the minimisation starts
// again (with the connectivity test on) until a loop makes no move and no cluster was
// disconnected, or a limit is reached.
//
// Items (ids 0 .. GetNumberOfItems - 1) and the edges joining neighbouring items come from the
// derived classes; all geometry comes from the Metric (vtkIsotropicMetricForClustering or
// vtkQEMetricForClustering). A cluster value equal to NumberOfClusters marks an unassigned
// item. The last NumberOfSpareClusters cluster ids are held back for later repairs.
//
// Init copies the items' adjacency (neighbours, edges, edge ends) into flat arrays that the
// loops read: the items and edges must not change between Init and the end of the clustering.
//
// Use: set the input (derived classes), the settings, SpareFactor and
// MinNumberOfSpareClusters, then SetNumberOfClusters, then ProcessClustering. Not thread safe.
template <class Metric, class EdgeType = vtkIdType>
class vtkUniformClustering : public vtkObject
{
public:
  vtkAbstractTemplateTypeMacro(vtkUniformClustering, vtkObject);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  typedef typename Metric::Cluster Cluster;

  // Runs the whole clustering and returns Clustering (owned by this object), or null when
  // NumberOfClusters is 0 or there are more than 2^30 - 1 edges. candidates (may be null) is
  // used by random sampling only.
  vtkIntArray *ProcessClustering(vtkIdList *candidates = nullptr);

  vtkIntArray *GetClustering() { return this->Clustering; }
  Cluster *GetCluster(int i) { return this->Clusters + i; }
  int GetClusterSize(int i) { return this->ClusterSizes->GetValue(i); }
  Metric *GetMetric() { return &this->MetricContext; }
  int GetNumberOfClusters() { return this->NumberOfClusters; }
  int GetNumberOfSpareClusters() { return this->NumberOfSpareClusters; }
  int GetNumberOfLoops() { return this->NumberOfLoops; }
  int GetNumberOfConvergences() { return this->NumberOfConvergences; }
  int GetConnexityConstraintActive() { return this->ConnexityConstraintActive; }
  void SetConnexityConstraintActive(int active) { this->ConnexityConstraintActive = active; }

  // NumberOfSpareClusters = max((int)(n * SpareFactor), MinNumberOfSpareClusters);
  // NumberOfClusters = n + NumberOfSpareClusters.
  void SetNumberOfClusters(int n);
  void SetSpareFactor(double factor) { this->SpareFactor = factor; }
  void SetMinNumberOfSpareClusters(int n) { this->MinNumberOfSpareClusters = n; }
  void SetMaxNumberOfLoops(int n) { this->MaxNumberOfLoops = n; }
  void SetMaxNumberOfConvergences(int n) { this->MaxNumberOfConvergences = n; }
  // Once the connectivity test is on, a loop that moves fewer than ratio x (number of items) items
  // (and at least one) ends the minimisation like a loop without moves: the last loops of a
  // converging clustering move a few items back and forth along the boundaries for little energy.
  // 0 (the default): only a loop without moves does.
  void SetSettledMovesRatio(double ratio) { this->SettledMovesRatio = ratio; }
  double GetSettledMovesRatio() { return this->SettledMovesRatio; }
  void SetInitialSamplingType(int type) { this->InitialSamplingType = type; }
  void SetConstrainedInitialization(int on) { this->ConstrainedInitialization = on; }
  void SetMinimizeUsingDistances(bool on) { this->MinimizeUsingDistances = on; }
  void SetConsoleOutput(int level) { this->ConsoleOutput = level; }
  int GetConsoleOutput() { return this->ConsoleOutput; }
  void SetDisplay(int display) { this->Display = display; }
  int GetDisplay() { return this->Display; }
  void SetAnchorRenderWindow(RenderWindow *window) { this->AnchorRenderWindow = window; }
  void SetWriteToGlobalEnergyLog(int on) { this->WriteToGlobalEnergyLogFlag = on; }
  void SetComputeAndSaveEnergy(int on) { this->WriteToGlobalEnergyLogFlag = on; }
  // The pointer is stored, not the text: it must outlive the clustering.
  void SetOutputDirectory(char *directory) { this->OutputDirectory = directory; }
  // Stores and registers the array and sets InitialSamplingType to 2.
  void SetInitialClustering(vtkIntArray *clustering);

  // Frees the loops' working arrays (flat adjacency, queues, stamps); the clustering and the
  // clusters stay. A later clustering makes them again.
  virtual void ReleaseLoopMemory();

  // ---- Items and edges, supplied by the derived classes --------------------------------------
  virtual int GetNumberOfItems() = 0;
  virtual void SwapQueues() {}
  virtual void AddItemRingToProcess(vtkIdType item);
  virtual void GetItemNeighbours(vtkIdType item, vtkIdList *neighbours) = 0;
  virtual vtkIdType GetNumberOfEdges() = 0;
  // item2 < 0 means that the edge has one item only.
  virtual void GetEdgeItems(vtkIdType edge, vtkIdType &item1, vtkIdType &item2) = 0;
  virtual void GetItemEdges(vtkIdType item, vtkIdList *edges) = 0;
  // 1 when moving item out of fromCluster would break fromCluster's connectivity.
  virtual int ConnexityConstraintProblem(
    vtkIdType item, vtkIdType edge, vtkIdType fromCluster, vtkIdType toCluster) = 0;
  virtual bool IsClusterCleanable(vtkIdType) { return true; }
  virtual void GetItemCoordinates(vtkIdType item, double *point) = 0;
  virtual void Snapshot() = 0;
  virtual void CreateWindows() = 0;
  virtual void InteractWithClusteringWindow() {}
  virtual void BuildMetric() = 0;
  virtual int GetItemType(vtkIdType) { return 1; }
  // Allocates the arrays, builds the flat adjacency (BuildAdjacency) and the metric.
  virtual void Init();
  virtual void ComputeInitialRandomSampling(
    vtkIdList *candidates, vtkIntArray *clustering, int numberOfClusters);
  virtual void FillQueuesFromClustering();
  virtual void MinimizeEnergy();
  // Number of items moved or assigned in the loop.
  virtual int ProcessOneLoop();

  // Sum of the energies of all cluster records.
  long double ComputeGlobalEnergy();

  // The fixed seed of the shuffles of region-growing sampling: the same input always gives the
  // same clustering.
  static const int SamplingSeed = 5000;

protected:
  vtkUniformClustering();
  ~vtkUniformClustering() override;

  // A flat array of the clustering's size, on huge pages when it is large (see LargeMemory).
  template <class T>
  using LargeArray = LargeMemory::Vector<T>;

  // A first-in first-out queue on one circular buffer that grows by doubling and keeps its
  // storage when cleared.
  template <class T>
  class Ring
  {
  public:
    bool empty() const { return this->Count == 0; }
    size_t size() const { return this->Count; }
    void clear()
    {
      this->Head = 0;
      this->Count = 0;
    }
    // Empties the queue and frees its buffer.
    void release()
    {
      LargeArray<T>().swap(this->Buffer);
      this->clear();
    }
    const T &front() const { return this->Buffer[this->Head]; }
    void pop_front()
    {
      this->Head = (this->Head + 1) & (this->Buffer.size() - 1);
      this->Count--;
    }
    void push_back(const T &value)
    {
      if (this->Count == this->Buffer.size())
      {
        this->Grow();
      }
      this->Buffer[(this->Head + this->Count) & (this->Buffer.size() - 1)] = value;
      this->Count++;
    }

  private:
    void Grow()
    {
      LargeArray<T> larger(this->Buffer.empty() ? 1024 : 2 * this->Buffer.size());
      for (size_t i = 0; i < this->Count; i++)
      {
        larger[i] = this->Buffer[(this->Head + i) & (this->Buffer.size() - 1)];
      }
      this->Buffer.swap(larger);
      this->Head = 0;
    }
    LargeArray<T> Buffer; // empty or a power of two long
    size_t Head = 0;
    size_t Count = 0;
  };

  // Fills the flat adjacency from GetItemEdges, GetEdgeItems and GetItemNeighbours. Derived
  // classes with direct access to their items' storage may fill it faster, with the same
  // contents in the same order.
  virtual void BuildAdjacency();
  // The neighbours of item i: offsets[i] .. offsets[i + 1] in neighbours.
  void GetNeighbourArrays(const int *&offsets, const int *&neighbours) const
  {
    offsets = this->NeighboursAreRingItems ? this->RingOffsets.data() : this->NeighbourOffsets.data();
    neighbours = this->NeighboursAreRingItems ? this->RingItems.data() : this->Neighbours.data();
  }
  // Puts the edges of item (RingOffsets[item] .. RingOffsets[item + 1]) at the end of the queue.
  void QueueItemEdges(int item)
  {
    const int *packed = this->RingEdges.data();
    for (int k = this->RingOffsets[item]; k < this->RingOffsets[item + 1]; k++)
    {
      this->EdgeQueue.push_back(packed[k] >> 1);
    }
  }
  // The edges of item i, from GetItemEdges: entries RingOffsets[i] .. RingOffsets[i + 1] of
  // RingEdges (edge id x 2, + 1 when i is the edge's second item) and RingItems (the edge's
  // other item, -1 for none). The items of edge e (of NumberOfEdgeEnds): EdgeFirst[e] and
  // EdgeSecond[e] (-1 for none), in EdgeEndStorage or in tables of the mesh that a derived class
  // points to (unchanged while the clustering runs). The neighbours of item i
  // (GetItemNeighbours), same layout: NeighbourOffsets and Neighbours, or the ring's other items
  // when NeighboursAreRingItems.
  LargeArray<int> RingOffsets;
  LargeArray<int> RingEdges;
  LargeArray<int> RingItems;
  const int *EdgeFirst = nullptr;
  const int *EdgeSecond = nullptr;
  vtkIdType NumberOfEdgeEnds = 0;
  LargeArray<int> EdgeEndStorage;
  LargeArray<int> NeighbourOffsets;
  LargeArray<int> Neighbours;
  bool NeighboursAreRingItems = false;

  // The largest numbers of edges and items that the flat adjacency can hold.
  static const vtkIdType MaximumNumberOfEdges = (vtkIdType(1) << 30) - 1;
  static const vtkIdType MaximumNumberOfItems = (vtkIdType(1) << 31) - 1;

  void ReComputeStatistics();
  void ReComputeClustersSize();
  void InitSamples(vtkIdList *candidates);
  int CleanClustering();
  void FillHolesInClustering(vtkIntArray *clustering);
  void Allocate();
  int ProcessOneLoopWithDistances();
  void SetAllClustersToModified();
  // The next loop's edge stamp (1 to 255; all stamps are cleared when it wraps).
  void AdvanceStamp();
  void WriteToGlobalEnergyLog();
  bool IsValidCluster(int value) const { return value >= 0 && value < this->NumberOfClusters; }

  Metric MetricContext;
  Cluster *Clusters;
  RenderWindow *AnchorRenderWindow;
  int ConnexityConstraintActive;
  // True while every cluster is known to be connected: set by CleanClustering, and kept by moves made under the
  // connectivity test (a move the test allows leaves the cluster it leaves connected; joining a cluster never
  // splits it). A move made without the test, or against it, clears it; so does every new minimization.
  bool ClustersConnected = false;
  vtkIntArray *Clustering;
  vtkIntArray *InitialClustering;
  int Display;
  int MaxNumberOfConvergences;
  int MaxNumberOfLoops;
  double SettledMovesRatio;
  int ConsoleOutput;
  int InitialSamplingType;
  int NumberOfClusters;
  int NumberOfSpareClusters;
  double SpareFactor;
  int MinNumberOfSpareClusters;
  // The loops' queue of edges (their items are EdgeFirst and EdgeSecond); -1 marks the end of a loop.
  Ring<int> EdgeQueue;
  // The queue of FillHolesInClustering.
  Ring<int> FillQueue;
  // The item queue of the region growing and of CleanClustering, kept between uses.
  LargeArray<int> ScratchItems;
  vtkIntArray *ClusterSizes;
  LargeArray<unsigned char> EdgeStamps;
  unsigned char CurrentStamp;
  std::vector<int> ClusterLastChange;
  bool MinimizeUsingDistances;
  int NumberOfLoops;
  int NumberOfConvergences;
  int SnapshotCounter;
  double StartTime;
  int WriteToGlobalEnergyLogFlag;
  std::ofstream EnergyLog;
  char *OutputDirectory;
  int ConstrainedInitialization;
  // 1 for a cluster whose items may not move.
  std::vector<unsigned char> FrozenClusters;

private:
  vtkUniformClustering(const vtkUniformClustering &) = delete;
  void operator=(const vtkUniformClustering &) = delete;
};

#include "vtkUniformClustering.txx"

#endif
