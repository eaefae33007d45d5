#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include "MeshChecks.h"
#include "vtkLargestRegionFilter.h"

namespace
{
struct Ball
{
  double centre[3];
  int resolution;
};

// Balls joined into one surface (one region each), with the cells in a shuffled order so that a walk from the
// first cell meets the points in quite another order than their numbers (as in a cropped scan surface).
vtkSmartPointer<vtkPolyData> Balls(const std::vector<Ball> &balls, unsigned seed)
{
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  for (const Ball &ball : balls)
  {
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetCenter(ball.centre[0], ball.centre[1], ball.centre[2]);
    sphere->SetThetaResolution(ball.resolution);
    sphere->SetPhiResolution(ball.resolution);
    append->AddInputConnection(sphere->GetOutputPort());
  }
  append->Update();
  vtkPolyData *joined = append->GetOutput();
  std::vector<vtkIdType> order(static_cast<size_t>(joined->GetNumberOfCells()));
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(seed);
  std::shuffle(order.begin(), order.end(), random);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (vtkIdType c : order)
  {
    vtkIdType n;
    const vtkIdType *ids;
    joined->GetCellPoints(c, n, ids);
    cells->InsertNextCell(n, ids);
  }
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->SetPoints(joined->GetPoints());
  surface->SetPolys(cells);
  return surface;
}

std::vector<vtkIdType> Sizes(vtkPolyDataConnectivityFilter *filter)
{
  vtkIdTypeArray *sizes = filter->GetRegionSizes();
  return std::vector<vtkIdType>(sizes->GetPointer(0), sizes->GetPointer(0) + sizes->GetNumberOfValues());
}

// The filter's output and region sizes are the connectivity filter's, taken by the flat path when `flat`.
void ExpectTheConnectivityFiltersOutput(vtkPolyData *input, bool flat)
{
  auto reference = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
  reference->SetInputData(input);
  reference->SetExtractionModeToLargestRegion();
  reference->Update();
  auto ours = vtkSmartPointer<vtkLargestRegionFilter>::New();
  ours->SetInputData(input);
  ours->Update();
  EXPECT_EQ(ours->GetUsedFlatPath(), flat);
  ASSERT_GT(reference->GetOutput()->GetNumberOfCells(), 0);
  EXPECT_EQ(FirstDifference(ours->GetOutput(), reference->GetOutput()), "");
  EXPECT_EQ(Sizes(ours), Sizes(reference));
}
} // namespace

TEST(LargestRegionFilter, TheConnectivityFiltersOutputInItsOrder)
{
  struct Case
  {
    const char *name;
    std::vector<Ball> balls;
    bool pointData;  // a point array on the input: handed to the connectivity filter itself
    bool storage32;  // cells held in 32-bit ids
    bool flat;
  };
  const Case cases[] = {
    {"one ball", {{{0, 0, 0}, 40}}, false, false, true},
    {"the largest in the middle", {{{0, 0, 0}, 16}, {{3, 0, 0}, 48}, {{6, 0, 0}, 24}}, false, false, true},
    {"the same in 32-bit cells", {{{0, 0, 0}, 16}, {{3, 0, 0}, 48}, {{6, 0, 0}, 24}}, false, true, true},
    {"a tie: the first region found wins", {{{0, 0, 0}, 30}, {{3, 0, 0}, 30}}, false, false, true},
    {"overlapping balls share no point: three regions", {{{0, 0, 0}, 20}, {{0.9, 0, 0}, 20}, {{5, 0, 0}, 30}},
     false, false, true},
    {"with point data", {{{0, 0, 0}, 16}, {{3, 0, 0}, 32}}, true, false, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    for (unsigned seed : {1u, 7u})
    {
      auto input = Balls(c.balls, seed);
      if (c.storage32)
        input->GetPolys()->ConvertTo32BitStorage();
      if (c.pointData)
      {
        auto values = vtkSmartPointer<vtkFloatArray>::New();
        values->SetName("values");
        values->SetNumberOfTuples(input->GetNumberOfPoints());
        for (vtkIdType p = 0; p < input->GetNumberOfPoints(); ++p)
          values->SetValue(p, static_cast<float>(p));
        input->GetPointData()->AddArray(values);
      }
      ExpectTheConnectivityFiltersOutput(input, c.flat);
    }
  }
}

// Points that no cell uses are not walked, so they are not in the output; an input without cells gives none.
TEST(LargestRegionFilter, UnusedPointsAndEmptyInputs)
{
  auto input = Balls({{{0, 0, 0}, 12}, {{4, 0, 0}, 20}}, 3);
  input->GetPoints()->InsertNextPoint(100, 100, 100);
  ExpectTheConnectivityFiltersOutput(input, true);

  auto ours = vtkSmartPointer<vtkLargestRegionFilter>::New();
  auto empty = vtkSmartPointer<vtkPolyData>::New();
  empty->SetPoints(input->GetPoints());
  ours->SetInputData(empty);
  ours->Update();
  EXPECT_EQ(ours->GetOutput()->GetNumberOfCells(), 0);
}
