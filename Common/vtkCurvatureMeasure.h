#ifndef vtkCurvatureMeasure_h
#define vtkCurvatureMeasure_h

#include <vtkObject.h>

class vtkDataArrayCollection;
class vtkSurface;

// Curvature indicator of a mesh, one value per vertex (ElementsType 1) or per face (0).
// One estimator is provided, whatever the ComputationMethod: the absolute angle deficit of a
// vertex divided by its area (|2 pi - sum of corner angles|, or |pi - sum| on the boundary),
// which grows with the Gaussian curvature; a face takes the mean of its three vertices.
// Principal directions are not computed.
class vtkCurvatureMeasure : public vtkObject
{
public:
  static vtkCurvatureMeasure *New();
  vtkTypeMacro(vtkCurvatureMeasure, vtkObject);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  void SetInputData(vtkSurface *mesh) { this->Input = mesh; }
  vtkSetMacro(ComputationMethod, int);
  vtkSetMacro(ElementsType, int);
  vtkSetMacro(ComputePrincipalDirections, int);
  // A collection whose first array holds the indicator (owned by this object).
  vtkDataArrayCollection *GetCurvatureIndicator();

protected:
  vtkCurvatureMeasure();
  ~vtkCurvatureMeasure() override;

  vtkSurface *Input;
  int ComputationMethod;
  int ElementsType;
  int ComputePrincipalDirections;
  vtkDataArrayCollection *Indicator;

private:
  vtkCurvatureMeasure(const vtkCurvatureMeasure &) = delete;
  void operator=(const vtkCurvatureMeasure &) = delete;
};

#endif
