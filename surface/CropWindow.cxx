#include "CropWindow.h"

#include <cmath>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkContourWidget.h>
#include <vtkOrientedGlyphContourRepresentation.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkTriangleFilter.h>

#include "KeyPressInteractorStyle.h"
#include "SurfaceContext.h"

void SetWorkingFrameTransform(vtkTransform *transform, const double objectPosition[3])
{
  // Pre-multiplied concatenation: the translation acts first, then the rotation.
  transform->RotateWXYZ(180.0, 0.0, 1.0, 0.0);
  transform->Translate(objectPosition[0], objectPosition[1], objectPosition[2]);
}

void OpenCropWindow(SurfaceContext &context, vtkAlgorithmOutput *isoSurface, const double objectPosition[3],
                    const std::function<void()> &beforeLoop)
{
  // 1.-2. The working frame.
  auto transform = vtkSmartPointer<vtkTransform>::New();
  SetWorkingFrameTransform(transform, objectPosition);
  auto transformFilter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  transformFilter->SetTransform(transform);
  transformFilter->SetInputConnection(isoSurface);
  transformFilter->Update();
  context.workingSurface = transformFilter->GetOutput();

  // 3.-4. The surface, drawn flat in the actor's colour.
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputData(context.workingSurface);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(triangles->GetOutputPort());
  mapper->ScalarVisibilityOff();
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetColor(0.8, 0.9, 0.0);
  actor->GetProperty()->SetInterpolationToFlat();

  // 5. The contour's look.
  auto representation = vtkSmartPointer<vtkOrientedGlyphContourRepresentation>::New();
  representation->GetLinesProperty()->SetColor(1, 0, 0);
  representation->GetLinesProperty()->SetLineWidth(3);
  representation->SetHandleSize(0.008);
  representation->GetProperty()->SetColor(0, 255, 0);
  representation->GetProperty()->SetPointSize(10);
  context.contourWidget->SetRepresentation(representation);

  // 6. The initial loop: a closed regular pentagon of radius 15 in the plane z = 0.
  auto points = vtkSmartPointer<vtkPoints>::New();
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < 5; ++i)
  {
    const double angle = 2.0 * pi * i / 5.0;
    points->InsertNextPoint(15.0 * std::cos(angle), 15.0 * std::sin(angle), 0.0);
  }
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType ids[6] = {0, 1, 2, 3, 4, 0};
  lines->InsertNextCell(6, ids);
  auto loop = vtkSmartPointer<vtkPolyData>::New();
  loop->SetPoints(points);
  loop->SetLines(lines);

  // 7. Renderer and window.
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  renderer->SetBackground(0.85, 0.85, 1.0);
  renderer->AddActor(actor);
  auto window = vtkSmartPointer<vtkRenderWindow>::New();
  window->SetSize(600, 600);
  window->AddRenderer(renderer);
  vtkRenderWindowInteractor *interactor = context.cropInteractor;
  interactor->SetRenderWindow(window);

  // 8. The contour widget on the trackball style, started from the closed loop in the manipulate state.
  auto trackball = vtkSmartPointer<vtkInteractorStyleTrackballCamera>::New();
  interactor->SetInteractorStyle(trackball);
  context.contourWidget->SetInteractor(interactor);
  context.contourWidget->On();
  context.contourWidget->Initialize(loop, 1);

  // 9. Our key handler replaces the trackball style.
  auto keyStyle = vtkSmartPointer<KeyPressInteractorStyle>::New();
  interactor->SetInteractorStyle(keyStyle);

  // 10.-11. Frame the scene and run the loop.
  renderer->ResetCamera();
  if (beforeLoop)
    beforeLoop();
  interactor->Start();

  // 12. Close the window if it is still open.
  window->Finalize();
  context.contourWidget->Off();
}
