#ifndef vtkQuadricTools_h
#define vtkQuadricTools_h

#include <vtkObject.h>

class vtkIdList;
class vtkSurface;

// Quadric operations. A quadric is an array of doubles for q(p) = p^T A p + 2 b^T p + c with
// A symmetric, in the order A_xx A_xy A_xz b_x A_yy A_yz b_y A_zz b_z [c]. Elements 0 to 8 are
// always present; element 9 (the constant) is read or written only when withConstant is true.
// All operations but GetPointQuadric are static and keep no state.
class vtkQuadricTools : public vtkObject
{
public:
  static vtkQuadricTools *New();
  vtkTypeMacro(vtkQuadricTools, vtkObject);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // Adds weight x the quadric of the plane through point with the given (unnormalised) normal.
  static void AddPointWithNormalQuadric(
    double *quadric, double *point, double *normal, double weight, bool withConstant);
  // Adds the (unweighted) squared-distance quadric of the plane of the face's first three
  // vertices. A degenerate face adds nothing.
  static void AddTriangleQuadric(double *quadric, vtkSurface *mesh, int face, bool withConstant);
  // The same for the triangle of the three points; false (and nothing added) when it is degenerate.
  static bool AddTriangleQuadric(double *quadric, double *x1, double *x2, double *x3, bool withConstant);
  // The sum of AddTriangleQuadric over the faces around the vertex (the quadric is reset first).
  void GetPointQuadric(vtkSurface *mesh, vtkIdType vertex, double *quadric, bool withConstant);
  static double Evaluate(double *quadric, double *point, bool withConstant);
  // Writes the step that moves point to the quadric's minimum, using at most maxRank singular
  // directions and none whose singular value is at most threshold times the largest. Returns
  // the number of directions dropped (0 to 3); an all-zero quadric gives 3 and no displacement.
  static int ComputeDisplacement(
    double *quadric, double *point, double *displacement, int maxRank, double threshold);
  // ComputeDisplacement, then moves point by the displacement.
  static int ComputeRepresentativePoint(
    double *quadric, double *point, int maxRank, double threshold);

protected:
  vtkQuadricTools();
  ~vtkQuadricTools() override;

  vtkIdList *List;

private:
  vtkQuadricTools(const vtkQuadricTools &) = delete;
  void operator=(const vtkQuadricTools &) = delete;
};

#endif
