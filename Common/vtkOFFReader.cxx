/*
 * Parses a text mesh token by token into new point and cell arrays, which reach the output only
 * once the stated points and faces have been accepted. Failures go through one lambda that hands
 * out empty arrays and returns 1, so the pipeline sees a completed request with an empty mesh.
 * Changing the file name or the cell-info switch marks the reader modified, which makes the next
 * update read again.
 */
#include "vtkOFFReader.h"

#include <vtkCellArray.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <fstream>
#include <iostream>

#include "ConsoleLog.h"

vtkObjectFactoryNewMacro(vtkOFFReader);

vtkOFFReader::vtkOFFReader()
  : HasFileName(false)
  , NumberOfPoints(0)
  , NumberOfCells(0)
  , InfoOnCells(0)
{
  // With no input ports this is a pipeline source: RequestData runs without upstream data.
  this->SetNumberOfInputPorts(0);
}

void vtkOFFReader::SetFileName(const char *fileName)
{
  // HasFileName tells an unset name from an empty string, as FileName is empty in both cases.
  if (!fileName)
  {
    if (this->HasFileName)
    {
      this->HasFileName = false;
      this->FileName.clear();
      this->Modified();
    }
    return;
  }
  if (this->HasFileName && this->FileName == fileName)
  {
    return;
  }
  this->FileName = fileName;
  this->HasFileName = true;
  this->Modified();
}

int vtkOFFReader::RequestData(
  vtkInformation *, vtkInformationVector **, vtkInformationVector *outputVector)
{
  vtkPolyData *output = vtkPolyData::GetData(outputVector, 0);
  vtkSmartPointer<vtkPoints> points = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkCellArray> polys = vtkSmartPointer<vtkCellArray>::New();
  // Replaces points and polygons together, so nothing of the partly filled arrays gets out.
  auto giveEmptyOutput = [&]() {
    output->SetPoints(vtkSmartPointer<vtkPoints>::New());
    output->SetPolys(vtkSmartPointer<vtkCellArray>::New());
    return 1;
  };

  std::ifstream file(this->FileName, std::ios::in);
  if (!this->HasFileName || !file)
  {
    ConsoleErr() << "The file " << this->FileName << "was not opened" << std::endl;
    return giveEmptyOutput();
  }

  // Header word and counts.
  std::string header;
  // Read as long long so that a count beyond int arrives intact and is refused by the range test
  // below: 3000000000 is extracted and then reported as invalid.
  long long numberOfPoints = -1, numberOfFaces = -1, ignored = 0;
  // Extraction skips line breaks like other white space, so the header word and the counts may
  // share a line. The third number must be present although its value is not used.
  if (!(file >> header >> numberOfPoints >> numberOfFaces >> ignored))
  {
    vtkErrorMacro("The OFF file " << this->FileName << " has no valid header");
    return giveEmptyOutput();
  }
  if (numberOfPoints < 0 || numberOfFaces < 0 || numberOfPoints > VTK_INT_MAX ||
    numberOfFaces > VTK_INT_MAX)
  {
    vtkErrorMacro("The OFF file " << this->FileName << " states invalid counts ("
                                  << numberOfPoints << " points, " << numberOfFaces << " faces)");
    return giveEmptyOutput();
  }
  // The range test above makes these casts lossless. The members are set before the first point is
  // read, so after a later failure they still give the stated counts while the output is empty.
  this->NumberOfPoints = static_cast<int>(numberOfPoints);
  this->NumberOfCells = static_cast<int>(numberOfFaces);

  // Points (single precision). Nothing is reserved from the stated counts, so a lying
  // header cannot make the reader allocate more than the file holds.
  points->SetDataTypeToFloat();
  for (long long i = 0; i < numberOfPoints; i++)
  {
    float x, y, z;
    if (!(file >> x >> y >> z))
    {
      vtkErrorMacro("The OFF file " << this->FileName << " ends after " << i << " of "
                                    << numberOfPoints << " points");
      return giveEmptyOutput();
    }
    // A NaN or an infinity in one point would spread to the bounds and to whatever is computed
    // from the mesh.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
    {
      vtkErrorMacro("The OFF file " << this->FileName << " has a point (" << i
                                    << ") with a coordinate that is not a finite number");
      return giveEmptyOutput();
    }
    points->InsertNextPoint(x, y, z);
  }

  // Faces.
  vtkIdType ids[MaximumFaceSize];
  for (long long f = 0; f < numberOfFaces; f++)
  {
    long long count = 0;
    if (!(file >> count))
    {
      vtkErrorMacro("The OFF file " << this->FileName << " ends after " << f << " of "
                                    << numberOfFaces << " faces");
      return giveEmptyOutput();
    }
    // This test must precede the loop, because count bounds the writes into ids: 200 fills the
    // last slot, ids[199], and 201 is refused. A count of 0 passes and inserts a cell without
    // points.
    if (count < 0 || count > MaximumFaceSize)
    {
      vtkErrorMacro("The OFF file " << this->FileName << " has a face of " << count
                                    << " vertices (at most " << MaximumFaceSize << ")");
      return giveEmptyOutput();
    }
    for (long long k = 0; k < count; k++)
    {
      long long id = -1;
      if (!(file >> id))
      {
        vtkErrorMacro("The OFF file " << this->FileName << " ends inside face " << f);
        return giveEmptyOutput();
      }
      // The stated count equals the number of points inserted, since the point loop returns unless
      // it read them all. With 8 points, ids 0 to 7 pass and 8 is refused.
      if (id < 0 || id >= numberOfPoints)
      {
        vtkErrorMacro("The OFF file " << this->FileName << " has a face with the point id " << id
                                      << ", outside the " << numberOfPoints << " points");
        return giveEmptyOutput();
      }
      ids[k] = static_cast<vtkIdType>(id);
    }
    if (this->InfoOnCells)
    {
      // The four numbers must be consumed: left in the stream, the first would be taken for the
      // next face's vertex count.
      double info;
      for (int k = 0; k < 4; k++)
      {
        if (!(file >> info))
        {
          vtkErrorMacro("The OFF file " << this->FileName << " ends inside face " << f);
          return giveEmptyOutput();
        }
      }
    }
    // The cell array copies the ids, so the same buffer can serve the next face.
    polys->InsertNextCell(static_cast<vtkIdType>(count), ids);
  }

  output->SetPoints(points);
  output->SetPolys(polys);
  return 1;
}

void vtkOFFReader::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "File Name: " << (this->HasFileName ? this->FileName : "(none)") << "\n";
  os << indent << "InfoOnCells: " << this->InfoOnCells << "\n";
}
