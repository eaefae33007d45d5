#pragma once

#include <functional>

#include <vtkInteractorStyleTrackballCamera.h>

// The crop window's interaction style: the trackball camera style with one key of its own. "c" runs the
// surface stage and then ends the window's interaction loop; every "Pressed " key is echoed on the console.
class KeyPressInteractorStyle : public vtkInteractorStyleTrackballCamera
{
public:
  static KeyPressInteractorStyle *New();
  vtkTypeMacro(KeyPressInteractorStyle, vtkInteractorStyleTrackballCamera);

  void OnKeyPress() override;

  // What the key "c" starts (set by the job library: the surface stage with its state change).
  static void SetSurfaceStage(std::function<void()> stage);

protected:
  KeyPressInteractorStyle() = default;
  ~KeyPressInteractorStyle() override = default;
};
