// The pipeline context keeps a run's objects until the next run resets it, and a reset makes everything anew.
#include <gtest/gtest.h>

#include <vtkContourFilter.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkContourWidget.h>
#include <vtkExtractPolyDataGeometry.h>
#include <vtkImageImport.h>
#include <vtkPolyData.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkWeakPointer.h>

#include "PipelineContext.h"

TEST(PipelineContext, ResetReleasesEveryObjectOfThePreviousRun)
{
  PipelineContext context;
  context.volume->imageImporter = vtkSmartPointer<vtkImageImport>::New();
  context.volume->isoSurfaceFilter = vtkSmartPointer<vtkContourFilter>::New();
  context.surface->purposeFlag = 1;
  vtkWeakPointer<vtkContourWidget> widget = context.surface->contourWidget.Get();
  vtkWeakPointer<vtkPolyData> surface = context.surface->workingSurface.Get();
  vtkWeakPointer<vtkRenderWindowInteractor> interactor = context.surface->cropInteractor.Get();
  vtkWeakPointer<vtkPolyDataAlgorithm> iso = context.volume->isoSurfaceFilter.Get();
  ASSERT_TRUE(widget && surface && interactor && iso);

  context.Reset();
  EXPECT_FALSE(widget);
  EXPECT_FALSE(surface);
  EXPECT_FALSE(interactor);
  EXPECT_FALSE(iso);
  // A fresh context: new widget, surface and interactor; everything else empty.
  EXPECT_TRUE(context.surface->contourWidget);
  EXPECT_EQ(context.surface->workingSurface->GetNumberOfCells(), 0);
  EXPECT_TRUE(context.surface->cropInteractor);
  EXPECT_FALSE(context.volume->imageImporter);
  EXPECT_FALSE(context.volume->isoSurfaceFilter);
  EXPECT_FALSE(context.surface->cropFilter);
  EXPECT_EQ(context.surface->purposeFlag, 0);
}
