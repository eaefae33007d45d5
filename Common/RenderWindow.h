#ifndef RenderWindow_h
#define RenderWindow_h

#include <vtkObject.h>

#include <string>

class vtkPolyData;
class vtkScalarsToColors;

// The remeshing library's display window, in its headless form: it keeps what the display
// hooks give it (the mesh, the window name, the shared camera's window, the colouring) but
// opens no window and renders nothing. The remesh step never enables display; a program that
// wants to look at a clustering renders the surface with VTK itself. Interact honours the skip
// counter and returns at once; Capture writes no picture and says so once on standard error.
class RenderWindow : public vtkObject
{
public:
  static RenderWindow *New();
  vtkTypeMacro(RenderWindow, vtkObject);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  void SetInput(vtkPolyData *mesh);
  vtkPolyData *GetInput() { return this->Input; }
  // Shares the camera of another window.
  void AttachToRenderWindow(RenderWindow *window) { this->Anchor = window; }
  RenderWindow *GetAttachedWindow() { return this->Anchor; }
  // Colours the mesh by its active scalars with n random colours.
  void DisplayRandomColors(int n) { this->NumberOfColors = n; }
  void DisplayInputEdges() { this->ShowEdges = true; }
  void SetLookupTable(vtkScalarsToColors *table) { this->LookupTable = table; }
  void Render() { this->NumberOfRenders++; }
  void SetWindowName(const char *name) { this->WindowName = name ? name : ""; }
  const char *GetWindowName() { return this->WindowName.c_str(); }
  // The interaction loop is skipped while the skip counter is positive (it is then decreased).
  void Interact();
  void SkipInteractions(int count) { this->SkipCounter = count; }
  // Writes no picture in this headless form; returns false.
  bool Capture(const char *fileName);

  int GetNumberOfRenders() { return this->NumberOfRenders; }
  int GetNumberOfColors() { return this->NumberOfColors; }

protected:
  RenderWindow();
  ~RenderWindow() override;

  vtkPolyData *Input;
  RenderWindow *Anchor;
  vtkScalarsToColors *LookupTable;
  std::string WindowName;
  int NumberOfColors;
  int NumberOfRenders;
  int SkipCounter;
  bool ShowEdges;
  bool CaptureReported;

private:
  RenderWindow(const RenderWindow &) = delete;
  void operator=(const RenderWindow &) = delete;
};

#endif
