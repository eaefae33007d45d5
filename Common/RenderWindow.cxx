/*
 * Keeps display state without drawing; the mesh is the one object it holds by reference count,
 * through SetInput, while the anchor window and lookup table are plain pointers.
 */
#include "RenderWindow.h"

#include <vtkObjectFactory.h>
#include <vtkPolyData.h>

#include <iostream>

#include "ConsoleLog.h"

vtkObjectFactoryNewMacro(RenderWindow);

RenderWindow::RenderWindow()
  : Input(nullptr)
  , Anchor(nullptr)
  , LookupTable(nullptr)
  , NumberOfColors(0)
  , NumberOfRenders(0)
  , SkipCounter(0)
  , ShowEdges(false)
  , CaptureReported(false)
{
}

RenderWindow::~RenderWindow()
{
  // Drops the window's reference to the mesh.
  this->SetInput(nullptr);
}

void RenderWindow::SetInput(vtkPolyData *mesh)
{
  if (mesh == this->Input)
  {
    return;
  }
  // Registering the new mesh first keeps it alive if only the old mesh was holding it.
  if (mesh)
  {
    mesh->Register(this);
  }
  if (this->Input)
  {
    this->Input->UnRegister(this);
  }
  this->Input = mesh;
}

void RenderWindow::Interact()
{
  // After SkipInteractions(2), two calls bring the counter to 0 and later calls leave it there.
  if (this->SkipCounter > 0)
  {
    this->SkipCounter--;
  }
}

bool RenderWindow::Capture(const char *fileName)
{
  if (!this->CaptureReported)
  {
    ConsoleErr() << "No display: the picture " << (fileName ? fileName : "") << " is not written"
              << std::endl;
    this->CaptureReported = true;
  }
  return false;
}

void RenderWindow::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Window name: " << this->WindowName << "\n";
}
