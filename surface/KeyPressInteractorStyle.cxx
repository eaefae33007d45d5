#include "KeyPressInteractorStyle.h"

#include <string>

#include <vtkRenderWindowInteractor.h>

#include "ConsoleLog.h"

KeyPressInteractorStyle *KeyPressInteractorStyle::New()
{
  KeyPressInteractorStyle *style = new KeyPressInteractorStyle;
  style->InitializeObjectBase();
  return style;
}

void KeyPressInteractorStyle::OnKeyPress()
{
  vtkRenderWindowInteractor *interactor = this->Interactor;
  const char *symbol = interactor ? interactor->GetKeySym() : nullptr;
  const std::string key = symbol ? symbol : "";
  ConsolePrintf("Pressed %s\n", key.c_str());

  if (key == "c")
  {
    if (this->regionChosen)
      this->regionChosen();
    if (interactor)
      interactor->ExitCallback();
  }
  else if (key == "a")
  {
    ConsolePrintf("The a key was pressed.\n");
  }
  // Any other key is left alone here; the character keys of the trackball style arrive as character events.
}
