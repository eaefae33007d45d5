#include "WorkingFrame.h"

#include <vtkMatrix4x4.h>
#include <vtkTransform.h>

const char *const kWorkingFrameName = "scanner";

void ScannerToWorkingFrame(const double t[3], const double scanner[3], double working[3])
{
  for (int a = 0; a < 3; ++a)
    working[a] = scanner[a] + t[a];
}

void WorkingFrameToScanner(const double t[3], const double working[3], double scanner[3])
{
  for (int a = 0; a < 3; ++a)
    scanner[a] = working[a] - t[a];
}

void SetWorkingFrameTransform(vtkTransform *transform, const double objectPosition[3])
{
  transform->Identity();
  transform->Translate(objectPosition[0], objectPosition[1], objectPosition[2]);
}

void PreviousFrameToWorkingFrame(const double previous[3], double working[3])
{
  // The half turn about y is its own inverse.
  working[0] = -previous[0];
  working[1] = previous[1];
  working[2] = -previous[2];
}

void PreviousFrameViewToWorkingFrame(vtkMatrix4x4 *view)
{
  // The view took previous-frame points: view(H p) for a point p of this frame, H the half turn; so the view of
  // this frame is view * H, whose first and third columns change sign.
  for (int row = 0; row < 4; ++row)
  {
    view->SetElement(row, 0, -view->GetElement(row, 0));
    view->SetElement(row, 2, -view->GetElement(row, 2));
  }
}
