// The binned loop selection against VTK's selection loop, and the crop's progress on a large surface.
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <vtkImplicitSelectionLoop.h>
#include <vtkPlaneSource.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "ConsoleLog.h"
#include "SurfaceContext.h"
#include "SurfaceSteps.h"
#include "vtkBinnedSelectionLoop.h"

namespace
{
// A closed loop of `n` points, point i at radius radius(i, angle) about (cx, cy).
template <typename Radius>
vtkSmartPointer<vtkPoints> PolarLoop(int n, double cx, double cy, Radius radius)
{
  auto loop = vtkSmartPointer<vtkPoints>::New();
  const double pi = std::acos(-1.0);
  for (int i = 0; i < n; ++i)
  {
    const double angle = 2.0 * pi * i / n;
    const double r = radius(i, angle);
    loop->InsertNextPoint(cx + r * std::cos(angle), cy + r * std::sin(angle), 0.0);
  }
  return loop;
}

// A comb: teeth running over the loop's whole height, so every band of y meets many edges.
vtkSmartPointer<vtkPoints> Comb(int teeth)
{
  auto loop = vtkSmartPointer<vtkPoints>::New();
  for (int t = 0; t < teeth; ++t)
  {
    loop->InsertNextPoint(2.0 * t, 0.0, 0.0);
    loop->InsertNextPoint(2.0 * t + 0.5, 10.0, 0.0);
    loop->InsertNextPoint(2.0 * t + 1.0, 0.0, 0.0);
  }
  loop->InsertNextPoint(2.0 * teeth, -1.0, 0.0);
  loop->InsertNextPoint(0.0, -1.0, 0.0);
  return loop;
}
} // namespace

TEST(vtkBinnedSelectionLoop, KeepsWhatVtksSelectionLoopKeeps)
{
  const double pi = std::acos(-1.0);
  const struct
  {
    const char *name;
    vtkSmartPointer<vtkPoints> loop;
  } cases[] = {
    {"square", PolarLoop(4, 1.0, -2.0, [](int, double) { return 3.0; })},
    {"five-pointed star", PolarLoop(10, 0.0, 0.0, [](int i, double) { return i % 2 ? 1.5 : 4.0; })},
    {"circle of 3000 points", PolarLoop(3000, 5.0, 5.0, [](int, double) { return 7.0; })},
    {"wavy loop of 2000 points",
     PolarLoop(2000, 0.0, 0.0, [pi](int, double a) { return 5.0 + 2.0 * std::sin(37.0 * a + pi / 7); })},
    {"comb", Comb(40)},
  };
  std::mt19937 random(11);
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto reference = vtkSmartPointer<vtkImplicitSelectionLoop>::New();
    reference->SetLoop(c.loop);
    reference->AutomaticNormalGenerationOff();
    reference->SetNormal(0.0, 0.0, 1.0);
    auto binned = vtkSmartPointer<vtkBinnedSelectionLoop>::New();
    binned->SetLoop(c.loop);
    double bounds[6];
    c.loop->GetBounds(bounds);
    std::uniform_real_distribution<double> x(bounds[0] - 1.0, bounds[1] + 1.0), y(bounds[2] - 1.0, bounds[3] + 1.0),
      z(-5.0, 5.0);
    int inside = 0, differ = 0;
    for (int i = 0; i < 4000; ++i)
    {
      double p[3] = {x(random), y(random), z(random)};
      const bool expected = reference->FunctionValue(p) < 0.0;
      inside += expected;
      differ += expected != (binned->FunctionValue(p) < 0.0);
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inside, 400);
  }
}

TEST(CropToLoop, ALargeSurfaceIsCroppedWithProgressReported)
{
  // A plane of 700 x 700 points cut by a circle of 20,000 points: the crop keeps the cells in and across the
  // circle (its area within two cells' width of the circle's) and says how far it has got.
  auto plane = vtkSmartPointer<vtkPlaneSource>::New();
  plane->SetOrigin(-10, -10, 0);
  plane->SetPoint1(10, -10, 0);
  plane->SetPoint2(-10, 10, 0);
  plane->SetResolution(699, 699);
  plane->Update();
  SurfaceContext context;
  context.workingSurface = plane->GetOutput();
  std::vector<double> fractions;
  SetProgressListener([&fractions](const std::string &step, double fraction, const std::string &) {
    if (step == "Cropping")
      fractions.push_back(fraction);
  });
  ::testing::internal::CaptureStdout();
  CropToLoop(context, PolarLoop(20000, 0.0, 0.0, [](int, double) { return 6.0; }));
  ::testing::internal::GetCapturedStdout();
  SetProgressListener(nullptr);
  const double cell = 20.0 / 699, pi = std::acos(-1.0);
  const double kept = context.workingSurface->GetNumberOfCells() * cell * cell;
  EXPECT_GT(kept, pi * (6.0 - 2.0 * cell) * (6.0 - 2.0 * cell));
  EXPECT_LT(kept, pi * (6.0 + 2.0 * cell) * (6.0 + 2.0 * cell));
  ASSERT_FALSE(fractions.empty());
  for (std::size_t i = 0; i < fractions.size(); ++i)
  {
    EXPECT_GT(fractions[i], 0.0);
    EXPECT_LE(fractions[i], 1.0);
    if (i)
      EXPECT_GT(fractions[i], fractions[i - 1]);
  }
}
