/*
 * Runs the clustering engine on tiny one-dimensional graphs whose energies can be worked out by
 * hand, and exercises its edge queue on its own. A subclass answers the engine's questions about
 * items, edges and positions from two vectors and opens its inner steps to the tests. Some tests
 * load chosen cluster values through Prepare, run single steps and compare the values left; others
 * call ProcessClustering for a whole run. The graph must be set before either, and a test that
 * runs several loops by hand advances the stamp itself.
 */
#include "vtkIsotropicMetricForClustering.h"
#include "vtkUniformClustering.h"

#include <gtest/gtest.h>

#include <vtkIdList.h>
#include <vtkIntArray.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The engine over a small explicit item graph: items with x positions and unit weights, edges
// given as pairs. The connectivity test (once active) asks whether removing the item
// disconnects its cluster (a global flood, good enough for a few items).
class GraphClustering : public vtkUniformClustering<vtkIsotropicMetricForClustering, vtkIdType>
{
public:
  static GraphClustering *New() { return new GraphClustering; }
  using IntQueue = Ring<int>;

  void SetGraph(const std::vector<double> &x, const std::vector<std::pair<int, int>> &edges)
  {
    this->X = x;
    this->Edges = edges;
  }
  // Init, then the given cluster values, statistics and the boundary queue.
  void Prepare(int numberOfClusters, const std::vector<int> &values)
  {
    // The count comes before Init because BuildMetric reads NumberOfClusters; the values are
    // written after Init so that they replace whatever clustering it leaves.
    this->SetNumberOfClusters(numberOfClusters);
    this->Init();
    for (size_t i = 0; i < values.size(); i++)
    {
      this->Clustering->SetValue(static_cast<vtkIdType>(i), values[i]);
    }
    // Statistics and boundary queue are derived from the values just written. Run before the loop
    // above, they would describe the clustering left by Init.
    this->ReComputeStatistics();
    this->FillQueuesFromClustering();
    this->SetAllClustersToModified();
  }
  std::vector<int> Values()
  {
    std::vector<int> values;
    for (vtkIdType i = 0; i < this->GetNumberOfItems(); i++)
    {
      values.push_back(this->Clustering->GetValue(i));
    }
    return values;
  }
  size_t QueueSize() { return this->EdgeQueue.size(); }
  int Clean() { return this->CleanClustering(); }
  void FillHoles() { this->FillHolesInClustering(this->Clustering); }
  void Sizes() { this->ReComputeClustersSize(); }
  void NextStamp() { this->AdvanceStamp(); }
  int Stamp() { return this->CurrentStamp; }

  int GetNumberOfItems() override { return static_cast<int>(this->X.size()); }
  void GetItemNeighbours(vtkIdType item, vtkIdList *neighbours) override
  {
    // Callers reuse one list for many items, as the flood in ConnexityConstraintProblem does, so
    // the previous ids must go first.
    neighbours->Reset();
    for (const auto &e : this->Edges)
    {
      if (e.first == item)
      {
        neighbours->InsertNextId(e.second);
      }
      else if (e.second == item)
      {
        neighbours->InsertNextId(e.first);
      }
    }
  }
  vtkIdType GetNumberOfEdges() override { return static_cast<vtkIdType>(this->Edges.size()); }
  void GetEdgeItems(vtkIdType edge, vtkIdType &i1, vtkIdType &i2) override
  {
    i1 = this->Edges[edge].first;
    i2 = this->Edges[edge].second;
  }
  void GetItemEdges(vtkIdType item, vtkIdList *edges) override
  {
    edges->Reset();
    for (size_t e = 0; e < this->Edges.size(); e++)
    {
      if (this->Edges[e].first == item || this->Edges[e].second == item)
      {
        // The id is the position in Edges, the same numbering GetEdgeItems takes.
        edges->InsertNextId(static_cast<vtkIdType>(e));
      }
    }
  }
  // Floods the cluster from its first remaining member without stepping through item, and returns
  // 1 if some member is not reached. The second and fourth arguments play no part in the answer.
  int ConnexityConstraintProblem(vtkIdType item, vtkIdType, vtkIdType from, vtkIdType) override
  {
    if (!this->ConnexityConstraintActive)
    {
      return 0;
    }
    // Items of `from` other than item must stay connected among themselves.
    std::vector<int> members;
    for (int i = 0; i < this->GetNumberOfItems(); i++)
    {
      if (i != item && this->Clustering->GetValue(i) == from)
      {
        members.push_back(i);
      }
    }
    // An item alone in its cluster leaves nothing to disconnect, and members[0] below needs at
    // least one entry.
    if (members.empty())
    {
      return 0;
    }
    std::vector<char> seen(this->X.size(), 0);
    std::vector<int> queue(1, members[0]);
    seen[members[0]] = 1;
    size_t reached = 0;
    auto list = vtkSmartPointer<vtkIdList>::New();
    // The queue grows while it is walked. Items are marked when pushed, so each enters once and
    // reached counts distinct members.
    for (size_t head = 0; head < queue.size(); head++, reached++)
    {
      this->GetItemNeighbours(queue[head], list);
      for (vtkIdType j = 0; j < list->GetNumberOfIds(); j++)
      {
        int other = static_cast<int>(list->GetId(j));
        if (other != item && !seen[other] && this->Clustering->GetValue(other) == from)
        {
          seen[other] = 1;
          queue.push_back(other);
        }
      }
    }
    return reached == members.size() ? 0 : 1;
  }
  void GetItemCoordinates(vtkIdType item, double *p) override
  {
    p[0] = this->X[item];
    p[1] = p[2] = 0;
  }
  void Snapshot() override {}
  void CreateWindows() override {}
  void BuildMetric() override
  {
    std::vector<double> points, weights(this->X.size(), 1.0);
    for (double x : this->X)
    {
      // Three doubles per item, with y and z zero to agree with GetItemCoordinates.
      points.insert(points.end(), { x, 0.0, 0.0 });
    }
    this->MetricContext.MetricBuildFromPoints(this->Clusters,
      static_cast<vtkIdType>(this->X.size()), points.data(), weights.data(), this->NumberOfClusters);
  }

private:
  std::vector<double> X;
  std::vector<std::pair<int, int>> Edges;
};

vtkSmartPointer<GraphClustering> MakeGraph(
  const std::vector<double> &x, const std::vector<std::pair<int, int>> &edges)
{
  // New returns an object that already holds one reference. Take adopts it; plain assignment would
  // add a second one and leak the graph.
  auto graph = vtkSmartPointer<GraphClustering>::Take(GraphClustering::New());
  graph->SetGraph(x, edges);
  return graph;
}

std::vector<std::pair<int, int>> Chain(int n)
{
  std::vector<std::pair<int, int>> edges;
  // Writing the bound as i + 1 < n gives no edges for n of 0 or 1; Chain(3) gives (0, 1) and (1,
  // 2).
  for (int i = 0; i + 1 < n; i++)
  {
    edges.emplace_back(i, i + 1);
  }
  return edges;
}
}

TEST(vtkUniformClustering, EqualEnergyMoveKeepsTheClustering)
{
  // Moving item 1 into cluster 1 gives the mirror image: the same energy, so nothing moves.
  auto graph = MakeGraph({ -1, 0, 1 }, Chain(3));
  // The squared distances to the cluster means sum to 0.5 here, and also to 0.5 with item 1 in
  // cluster 1. Moving item 2 instead would empty cluster 1.
  graph->Prepare(2, { 0, 0, 1 });
  EXPECT_EQ(graph->ProcessOneLoop(), 0);
  EXPECT_EQ(graph->Values(), std::vector<int>({ 0, 0, 1 }));
  EXPECT_EQ(graph->QueueSize(), 2u); // the boundary edge waits, then the loop marker
}

TEST(vtkUniformClustering, TieBetweenTheTwoMovesMovesTheSecondItem)
{
  // Mirror-symmetric: both moves lower the energy by the same amount.
  auto graph = MakeGraph({ -3, 1, -1, 3 }, Chain(4));
  // The sum of squared distances is 16 now. Moving item 1 gives {-3} and {1, -1, 3}, moving item 2
  // gives {-3, 1, -1} and {3}, and both come to 8.
  graph->Prepare(2, { 0, 0, 1, 1 });
  EXPECT_EQ(graph->ProcessOneLoop(), 1);
  EXPECT_EQ(graph->Values(), std::vector<int>({ 0, 0, 0, 1 }));
}

TEST(vtkUniformClustering, OneItemClusterNeverLosesItsItem)
{
  auto graph = MakeGraph({ 0, 0.1, 0.2, 0.3 }, Chain(4));
  // Item 1 is all of cluster 1 and has cluster 0 on both sides, so every loop is offered the
  // chance to empty the cluster.
  graph->Prepare(2, { 0, 1, 0, 0 });
  for (int loop = 0; loop < 5; loop++)
  {
    graph->ProcessOneLoop();
    graph->NextStamp();
  }
  std::vector<int> values = graph->Values();
  EXPECT_EQ(values[1], 1);
  EXPECT_EQ(graph->GetClusterSize(1), static_cast<int>(std::count(values.begin(), values.end(), 1)));
}

TEST(vtkUniformClustering, ConnectivityTestOnlyOnceActive)
{
  // Items 0-1-2-3 in a chain, cluster 0 = {0, 1, 2}; moving item 1 (the middle) out would cut
  // cluster 0. Item 1 is placed so that the energy prefers the move.
  auto graph = MakeGraph({ -10, 2.9, 3, 3.1 }, { { 0, 1 }, { 1, 2 }, { 1, 3 } });
  // Item 1 is the hub: without it, items 0 and 2 share no edge. Moving it to cluster 1 lowers the
  // sum of squared distances from about 111.8 to 84.5, so only the connectivity test can hold it
  // back.
  graph->Prepare(2, { 0, 0, 0, 1 });
  EXPECT_EQ(graph->ConnexityConstraintProblem(1, 2, 0, 1), 0);
  graph->SetConnexityConstraintActive(1);
  EXPECT_EQ(graph->ConnexityConstraintProblem(1, 2, 0, 1), 1);
  EXPECT_EQ(graph->ConnexityConstraintProblem(2, 1, 0, 1), 0);
  graph->ProcessOneLoop();
  EXPECT_EQ(graph->Values()[1], 0);

  // The same graph with the constraint left inactive: the move now goes through, which shows that
  // the constraint alone stopped it above.
  auto before = MakeGraph({ -10, 2.9, 3, 3.1 }, { { 0, 1 }, { 1, 2 }, { 1, 3 } });
  before->Prepare(2, { 0, 0, 0, 1 });
  before->ProcessOneLoop();
  EXPECT_EQ(before->Values()[1], 1);
}

TEST(vtkUniformClustering, SplitClusterKeepsThePieceFoundFirst)
{
  auto graph = MakeGraph(std::vector<double>(12, 0.0), Chain(12));
  // Cluster 0 comes in two pieces of five items, so size cannot decide which one stays. Clean
  // counts one split cluster and gives the other piece the value 2, the number of clusters, which
  // means unassigned.
  graph->Prepare(2, { 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0 });
  EXPECT_EQ(graph->Clean(), 1);
  std::vector<int> values = graph->Values();
  for (int i = 0; i < 5; i++)
  {
    EXPECT_EQ(values[i], 0) << i;
  }
  for (int i = 7; i < 12; i++)
  {
    EXPECT_EQ(values[i], 2) << i; // unassigned
  }
  // The hole at 7 to 11 touches an assigned item only at 6, which is in cluster 1, so that value
  // spreads along the whole piece.
  graph->FillHoles();
  values = graph->Values();
  for (int i = 7; i < 12; i++)
  {
    EXPECT_EQ(values[i], 1) << i;
  }
  EXPECT_EQ(graph->Clean(), 0);
}

TEST(vtkUniformClustering, StampWrapClearsTheStamps)
{
  auto graph = MakeGraph({ -1, 0, 1 }, Chain(3));
  graph->Prepare(2, { 0, 0, 1 });
  ASSERT_EQ(graph->Stamp(), 1);
  EXPECT_EQ(graph->ProcessOneLoop(), 0); // edge 1 examined with stamp 1 and kept waiting
  ASSERT_EQ(graph->QueueSize(), 2u);
  for (int loop = 0; loop < 254; loop++)
  {
    graph->NextStamp();
  }
  ASSERT_EQ(graph->Stamp(), 255);
  // From 255 the stamp goes to 1, not 0, and so meets again the value recorded when edge 1 was
  // examined.
  graph->NextStamp();
  ASSERT_EQ(graph->Stamp(), 1);
  // Had the old stamp survived, the edge would be taken as examined and dropped.
  graph->ProcessOneLoop();
  EXPECT_EQ(graph->QueueSize(), 2u);
}

TEST(vtkUniformClustering, InvalidValuesAreCountedAndKept)
{
  auto graph = MakeGraph({ 0, 1, 2, 3, 4 }, Chain(5));
  graph->SetConsoleOutput(1);
  testing::internal::CaptureStdout();
  // With two clusters, 2 means unassigned while -3 is simply invalid. Both count as problems, but
  // only item 2 is filled, from its neighbour 3, hence the reduction from 2 to 1.
  graph->Prepare(2, { 0, -3, 2, 1, 1 });
  graph->FillHoles();
  std::string output = testing::internal::GetCapturedStdout();
  std::vector<int> values = graph->Values();
  EXPECT_EQ(values[1], -3);
  EXPECT_EQ(values[2], 1); // the unassigned item is filled
  EXPECT_NE(output.find("Warning! : item 1 belongs to cluster -3"), std::string::npos);
  EXPECT_NE(output.find("WARNING : The number\tof uncorrectly assigned\tItems was reduced from 2 to 1 Problems"),
    std::string::npos);
  // Item 1 with its -3 belongs to no cluster's count: cluster 0 has item 0, and cluster 1 has
  // items 2, 3 and 4.
  graph->Sizes();
  EXPECT_EQ(graph->GetClusterSize(0), 1);
  EXPECT_EQ(graph->GetClusterSize(1), 3);
}

TEST(vtkUniformClustering, ConvergedClusteringEndsAfterOneConvergence)
{
  // The starting clusters {0, 1} and {10, 11} are already the best split: moving item 1 across
  // would raise the sum of squared distances from 1 to about 60.7. The first loop therefore
  // changes nothing.
  auto graph = MakeGraph({ 0, 1, 10, 11 }, Chain(4));
  graph->SetConsoleOutput(2);
  auto initial = vtkSmartPointer<vtkIntArray>::New();
  for (int v : { 0, 0, 1, 1 })
  {
    initial->InsertNextValue(v);
  }
  graph->SetInitialClustering(initial);
  graph->SetNumberOfClusters(2);
  testing::internal::CaptureStdout();
  vtkIntArray *result = graph->ProcessClustering();
  std::string output = testing::internal::GetCapturedStdout();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(graph->GetNumberOfConvergences(), 1);
  size_t first = output.find("Convergence: 0 disconnected classes\t  \n");
  EXPECT_NE(first, std::string::npos);
  // Searching from first + 1 skips the match already found, so this fails if convergence is
  // reported twice.
  EXPECT_EQ(output.find("Convergence:", first + 1), std::string::npos);
  EXPECT_NE(output.find("\rLoop 0, duration : 0 s., 0 Modifications            "), std::string::npos);
  EXPECT_NE(output.find("Number of loops:\t1\n"), std::string::npos);
}

TEST(vtkUniformClustering, ZeroClustersIsRefused)
{
  auto graph = MakeGraph({ 0, 1 }, Chain(2));
  testing::internal::CaptureStdout();
  // The number of clusters is never set here, so the run must stop with the message and a null
  // result.
  EXPECT_EQ(graph->ProcessClustering(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
    "Problem!!! must set NumberOfClusters\tto more\tthan zero!\n");
}

TEST(vtkUniformClustering, RegionGrowingGivesConnectedClustersOfSimilarWeight)
{
  const int n = 60;
  std::vector<double> x(n);
  for (int i = 0; i < n; i++)
  {
    x[i] = i;
  }
  auto graph = MakeGraph(x, Chain(n));
  graph->SetNumberOfClusters(6);
  graph->ProcessClustering();
  std::vector<int> values = graph->Values();
  // Each cluster is one run of the chain; sizes near 10.
  int runs = 1;
  for (int i = 1; i < n; i++)
  {
    // A run ends wherever neighbours differ. Six runs, with the size check below ruling out empty
    // clusters, mean that no cluster appears in two places.
    runs += values[i] != values[i - 1];
    ASSERT_GE(values[i], 0);
    ASSERT_LT(values[i], 6);
  }
  EXPECT_EQ(runs, 6);
  for (int c = 0; c < 6; c++)
  {
    EXPECT_NEAR(graph->GetClusterSize(c), 10, 2) << c;
  }
}

TEST(vtkUniformClustering, EdgeQueueKeepsItsOrderThroughWrapsAndGrowth)
{
  // Pushes and pops in uneven batches, so that the buffer wraps and grows with its head
  // anywhere; every value comes out in the order it went in.
  GraphClustering::IntQueue queue;
  std::deque<int> expected;
  int next = 0;
  // Each pair is pushes, then pops. The sizes left are 300, 500, 1500, 1000, 9999, 0 and 0, so the
  // queue is never popped while empty, and the sixth batch drains it completely before it is used
  // again.
  const int batches[][2] = { { 1000, 700 }, { 300, 100 }, { 4000, 3000 }, { 1500, 2000 },
    { 9000, 1 }, { 0, 9999 }, { 5, 5 } };
  for (const auto &batch : batches)
  {
    for (int i = 0; i < batch[0]; i++, next++)
    {
      queue.push_back(next);
      expected.push_back(next);
    }
    for (int i = 0; i < batch[1]; i++)
    {
      ASSERT_FALSE(queue.empty());
      ASSERT_EQ(queue.front(), expected.front()) << "after " << next << " pushes";
      queue.pop_front();
      expected.pop_front();
    }
    ASSERT_EQ(queue.size(), expected.size());
  }
  EXPECT_TRUE(queue.empty());
  // Clearing is checked with an element present, since the batches above already left the queue
  // empty.
  queue.push_back(7);
  queue.clear();
  EXPECT_TRUE(queue.empty());
}
