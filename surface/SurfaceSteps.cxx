#include "SurfaceSteps.h"

#include <cstdio>

#include <vtkCellArray.h>
#include <vtkContourRepresentation.h>
#include <vtkExtractPolyDataGeometry.h>
#include <vtkImplicitSelectionLoop.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkPolyDataNormals.h>
#include <vtkQuadricDecimation.h>
#include <vtkSTLWriter.h>
#include <vtkTriangleFilter.h>

#include "OrientPartsOutward.h"
#include "SurfaceContext.h"

void CropToContour(SurfaceContext &context)
{
  // 1. The contour line as drawn: its nodes and the interpolated points between them.
  auto points = vtkSmartPointer<vtkPoints>::New();
  if (context.contourRepresentation)
  {
    vtkPolyData *line = context.contourRepresentation->GetContourRepresentationAsPolyData();
    if (line && line->GetPoints())
      points->DeepCopy(line->GetPoints());
  }
  CropToLoop(context, points);
}

void CropToLoop(SurfaceContext &context, vtkPoints *loop)
{
  context.loopPoints = loop;

  // 2.-3. Cells with a point inside the loop's prism, kept whole.
  context.selectionLoop = vtkSmartPointer<vtkImplicitSelectionLoop>::New();
  context.selectionLoop->SetLoop(context.loopPoints);
  context.cropFilter = vtkSmartPointer<vtkExtractPolyDataGeometry>::New();
  context.cropFilter->SetImplicitFunction(context.selectionLoop);
  context.cropFilter->SetInputData(context.workingSurface);
  context.cropFilter->ExtractInsideOn();
  context.cropFilter->ExtractBoundaryCellsOn();

  // 4.-5.
  context.cropFilter->Update();
  std::printf("\nROI Cropping...END\n");
  std::fflush(stdout);
  context.workingSurface = context.cropFilter->GetOutput();
}

void KeepLargestRegion(SurfaceContext &context)
{
  context.largestRegionFilter = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
  context.largestRegionFilter->SetInputConnection(context.cropFilter->GetOutputPort());
  context.largestRegionFilter->SetExtractionModeToLargestRegion();
  context.largestRegionFilter->Update();
}

void DecimateSurface(SurfaceContext &context, float targetReduction)
{
  context.triangleFilter = vtkSmartPointer<vtkTriangleFilter>::New();
  if (context.purposeFlag || !context.largestRegionFilter)
    context.triangleFilter->SetInputConnection(context.cropFilter->GetOutputPort());
  else
    context.triangleFilter->SetInputConnection(context.largestRegionFilter->GetOutputPort());
  context.triangleFilter->Update();
  context.triangulatedSurface = context.triangleFilter->GetOutput();

  context.decimator = vtkSmartPointer<vtkQuadricDecimation>::New();
  context.decimator->SetInputData(context.triangulatedSurface);
  context.decimator->SetTargetReduction(targetReduction);
  context.decimator->VolumePreservationOn();
  context.decimator->Update();
}

bool ComputeNormalsAndWrite(SurfaceContext &context, const std::string &path)
{
  context.normalsFilter = vtkSmartPointer<vtkPolyDataNormals>::New();
  context.normalsFilter->SetInputData(context.decimator->GetOutput());
  context.normalsFilter->ComputePointNormalsOn();
  context.normalsFilter->ComputeCellNormalsOn();
  context.normalsFilter->Update();

  // The STL facets must face outward. The filter only makes the vertex order consistent, starting from whatever
  // order a part's first triangle had; each part is turned outward on a copy of the triangles (the filter's
  // normal arrays are left out of it, since the file does not carry them).
  auto oriented = vtkSmartPointer<vtkPolyData>::New();
  oriented->SetPoints(context.normalsFilter->GetOutput()->GetPoints());
  auto triangles = vtkSmartPointer<vtkCellArray>::New();
  triangles->DeepCopy(context.normalsFilter->GetOutput()->GetPolys());
  oriented->SetPolys(triangles);
  OrientPartsOutward(oriented);

  std::printf("Writing property STL output\n");
  std::fflush(stdout);
  auto writer = vtkSmartPointer<vtkSTLWriter>::New();
  writer->SetFileName(path.c_str());
  writer->SetInputData(oriented);
  writer->SetFileTypeToBinary();
  return writer->Write() == 1 && writer->GetErrorCode() == 0;
}
