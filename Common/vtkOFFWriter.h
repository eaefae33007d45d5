#ifndef vtkOFFWriter_h
#define vtkOFFWriter_h

#include <vtkPolyDataWriter.h>

// Writes the input polydata as an OFF text file: "OFF", the numbers of points, faces and
// edges, one "%f %f %f" line per point and one line per face (vertex count and 0-based ids,
// each followed by a space).
class vtkOFFWriter : public vtkPolyDataWriter
{
public:
  static vtkOFFWriter *New();
  vtkTypeMacro(vtkOFFWriter, vtkPolyDataWriter);
  void PrintSelf(ostream &os, vtkIndent indent) override;

protected:
  vtkOFFWriter() = default;
  ~vtkOFFWriter() override = default;

  void WriteData() override;

private:
  vtkOFFWriter(const vtkOFFWriter &) = delete;
  void operator=(const vtkOFFWriter &) = delete;
};

#endif
