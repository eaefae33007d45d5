#pragma once

#include <functional>

#include <vtkInteractorStyleTrackballCamera.h>

// The crop window's interaction style: the trackball camera style with one key of its own. Every key press is
// echoed on the console as "Pressed <key>"; "c" tells the window's owner that the user chose the region and
// then ends the window's interaction loop.
class KeyPressInteractorStyle : public vtkInteractorStyleTrackballCamera
{
public:
  static KeyPressInteractorStyle *New();
  vtkTypeMacro(KeyPressInteractorStyle, vtkInteractorStyleTrackballCamera);

  void OnKeyPress() override;

  // Called on "c", before the loop ends, while the window and its contour are still there.
  void SetRegionChosen(std::function<void()> callback) { this->regionChosen = std::move(callback); }

protected:
  KeyPressInteractorStyle() = default;
  ~KeyPressInteractorStyle() override = default;

private:
  std::function<void()> regionChosen;
};
