#ifndef vtkSMFReader_h
#define vtkSMFReader_h

#include <vtkPolyDataAlgorithm.h>

#include <string>

// Reads an SMF text mesh line by line: "v x y z" points, "f a b c" triangles (1-based ids,
// further ids ignored), "r u v" texture coordinates, "n x y z" unit normals and "c r g b"
// colours (range-checked, then dropped); "bind c|r|n vertex|face" lines choose per-vertex or
// per-face binding. A line that fails its check, or a face on a point that does not exist,
// ends the reading with "Error in reading file" and an empty output.
class vtkSMFReader : public vtkPolyDataAlgorithm
{
public:
  static vtkSMFReader *New();
  vtkTypeMacro(vtkSMFReader, vtkPolyDataAlgorithm);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // Keeps its own copy; marks the reader modified only when the name changes.
  void SetFileName(const char *fileName);
  const char *GetFileName() { return this->HasFileName ? this->FileName.c_str() : nullptr; }

protected:
  vtkSMFReader();
  ~vtkSMFReader() override = default;

  int RequestData(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;

  std::string FileName;
  bool HasFileName;

private:
  vtkSMFReader(const vtkSMFReader &) = delete;
  void operator=(const vtkSMFReader &) = delete;
};

#endif
