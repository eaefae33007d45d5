#include <cstdio>
#include <iostream>

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkImageImport.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include "SurfacePlacement.h"
#include "ConsoleLog.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"
#include "vtkTwoValuedSurface.h"

bool ConnectToVtk(VolumeContext &context, std::string *error)
{
  // The read volume itself when the surface is placed on the grey values, otherwise the segmented volume.
  itk::VTKImageExportBase *exporter = context.itk->greyExporter
                                        ? static_cast<itk::VTKImageExportBase *>(context.itk->greyExporter.GetPointer())
                                        : context.itk->imageExporter.GetPointer();
  vtkImageImport *importer = context.imageImporter;
  if (!context.itk->imageExporter || !importer)
  {
    if (error)
      *error = "there is no segmented volume to hand over";
    return false;
  }
  // The two-valued volume is written now, over the read volume, unless the grey values themselves go.
  if (!context.itk->greyExporter && !TwoValuedVolume(context))
  {
    if (error)
      *error = "there is no segmented volume to hand over";
    return false;
  }

  // The importer pulls everything through the exporter's callbacks; the pixel buffer is shared, not copied.
  importer->SetUpdateInformationCallback(exporter->GetUpdateInformationCallback());
  importer->SetPipelineModifiedCallback(exporter->GetPipelineModifiedCallback());
  importer->SetWholeExtentCallback(exporter->GetWholeExtentCallback());
  importer->SetSpacingCallback(exporter->GetSpacingCallback());
  importer->SetOriginCallback(exporter->GetOriginCallback());
  importer->SetScalarTypeCallback(exporter->GetScalarTypeCallback());
  importer->SetNumberOfComponentsCallback(exporter->GetNumberOfComponentsCallback());
  importer->SetPropagateUpdateExtentCallback(exporter->GetPropagateUpdateExtentCallback());
  importer->SetUpdateDataCallback(exporter->GetUpdateDataCallback());
  importer->SetDataExtentCallback(exporter->GetDataExtentCallback());
  importer->SetBufferPointerCallback(exporter->GetBufferPointerCallback());
  importer->SetCallbackUserData(exporter->GetCallbackUserData());

  // Pull the segmentation through.
  try
  {
    importer->Update();
  }
  catch (const itk::ExceptionObject &e)
  {
    ConsoleErr() << "ExceptionObject caught !" << std::endl << e << std::endl;
    if (error)
      *error = std::string("the segmented volume cannot be handed to VTK (") + e.GetDescription() + ")";
    return false;
  }
  catch (const std::exception &e)
  {
    if (error)
      *error = std::string("the segmented volume cannot be handed to VTK (") + e.what() + ")";
    return false;
  }
  ConsoleErr() << "ITK and VTK Connection Succeed" << std::endl;
  if (error)
    error->clear();
  return true;
}

namespace
{
// The importer places voxel (i, j, k) at origin + (i, j, k) * spacing: the image's direction (the slices' row,
// column and normal directions) does not pass the bridge. For any orientation other than the standard axial one,
// turn the surface (points and normals) about the origin into the scanner's frame.
void TurnIntoScannerFrame(VolumeContext &context, vtkPolyData *surface)
{
  if (!context.itk->volume || !surface->GetPoints())
    return;
  const VolumeImage::DirectionType direction = context.itk->volume->GetDirection();
  bool identity = true;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      identity = identity && direction[r][c] == (r == c ? 1.0 : 0.0);
  if (identity)
    return;
  double origin[3];
  context.imageImporter->GetOutput()->GetOrigin(origin);
  vtkPoints *points = surface->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
  {
    double p[3], q[3];
    points->GetPoint(i, p);
    for (int r = 0; r < 3; ++r)
      q[r] = origin[r] + direction[r][0] * (p[0] - origin[0]) + direction[r][1] * (p[1] - origin[1]) +
             direction[r][2] * (p[2] - origin[2]);
    points->SetPoint(i, q);
  }
  points->Modified();
  if (vtkDataArray *normals = surface->GetPointData()->GetNormals())
  {
    for (vtkIdType i = 0; i < normals->GetNumberOfTuples(); ++i)
    {
      double n[3], m[3];
      normals->GetTuple(i, n);
      for (int r = 0; r < 3; ++r)
        m[r] = direction[r][0] * n[0] + direction[r][1] * n[1] + direction[r][2] * n[2];
      normals->SetTuple(i, m);
    }
    normals->Modified();
  }
}
} // namespace

void ReleaseVolume(VolumeContext &context)
{
  if (context.isoSurfaceFilter)
    context.isoSurfaceFilter->RemoveAllInputConnections(0);
  context.imageImporter = nullptr;
  VolumeContext::ItkObjects &itkObjects = *context.itk;
  itkObjects.imageExporter = nullptr;
  itkObjects.greyExporter = nullptr;
  for (auto &filter : itkObjects.thresholdFilters)
    filter = nullptr;
  itkObjects.volume = nullptr;
  itkObjects.twoValuedPending = false;
}

long long ExtractIsoSurface(VolumeContext &context)
{
  // Only the triangles go on: the later steps and the STL files use no point normals or values, and the
  // gradient normals and interpolated values cost as much time as the triangles themselves.
  // The segmented volume holds the rule's two values, the read volume (a surface placed on the grey values) any
  // values: either way the extractor draws the contour filter's triangles and points in its order, in parallel
  // slabs (it falls back on the contour filter itself for a volume it does not take).
  auto surface = vtkSmartPointer<vtkTwoValuedSurface>::New();
  surface->SetInputData(context.imageImporter->GetOutput());
  surface->SetLevel(context.isoLevel);
  if (context.itk->greyExporter)
    surface->GreyValuesOn();
  else
    surface->SetValues(context.itk->rule.inside, context.itk->rule.outside);
  context.isoSurfaceFilter = surface;
  context.isoSurfaceFilter->Update();
  if (context.itk->greyExporter)
    FaceLikeSegmentedSurface(context, context.isoSurfaceFilter->GetOutput());
  TurnIntoScannerFrame(context, context.isoSurfaceFilter->GetOutput());
  ConsolePrintf("\n");
  return context.isoSurfaceFilter->GetOutput()->GetNumberOfCells();
}
