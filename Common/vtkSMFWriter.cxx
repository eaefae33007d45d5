/*
 * Streams the input polydata to an SMF text file in one pass: name and input are checked first,
 * then the header, the points and the cells are written in that order, and failures to name, open
 * or finish the file are reported through the VTK error code.
 */
#include "vtkSMFWriter.h"

#include <vtkErrorCode.h>
#include <vtkIdList.h>
#include <vtkObjectFactory.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <fstream>

vtkObjectFactoryNewMacro(vtkSMFWriter);

void vtkSMFWriter::WriteData()
{
  vtkPolyData *input = this->GetInput();
  if (!this->FileName)
  {
    vtkErrorMacro(<< "Please specify FileName to write");
    this->SetErrorCode(vtkErrorCode::NoFileNameError);
    return;
  }
  if (!input)
  {
    vtkErrorMacro(<< "No input to write");
    return;
  }
  std::ofstream file(this->FileName, std::ios::trunc);
  if (!file)
  {
    vtkErrorMacro(<< "Couldn't open file: " << this->FileName);
    this->SetErrorCode(vtkErrorCode::CannotOpenFileError);
    return;
  }
  file << "# Generated from vtkSMFWriter\n";
  file << "# " << input->GetNumberOfPoints() << " vertices\n";
  file << "# " << input->GetNumberOfCells() << " faces\n";
  double p[3];
  for (vtkIdType i = 0; i < input->GetNumberOfPoints(); i++)
  {
    input->GetPoint(i, p);
    file << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
  }
  vtkSmartPointer<vtkIdList> ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < input->GetNumberOfCells(); c++)
  {
    input->GetCellPoints(c, ids);
    file << "f ";
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++)
    {
      // Point ids count from 0 in VTK and from 1 in SMF, so a cell on points 0, 1, 2 becomes 1 2
      // 3.
      file << ids->GetId(k) + 1 << " ";
    }
    file << "\n";
  }
  // Closing flushes what is still buffered, so the stream state is tested after it: a full disk
  // may show only here.
  file.close();
  if (!file)
  {
    vtkErrorMacro(<< "Couldn't write file: " << this->FileName);
    this->SetErrorCode(vtkErrorCode::OutOfDiskSpaceError);
  }
}

void vtkSMFWriter::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}
