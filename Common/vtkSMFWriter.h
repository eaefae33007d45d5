#ifndef vtkSMFWriter_h
#define vtkSMFWriter_h

#include <vtkPolyDataWriter.h>

// Writes the input polydata as an SMF text file: a three-line comment header, "v x y z" per
// point and "f " followed by each 1-based id and a space per cell (cells of any size).
class vtkSMFWriter : public vtkPolyDataWriter
{
public:
  static vtkSMFWriter *New();
  vtkTypeMacro(vtkSMFWriter, vtkPolyDataWriter);
  void PrintSelf(ostream &os, vtkIndent indent) override;

protected:
  vtkSMFWriter() = default;
  ~vtkSMFWriter() override = default;

  void WriteData() override;

private:
  vtkSMFWriter(const vtkSMFWriter &) = delete;
  void operator=(const vtkSMFWriter &) = delete;
};

#endif
