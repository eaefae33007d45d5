/*
 * Measures a remeshed surface against its input and renders the figures as one line of text.
 * Measure takes triangle statistics and topology counts from the output alone, then compares both
 * surfaces through OneSidedDistance, run once in each direction. Distances are sampled at vertices
 * and face centres, so the result is a lower bound on the true one. Describe only reads the stored
 * fields.
 */
#include "RemeshQuality.h"

#include "TestMeshes.h"

#include <vtkCellLocator.h>
#include <vtkGenericCell.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
// Largest distance from the vertices and face centres of `from` to the surface `to`.
double OneSidedDistance(vtkPolyData *from, vtkPolyData *to)
{
  auto locator = vtkSmartPointer<vtkCellLocator>::New();
  locator->SetDataSet(to);
  locator->BuildLocator();
  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  double largest = 0;
  auto measure = [&](const double *p) {
    double closest[3], distance2;
    vtkIdType cellId;
    int subId;
    // The locator gives the squared distance, hence the root below before comparing.
    locator->FindClosestPoint(p, closest, cell, cellId, subId, distance2);
    largest = std::max(largest, std::sqrt(distance2));
  };
  double p[3];
  for (vtkIdType v = 0; v < from->GetNumberOfPoints(); v++)
  {
    from->GetPoint(v, p);
    measure(p);
  }
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < from->GetNumberOfCells(); c++)
  {
    from->GetCellPoints(c, ids);
    // Points and lines have no face centre; their points were already measured above.
    if (ids->GetNumberOfIds() < 3)
    {
      continue;
    }
    double centre[3] = { 0, 0, 0 }, q[3];
    for (vtkIdType k = 0; k < 3; k++)
    {
      from->GetPoint(ids->GetId(k), q);
      for (int j = 0; j < 3; j++)
      {
        centre[j] += q[j] / 3;
      }
    }
    // A face can have its corners on the other surface and still cut across a curve, which only
    // the centre shows.
    measure(centre);
  }
  return largest;
}
}

RemeshQuality RemeshQuality::Measure(vtkSurface *output, vtkPolyData *input)
{
  RemeshQuality q;
  output->ComputeTrianglesStatistics(
    q.MinAngle, q.AverageMinAngle, q.MinQuality, q.MeanQuality, q.Percent30);
  q.Vertices = static_cast<int>(output->GetNumberOfPoints());
  q.Triangles = static_cast<int>(output->GetNumberOfCells());
  q.BoundaryEdges = TestMeshes::CountBoundaryEdges(output);
  q.NonManifoldEdges = TestMeshes::CountNonManifoldEdges(output);
  q.ConsistentlyOriented = TestMeshes::IsConsistentlyOriented(output);
  input->ComputeBounds();
  double b[6];
  input->GetBounds(b);
  double diagonal = std::sqrt((b[1] - b[0]) * (b[1] - b[0]) + (b[3] - b[2]) * (b[3] - b[2]) +
    (b[5] - b[4]) * (b[5] - b[4]));
  // One direction is not enough: a region of the input absent from the output shows up only from
  // input to output.
  double hausdorff = std::max(OneSidedDistance(output, input), OneSidedDistance(input, output));
  // Dividing makes the figure independent of scale: 0.1 on a 2 x 2 x 2 box, diagonal 3.46, gives
  // about 0.029.
  q.RelativeHausdorff = hausdorff / diagonal;
  return q;
}

std::string RemeshQuality::Describe() const
{
  std::ostringstream text;
  text << Vertices << " vertices, " << Triangles << " triangles, min angle " << MinAngle
       << " deg, mean min angle " << AverageMinAngle << " deg, Q mean " << MeanQuality
       << ", Q min " << MinQuality << ", angles < 30 deg " << Percent30 << " %, boundary edges "
       << BoundaryEdges << ", non-manifold edges " << NonManifoldEdges << ", oriented "
       << (ConsistentlyOriented ? "yes" : "no") << ", Hausdorff / diagonal " << RelativeHausdorff;
  return text.str();
}
