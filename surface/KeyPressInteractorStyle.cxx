#include "KeyPressInteractorStyle.h"

#include <cstdio>
#include <mutex>
#include <string>

#include <vtkRenderWindowInteractor.h>

namespace
{
std::mutex stageLock;
std::function<void()> surfaceStage;
} // namespace

KeyPressInteractorStyle *KeyPressInteractorStyle::New()
{
  KeyPressInteractorStyle *style = new KeyPressInteractorStyle;
  style->InitializeObjectBase();
  return style;
}

void KeyPressInteractorStyle::SetSurfaceStage(std::function<void()> stage)
{
  std::lock_guard<std::mutex> guard(stageLock);
  surfaceStage = std::move(stage);
}

void KeyPressInteractorStyle::OnKeyPress()
{
  vtkRenderWindowInteractor *interactor = this->Interactor;
  const char *symbol = interactor ? interactor->GetKeySym() : nullptr;
  const std::string key = symbol ? symbol : "";
  std::printf("Pressed %s\n", key.c_str());
  std::fflush(stdout);

  if (key == "c")
  {
    std::function<void()> stage;
    {
      std::lock_guard<std::mutex> guard(stageLock);
      stage = surfaceStage;
    }
    if (stage)
      stage();
    interactor->ExitCallback();
  }
  else if (key == "a")
  {
    std::printf("The a key was pressed.\n");
    std::fflush(stdout);
  }
  // Any other key is left alone here; the character keys of the trackball style arrive as character events.
}
