#include "SurfaceSteps.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>

#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkExtractPolyDataGeometry.h>
#include <vtkImplicitSelectionLoop.h>
#include <vtkMath.h>
#include <vtkHomogeneousTransform.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkPolyDataNormals.h>
#include <vtkSTLWriter.h>
#include <vtkTransform.h>
#include <vtkTriangleFilter.h>

#include "AtomicFile.h"
#include "ConsoleLog.h"
#include "OrientPartsOutward.h"
#include "SurfaceContext.h"
#include "vtkBinnedSelectionLoop.h"
#include "vtkLargestRegionFilter.h"
#include "vtkQuadricEdgeCollapse.h"

namespace
{
// The loop's plane: its normal by Newell's method (the same normal the selection loop would compute) and its
// centroid. Returns false for a loop with no area.
bool LoopPlane(vtkPoints *loop, double normal[3], double centroid[3])
{
  normal[0] = normal[1] = normal[2] = 0.0;
  centroid[0] = centroid[1] = centroid[2] = 0.0;
  const vtkIdType n = loop->GetNumberOfPoints();
  if (n < 3)
    return false;
  for (vtkIdType i = 0; i < n; ++i)
  {
    double p[3], q[3];
    loop->GetPoint(i, p);
    loop->GetPoint((i + 1) % n, q);
    normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
    normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
    normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
    for (int k = 0; k < 3; ++k)
      centroid[k] += p[k] / n;
  }
  return vtkMath::Normalize(normal) > 0.0;
}

// A rotation whose third row is the unit normal n (so it maps n to the z axis).
void RotationToZ(const double n[3], double rows[3][3])
{
  double helper[3] = {1.0, 0.0, 0.0};
  if (std::abs(n[0]) > 0.9)
    helper[0] = 0.0, helper[1] = 1.0;
  vtkMath::Cross(n, helper, rows[0]);
  vtkMath::Normalize(rows[0]);
  vtkMath::Cross(n, rows[0], rows[1]);
  for (int k = 0; k < 3; ++k)
    rows[2][k] = n[k];
}

// Cells with a point inside the selection, kept whole; workingSurface becomes the cropped surface.
void ExtractInsideLoop(SurfaceContext &context, vtkImplicitFunction *selection)
{
  if (auto *binned = vtkBinnedSelectionLoop::SafeDownCast(selection))
    binned->SetExpectedEvaluations(context.workingSurface->GetNumberOfPoints());
  context.cropFilter = vtkSmartPointer<vtkExtractPolyDataGeometry>::New();
  context.cropFilter->SetImplicitFunction(selection);
  context.cropFilter->SetInputData(context.workingSurface);
  context.cropFilter->ExtractInsideOn();
  context.cropFilter->ExtractBoundaryCellsOn();

  context.cropFilter->Update();
  ConsolePrintf("\nROI Cropping...END\n");
  context.workingSurface = context.cropFilter->GetOutput();
}

// Whether every edge of the polygons is walked at most once in each direction: the vertex order is consistent
// across every edge, and no edge has more than two polygons.
bool EachDirectedEdgeOnce(vtkPolyData *surface)
{
  vtkCellArray *polys = surface->GetPolys();
  const vtkIdType numberOfPoints = surface->GetNumberOfPoints();
  if (surface->GetNumberOfVerts() + surface->GetNumberOfLines() + surface->GetNumberOfStrips() > 0)
    return false;
  // The directed edges leaving each point, in one flat table.
  std::vector<vtkIdType> start(static_cast<size_t>(numberOfPoints) + 1, 0);
  auto forEachEdge = [&](auto &&visit) {
    const vtkIdType cells = polys->GetNumberOfCells();
    for (vtkIdType c = 0; c < cells; ++c)
    {
      vtkIdType n;
      const vtkIdType *ids;
      polys->GetCellAtId(c, n, ids);
      for (vtkIdType k = 0; k < n; ++k)
        visit(ids[k], ids[(k + 1) % n]);
    }
  };
  forEachEdge([&](vtkIdType from, vtkIdType) { ++start[static_cast<size_t>(from) + 1]; });
  for (size_t p = 0; p < static_cast<size_t>(numberOfPoints); ++p)
    start[p + 1] += start[p];
  std::vector<vtkIdType> fill(start.begin(), start.end() - 1), to(static_cast<size_t>(start.back()));
  forEachEdge([&](vtkIdType from, vtkIdType next) { to[static_cast<size_t>(fill[static_cast<size_t>(from)]++)] = next; });
  for (size_t p = 0; p < static_cast<size_t>(numberOfPoints); ++p)
  {
    auto first = to.begin() + start[p], last = to.begin() + start[p + 1];
    std::sort(first, last);
    if (std::adjacent_find(first, last) != last)
      return false;
  }
  return true;
}

// Whether the surface holds polygons of three points and nothing else.
bool OnlyTriangles(vtkPolyData *surface)
{
  vtkCellArray *polys = surface->GetPolys();
  return surface->GetNumberOfVerts() == 0 && surface->GetNumberOfLines() == 0 && surface->GetNumberOfStrips() == 0 &&
         polys->GetNumberOfConnectivityIds() == 3 * polys->GetNumberOfCells() && polys->GetMaxCellSize() <= 3;
}
} // namespace

void CropToLoop(SurfaceContext &context, vtkPoints *loop, vtkHomogeneousTransform *view)
{
  context.loopPoints = loop;
  if (view && loop->GetNumberOfPoints() >= 3)
  {
    // Keep what the loop encloses on the screen: the loop and every surface point are projected by the camera
    // (perspective included) and compared in the screen's plane. A prism along the loop's normal would differ
    // from the picture wherever the model lies at another depth than the loop: a loop drawn around the model
    // on the screen could then cut it.
    auto screenLoop = vtkSmartPointer<vtkPoints>::New();
    screenLoop->SetNumberOfPoints(loop->GetNumberOfPoints());
    for (vtkIdType i = 0; i < loop->GetNumberOfPoints(); ++i)
    {
      double p[3], q[3];
      loop->GetPoint(i, p);
      view->TransformPoint(p, q);
      screenLoop->SetPoint(i, q[0], q[1], 0.0);
    }
    auto selection = vtkSmartPointer<vtkBinnedSelectionLoop>::New();
    selection->SetLoop(screenLoop);
    selection->SetTransform(view);
    ExtractInsideLoop(context, selection);
    return;
  }

  // Without a camera: cells with a point inside the loop's prism, kept whole.
  context.selectionLoop = vtkSmartPointer<vtkImplicitSelectionLoop>::New();  // only for a loop without area
  double normal[3], centroid[3];
  if (LoopPlane(loop, normal, centroid))
  {
    // The selection is done in the loop's own frame: its plane becomes exactly z = 0 and its normal exactly the
    // z axis. The selection loop projects every surface point onto the loop's plane and refuses a projection that
    // falls outside the loop's bounding box; in the scene's frame a loop lying in a plane of constant depth has
    // a bounding box of zero thickness along the normal, and the last bit of rounding in the projection put
    // every surface point outside it, so a loop dragged around the model kept nothing.
    double rows[3][3];
    RotationToZ(normal, rows);
    auto toLoopFrame = vtkSmartPointer<vtkTransform>::New();
    const double matrix[16] = {rows[0][0], rows[0][1], rows[0][2], -vtkMath::Dot(rows[0], centroid),
                               rows[1][0], rows[1][1], rows[1][2], -vtkMath::Dot(rows[1], centroid),
                               rows[2][0], rows[2][1], rows[2][2], -vtkMath::Dot(rows[2], centroid),
                               0.0,        0.0,        0.0,        1.0};
    toLoopFrame->SetMatrix(matrix);
    auto planar = vtkSmartPointer<vtkPoints>::New();
    planar->SetNumberOfPoints(loop->GetNumberOfPoints());
    for (vtkIdType i = 0; i < loop->GetNumberOfPoints(); ++i)
    {
      double p[3], q[3];
      loop->GetPoint(i, p);
      toLoopFrame->TransformPoint(p, q);
      planar->SetPoint(i, q[0], q[1], 0.0);
    }
    auto selection = vtkSmartPointer<vtkBinnedSelectionLoop>::New();
    selection->SetLoop(planar);
    selection->SetTransform(toLoopFrame);
    ExtractInsideLoop(context, selection);
    return;
  }
  context.selectionLoop->SetLoop(context.loopPoints);
  ExtractInsideLoop(context, context.selectionLoop);
}

void KeepLargestRegion(SurfaceContext &context)
{
  // The connectivity filter's largest region, drawn over flat arrays (the same output, in a fraction of the time).
  context.largestRegionFilter = vtkSmartPointer<vtkLargestRegionFilter>::New();
  context.largestRegionFilter->SetInputConnection(context.cropFilter->GetOutputPort());
  context.largestRegionFilter->SetExtractionModeToLargestRegion();
  context.largestRegionFilter->Update();
}

void DecimateSurface(SurfaceContext &context, float targetReduction)
{
  vtkAlgorithm *source = context.purposeFlag || !context.largestRegionFilter
                           ? static_cast<vtkAlgorithm *>(context.cropFilter)
                           : static_cast<vtkAlgorithm *>(context.largestRegionFilter);
  vtkPolyData *surface = vtkPolyData::SafeDownCast(source->GetOutputDataObject(0));
  if (surface && OnlyTriangles(surface))
  {
    // A surface of triangles only (an iso-surface) is what the triangle filter would give back, cell for cell: it
    // is decimated as it is, without that copy.
    context.triangulatedSurface = surface;
  }
  else
  {
    context.triangleFilter = vtkSmartPointer<vtkTriangleFilter>::New();
    context.triangleFilter->SetInputConnection(source->GetOutputPort());
    context.triangleFilter->Update();
    context.triangulatedSurface = context.triangleFilter->GetOutput();
  }

  context.decimator = vtkSmartPointer<vtkQuadricEdgeCollapse>::New();
  context.decimator->SetInputData(context.triangulatedSurface);
  context.decimator->SetTargetReduction(targetReduction);
  context.decimator->VolumePreservationOn();
  // The decimation is one of the long steps: its progress goes to the front end.
  auto progress = vtkSmartPointer<vtkCallbackCommand>::New();
  progress->SetCallback([](vtkObject *caller, unsigned long, void *, void *) {
    if (auto *algorithm = vtkAlgorithm::SafeDownCast(caller))
      ReportProgress("Decimation", algorithm->GetProgress());
  });
  context.decimator->AddObserver(vtkCommand::ProgressEvent, progress);
  context.decimator->Update();
}

StepResult ComputeNormalsAndWrite(SurfaceContext &context, const std::string &path)
{
  vtkPolyData *decimated = context.decimator->GetOutput();
  auto oriented = vtkSmartPointer<vtkPolyData>::New();
  auto triangles = vtkSmartPointer<vtkCellArray>::New();
  if (EachDirectedEdgeOnce(decimated))
  {
    // Already consistently wound (as the decimation leaves a surface): the normals filter would turn no triangle
    // and only split points at sharp edges, which the file does not keep, so its pass is left out.
    oriented->SetPoints(decimated->GetPoints());
    triangles->DeepCopy(decimated->GetPolys());
  }
  else
  {
    // The filter makes the vertex order consistent, starting from whatever order a part's first triangle had.
    context.normalsFilter = vtkSmartPointer<vtkPolyDataNormals>::New();
    context.normalsFilter->SetInputData(decimated);
    context.normalsFilter->ComputePointNormalsOn();
    context.normalsFilter->ComputeCellNormalsOn();
    context.normalsFilter->Update();
    oriented->SetPoints(context.normalsFilter->GetOutput()->GetPoints());
    triangles->DeepCopy(context.normalsFilter->GetOutput()->GetPolys());
  }
  // The STL facets must face outward: each part is turned outward on a copy of the triangles (the filter's
  // normal arrays are left out of it, since the file does not carry them).
  oriented->SetPolys(triangles);
  OrientPartsOutward(oriented);

  ConsolePrintf("Writing property STL output\n");
  // Written whole or not at all: a run stopped during the write, or a full disk, leaves no truncated file that
  // looks finished.
  return WriteFileAtomically(path,
    [&oriented](const std::string &temporary) {
      auto writer = vtkSmartPointer<vtkSTLWriter>::New();
      writer->SetFileName(temporary.c_str());
      writer->SetInputData(oriented);
      writer->SetFileTypeToBinary();
      return writer->Write() == 1 && writer->GetErrorCode() == 0;
    },
    BinaryStlSizeProblem);
}
