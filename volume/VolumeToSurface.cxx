#include <cstdio>
#include <iostream>

#include <vtkContourFilter.h>
#include <vtkImageData.h>
#include <vtkImageImport.h>
#include <vtkPolyData.h>

#include "VolumeItk.h"
#include "VolumeSteps.h"

bool ConnectToVtk(VolumeContext &context, std::string *error)
{
  SegmentedImageExport *exporter = context.itk->imageExporter.GetPointer();
  vtkImageImport *importer = context.imageImporter;
  if (!exporter || !importer)
  {
    if (error)
      *error = "there is no segmented volume to hand over";
    return false;
  }

  // 1. The importer pulls everything through the exporter's callbacks; the pixel buffer is shared, not copied.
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

  // 2. Pull the segmentation through.
  try
  {
    importer->Update();
  }
  catch (const itk::ExceptionObject &e)
  {
    std::cerr << "ExceptionObject caught !" << std::endl << e << std::endl;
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
  std::cerr << "ITK and VTK Connection Succeed" << std::endl;
  if (error)
    error->clear();
  return true;
}

long long ExtractIsoSurface(VolumeContext &context)
{
  context.isoSurfaceFilter = vtkSmartPointer<vtkContourFilter>::New();
  context.isoSurfaceFilter->SetInputData(context.imageImporter->GetOutput());
  context.isoSurfaceFilter->SetValue(0, 128.0);
  context.isoSurfaceFilter->Update();
  std::printf("\n");
  std::fflush(stdout);
  return context.isoSurfaceFilter->GetOutput()->GetNumberOfCells();
}
