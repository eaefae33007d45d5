/*
 * Parses a line-based mesh, choosing by the first character of each line, and builds triangles
 * with optional texture coordinates and normals. Face ids are collected first and checked after
 * the last line, so a face may precede its points. A missing name or an unopened file returns 0,
 * whereas a bad line or id gives an empty output and returns 1. Attributes go to points or cells
 * by the last binding read, and only if their number fits.
 */
#include "vtkSMFReader.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

vtkObjectFactoryNewMacro(vtkSMFReader);

namespace
{
bool StartsWith(const std::string &line, const char *prefix)
{
  // compare limits the length to what the line holds, so a line shorter than the prefix is simply
  // unequal.
  return line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool InUnitRange(float value)
{
  // Both comparisons are false for a NaN, so it counts as out of range.
  return value >= 0.0f && value <= 1.0f;
}
}

vtkSMFReader::vtkSMFReader()
  : HasFileName(false)
{
  this->SetNumberOfInputPorts(0);
}

void vtkSMFReader::SetFileName(const char *fileName)
{
  // A null name unsets the file; RequestData then reports an error without opening anything.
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

int vtkSMFReader::RequestData(
  vtkInformation *, vtkInformationVector **, vtkInformationVector *outputVector)
{
  vtkPolyData *output = vtkPolyData::GetData(outputVector, 0);
  if (!this->HasFileName)
  {
    vtkErrorMacro(<< "A FileName must be specified.");
    return 0;
  }
  std::ifstream file(this->FileName);
  if (!file)
  {
    vtkErrorMacro(<< "File " << this->FileName << " not found");
    return 0;
  }

  vtkSmartPointer<vtkPoints> points = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkCellArray> triangles = vtkSmartPointer<vtkCellArray>::New();
  vtkSmartPointer<vtkFloatArray> textures = vtkSmartPointer<vtkFloatArray>::New();
  textures->SetNumberOfComponents(2);
  textures->SetName("TCoords");
  vtkSmartPointer<vtkFloatArray> normals = vtkSmartPointer<vtkFloatArray>::New();
  normals->SetNumberOfComponents(3);
  normals->SetName("Normals");
  // The bind lines share this one flag, so the last of them decides for texture coordinates and
  // normals together. Without a bind line, attributes go to the cells.
  bool perVertex = false;
  // Ids as written in the file, counted from 1, three per face. They are narrowed to vtkIdType
  // only after the range check.
  std::vector<long long> faceIds;

  std::string line;
  bool failed = false;
  while (!failed && std::getline(file, line))
  {
    // The prefixes end in a space, so a bind line with nothing after the last word does not match;
    // it reaches the switch and is ignored there.
    if (StartsWith(line, "bind c vertex ") || StartsWith(line, "bind r vertex ") ||
      StartsWith(line, "bind n vertex "))
    {
      perVertex = true;
      continue;
    }
    if (StartsWith(line, "bind c face ") || StartsWith(line, "bind r face ") ||
      StartsWith(line, "bind n face "))
    {
      perVertex = false;
      continue;
    }
    if (line.empty())
    {
      continue;
    }
    const char *text = line.c_str();
    // Only the first character selects the case, so a line beginning with "vertex" is parsed as a
    // point and fails the read. Characters without a case, such as '#', are skipped.
    switch (line[0])
    {
      case 'v':
      {
        float x, y, z;
        // sscanf takes "nan", "inf" and out-of-range numbers: a point must be finite.
        failed = sscanf(text, "v %f %f %f", &x, &y, &z) != 3 || !std::isfinite(x) || !std::isfinite(y) ||
          !std::isfinite(z);
        if (!failed)
        {
          points->InsertNextPoint(x, y, z);
        }
        break;
      }
      case 'f':
      {
        long long a, b, c;
        // Numbers after the third are not read: "f 1 2 3 4" yields the triangle 1 2 3.
        failed = sscanf(text, "f %lld %lld %lld", &a, &b, &c) != 3;
        if (!failed)
        {
          faceIds.push_back(a);
          faceIds.push_back(b);
          faceIds.push_back(c);
        }
        break;
      }
      case 'r':
      {
        float u, v;
        // Starts after the letter; %f itself skips the white space in front of a number.
        failed = sscanf(text + 1, "%f %f", &u, &v) != 2 || !InUnitRange(u) || !InUnitRange(v);
        if (!failed)
        {
          const float tuple[2] = { u, v };
          textures->InsertNextTypedTuple(tuple);
        }
        break;
      }
      case 'n':
      {
        float x, y, z;
        failed = sscanf(text, "n %f %f %f", &x, &y, &z) != 3;
        if (!failed)
        {
          float length2 = x * x + y * y + z * z;
          failed = length2 != 1.0f;
        }
        if (!failed)
        {
          const float tuple[3] = { x, y, z };
          normals->InsertNextTypedTuple(tuple);
        }
        break;
      }
      case 'c':
      {
        // These values are checked but not stored; one outside 0 to 1 still fails the whole read.
        float r, g, b;
        failed = sscanf(text, "c %f %f %f", &r, &g, &b) != 3 || !InUnitRange(r) ||
          !InUnitRange(g) || !InUnitRange(b);
        break;
      }
      default:
        break;
    }
  }

  // Faces may only use points that exist.
  const long long numberOfPoints = points->GetNumberOfPoints();
  // The number of points is final only now. With 4 points, ids 1 to 4 pass, and 0 or 5 fails the
  // read.
  for (size_t i = 0; !failed && i < faceIds.size(); i++)
  {
    failed = faceIds[i] < 1 || faceIds[i] > numberOfPoints;
  }
  if (failed)
  {
    vtkErrorMacro(<< "Error in reading file");
    // Reading stops at the first bad line, so the arrays may be partly filled; none of them has
    // been attached to the output yet.
    output->Initialize();
    return 1;
  }

  // The ids of a face are pushed together, so the size is a multiple of three and i + 2 stays in
  // range. VTK counts from 0: face 1 2 3 becomes 0 1 2.
  for (size_t i = 0; i < faceIds.size(); i += 3)
  {
    const vtkIdType ids[3] = { static_cast<vtkIdType>(faceIds[i] - 1),
      static_cast<vtkIdType>(faceIds[i + 1] - 1), static_cast<vtkIdType>(faceIds[i + 2] - 1) };
    triangles->InsertNextCell(3, ids);
  }
  output->SetPoints(points);
  output->SetPolys(triangles);
  vtkIdType numberOfTriangles = triangles->GetNumberOfCells();
  if (perVertex)
  {
    // Point data needs one tuple per point, so an array of another length is left out without an
    // error. The test for a positive count keeps empty arrays from being attached to an empty
    // mesh.
    if (textures->GetNumberOfTuples() == numberOfPoints && numberOfPoints > 0)
    {
      output->GetPointData()->SetTCoords(textures);
    }
    if (normals->GetNumberOfTuples() == numberOfPoints && numberOfPoints > 0)
    {
      output->GetPointData()->SetNormals(normals);
    }
  }
  else
  {
    // The same rule with one tuple per triangle; triangles are the only cells here, so tuple i
    // belongs to the i-th face line.
    if (textures->GetNumberOfTuples() == numberOfTriangles && numberOfTriangles > 0)
    {
      output->GetCellData()->SetTCoords(textures);
    }
    if (normals->GetNumberOfTuples() == numberOfTriangles && numberOfTriangles > 0)
    {
      output->GetCellData()->SetNormals(normals);
    }
  }
  // Gives back the spare capacity left by the arrays that grew during insertion.
  output->Squeeze();
  return 1;
}

void vtkSMFReader::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "File Name: " << (this->HasFileName ? this->FileName : "(none)") << "\n";
}
