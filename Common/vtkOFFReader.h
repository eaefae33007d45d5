#ifndef vtkOFFReader_h
#define vtkOFFReader_h

#include <vtkPolyDataAlgorithm.h>

#include <string>

// Reads an OFF text mesh: a header word (whatever it says), the numbers of points and faces
// and an ignored third number, then the points and the faces (a count of at most 200 and
// 0-based point ids; with InfoOnCells on, four more numbers per face are skipped).
// The file is not trusted: a negative count, a face of more than 200 vertices, a point id
// outside the points read or a truncated file give an error and an empty output.
class vtkOFFReader : public vtkPolyDataAlgorithm
{
public:
  static vtkOFFReader *New();
  vtkTypeMacro(vtkOFFReader, vtkPolyDataAlgorithm);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // Keeps its own copy; marks the reader modified only when the name changes.
  void SetFileName(const char *fileName);
  const char *GetFileName() { return this->HasFileName ? this->FileName.c_str() : nullptr; }

  void SetInfoOnCellsOn() { this->SetInfoOnCells(1); }
  void SetInfoOnCellsOff() { this->SetInfoOnCells(0); }
  vtkSetMacro(InfoOnCells, int);
  vtkGetMacro(InfoOnCells, int);

  int GetNumberOfPoints() { return this->NumberOfPoints; }
  int GetNumberOfCells() { return this->NumberOfCells; }

  static const int MaximumFaceSize = 200;

protected:
  vtkOFFReader();
  ~vtkOFFReader() override = default;

  int RequestData(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;

  std::string FileName;
  bool HasFileName;
  int NumberOfPoints;
  int NumberOfCells;
  int InfoOnCells;

private:
  vtkOFFReader(const vtkOFFReader &) = delete;
  void operator=(const vtkOFFReader &) = delete;
};

#endif
