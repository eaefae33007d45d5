/*
 * Sums corner angles and area shares per vertex over the active faces of a surface, turns them
 * into angle deficit over area, and returns the values in a collection, either per vertex or
 * averaged per face. Nothing is cached: each call recomputes from the input, which is held as a
 * plain pointer and must still exist at that time.
 */
#include "vtkCurvatureMeasure.h"

#include "vtkSurface.h"

#include <vtkDataArrayCollection.h>
#include <vtkDoubleArray.h>
#include <vtkMath.h>
#include <vtkObjectFactory.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <vector>

vtkObjectFactoryNewMacro(vtkCurvatureMeasure);

vtkCurvatureMeasure::vtkCurvatureMeasure()
  : Input(nullptr)
  , ComputationMethod(1)
  , ElementsType(1)
  , ComputePrincipalDirections(0)
  , Indicator(vtkDataArrayCollection::New())
{
}

vtkCurvatureMeasure::~vtkCurvatureMeasure()
{
  this->Indicator->Delete();
}

vtkDataArrayCollection *vtkCurvatureMeasure::GetCurvatureIndicator()
{
  // The same collection is handed out by each call, so the previous result is dropped here; a
  // caller that wants to keep that array needs its own reference. Without an input the collection
  // stays empty.
  this->Indicator->RemoveAllItems();
  if (!this->Input)
  {
    return this->Indicator;
  }
  vtkSurface *mesh = this->Input;
  const vtkIdType numberOfPoints = mesh->GetNumberOfPoints();
  std::vector<double> angleSum(numberOfPoints, 0.0);
  std::vector<double> area(numberOfPoints, 0.0);
  for (vtkIdType f = 0; f < mesh->GetNumberOfCells(); f++)
  {
    if (!mesh->IsFaceActive(f))
    {
      continue;
    }
    vtkIdType ids[3];
    mesh->GetFaceVertices(f, ids[0], ids[1], ids[2]);
    double p[3][3];
    for (int i = 0; i < 3; i++)
    {
      mesh->GetPoint(ids[i], p[i]);
    }
    double faceArea = mesh->GetFaceArea(f);
    for (int i = 0; i < 3; i++)
    {
      double u[3], w[3];
      vtkMath::Subtract(p[(i + 1) % 3], p[i], u);
      vtkMath::Subtract(p[(i + 2) % 3], p[i], w);
      angleSum[ids[i]] += vtkMath::AngleBetweenVectors(u, w);
      // Giving each corner a third makes the vertex areas add up to the area of the active faces.
      area[ids[i]] += faceArea / 3.0;
    }
  }
  std::vector<double> vertexValue(numberOfPoints, 0.0);
  for (vtkIdType v = 0; v < numberOfPoints; v++)
  {
    double full = mesh->GetNumberOfBoundaries(v) > 0 ? vtkMath::Pi() : 2 * vtkMath::Pi();
    // In a regular tetrahedron with face area A, three corners of pi / 3 sum to pi and the area is
    // 3 * A / 3, so the value is pi / A. A vertex with no active face has area 0 and gets 0, which
    // avoids the division.
    vertexValue[v] = area[v] > 0 ? std::fabs(full - angleSum[v]) / area[v] : 0.0;
  }
  vtkSmartPointer<vtkDoubleArray> indicator = vtkSmartPointer<vtkDoubleArray>::New();
  if (this->ElementsType)
  {
    indicator->SetNumberOfValues(numberOfPoints);
    for (vtkIdType v = 0; v < numberOfPoints; v++)
    {
      indicator->SetValue(v, vertexValue[v]);
    }
  }
  else
  {
    indicator->SetNumberOfValues(mesh->GetNumberOfCells());
    for (vtkIdType f = 0; f < mesh->GetNumberOfCells(); f++)
    {
      vtkIdType a, b, c;
      mesh->GetFaceVertices(f, a, b, c);
      indicator->SetValue(f, (vertexValue[a] + vertexValue[b] + vertexValue[c]) / 3.0);
    }
  }
  // The collection takes its own reference, which keeps the array alive once the smart pointer is
  // gone.
  this->Indicator->AddItem(indicator);
  return this->Indicator;
}

void vtkCurvatureMeasure::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "ElementsType: " << this->ElementsType << "\n";
}
