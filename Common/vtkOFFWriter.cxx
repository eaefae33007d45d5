/*
 * Streams the input as text: a count line, the points in id order, then the cells, whose ids
 * therefore refer to the order of the point lines. Polydata keeps no edge count, so that number
 * comes from a temporary surface built before anything is written. Problems with the file name or
 * the file set an error code as well as reporting an error.
 */
#include "vtkOFFWriter.h"

#include "vtkSurface.h"

#include <vtkCellArray.h>
#include <vtkErrorCode.h>
#include <vtkIdList.h>
#include <vtkObjectFactory.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cstdio>

vtkObjectFactoryNewMacro(vtkOFFWriter);

void vtkOFFWriter::WriteData()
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
  FILE *file = fopen(this->FileName, "w");
  if (!file)
  {
    vtkErrorMacro(<< "Couldn't open file: " << this->FileName);
    this->SetErrorCode(vtkErrorCode::CannotOpenFileError);
    return;
  }

  // A temporary surface counts the edges; orientation stays off so the input is not reordered.
  vtkSmartPointer<vtkSurface> surface = vtkSmartPointer<vtkSurface>::New();
  surface->SetOrientationOff();
  vtkSmartPointer<vtkPolyData> copy = vtkSmartPointer<vtkPolyData>::New();
  // ShallowCopy shares the arrays but gives the surface a polydata object other than the input
  // itself.
  copy->ShallowCopy(input);
  surface->CreateFromPolyData(copy);

  fprintf(file, "OFF\n%lld %lld %d\n", static_cast<long long>(input->GetNumberOfPoints()),
    static_cast<long long>(input->GetNumberOfCells()), surface->GetNumberOfEdges());
  double p[3];
  for (vtkIdType i = 0; i < input->GetNumberOfPoints(); i++)
  {
    input->GetPoint(i, p);
    // %f keeps six decimals, so 0.12345678 is written as 0.123457.
    fprintf(file, "%f %f %f\n", p[0], p[1], p[2]);
  }
  vtkSmartPointer<vtkIdList> ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < input->GetNumberOfCells(); c++)
  {
    input->GetCellPoints(c, ids);
    fprintf(file, "%lld ", static_cast<long long>(ids->GetNumberOfIds()));
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++)
    {
      fprintf(file, "%lld ", static_cast<long long>(ids->GetId(k)));
    }
    fprintf(file, "\n");
  }
  // Output is buffered, so a full disk may show only when fclose flushes the rest; its result has
  // to be tested.
  if (fclose(file) != 0)
  {
    vtkErrorMacro(<< "Couldn't write file: " << this->FileName);
    this->SetErrorCode(vtkErrorCode::OutOfDiskSpaceError);
  }
}

void vtkOFFWriter::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}
