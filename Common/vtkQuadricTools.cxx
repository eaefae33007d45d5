/*
 * Builds plane quadrics, sums them over triangles or around a vertex, and finds the point that
 * minimises such a sum. The minimum comes from a singular value decomposition, since faces lying
 * in one plane or meeting along one straight edge leave the matrix singular and a plain inverse
 * would not exist. The Add methods accumulate, so the caller must clear the array first;
 * GetPointQuadric clears its own.
 */
#include "vtkQuadricTools.h"

#include "vtkSurface.h"

#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkObjectFactory.h>
#include <vtkTriangle.h>

#include <algorithm>
#include <cmath>

vtkStandardNewMacro(vtkQuadricTools);

vtkQuadricTools::vtkQuadricTools()
  : List(vtkIdList::New())
{
}

vtkQuadricTools::~vtkQuadricTools()
{
  this->List->Delete();
}

void vtkQuadricTools::AddPointWithNormalQuadric(
  double *quadric, double *point, double *normal, double weight, bool withConstant)
{
  // This is n.p, the negative of the plane equation's constant, which is why the linear terms are
  // subtracted. For the plane z = 2 with normal (0, 0, 1) and weight 1, d is 2: element 7 gains 1,
  // element 8 loses 2 and element 9 gains 4, giving z^2 - 4z + 4 = (z - 2)^2.
  const double d = vtkMath::Dot(normal, point);
  quadric[0] += weight * normal[0] * normal[0];
  quadric[1] += weight * normal[0] * normal[1];
  quadric[2] += weight * normal[0] * normal[2];
  quadric[3] -= weight * d * normal[0];
  quadric[4] += weight * normal[1] * normal[1];
  quadric[5] += weight * normal[1] * normal[2];
  quadric[6] -= weight * d * normal[1];
  quadric[7] += weight * normal[2] * normal[2];
  quadric[8] -= weight * d * normal[2];
  if (withConstant)
  {
    quadric[9] += weight * d * d;
  }
}

void vtkQuadricTools::AddTriangleQuadric(
  double *quadric, vtkSurface *mesh, int face, bool withConstant)
{
  vtkIdType a, b, c;
  mesh->GetFaceVertices(face, a, b, c);
  double x1[3], x2[3], x3[3];
  mesh->GetPoint(a, x1);
  mesh->GetPoint(b, x2);
  mesh->GetPoint(c, x3);
  AddTriangleQuadric(quadric, x1, x2, x3, withConstant);
}

bool vtkQuadricTools::AddTriangleQuadric(double *quadric, double *x1, double *x2, double *x3, bool withConstant)
{
  double normal[3];
  vtkTriangle::ComputeNormalDirection(x1, x2, x3, normal);
  double length = vtkMath::Norm(normal);
  // Written as a negation so that a NaN length is refused along with 0.
  if (!(length > 0))
  {
    return false;
  }
  for (int k = 0; k < 3; k++)
  {
    normal[k] /= length;
  }
  // (n.p + d)^2 with d = -n.x1: A = n n^T, b = d n, c = d^2.
  AddPointWithNormalQuadric(quadric, x1, normal, 1.0, withConstant);
  return true;
}

void vtkQuadricTools::GetPointQuadric(
  vtkSurface *mesh, vtkIdType vertex, double *quadric, bool withConstant)
{
  std::fill(quadric, quadric + (withConstant ? 10 : 9), 0.0);
  // List is a scratch buffer of the object, so one instance must not run this in two threads at
  // once.
  mesh->GetVertexNeighbourFaces(vertex, this->List);
  for (vtkIdType i = 0; i < this->List->GetNumberOfIds(); i++)
  {
    AddTriangleQuadric(quadric, mesh, static_cast<int>(this->List->GetId(i)), withConstant);
  }
}

double vtkQuadricTools::Evaluate(double *q, double *p, bool withConstant)
{
  // The array stores each off-diagonal element once, hence the factor 2. Without the constant the
  // result is short by c and can be negative.
  double value = q[0] * p[0] * p[0] + q[4] * p[1] * p[1] + q[7] * p[2] * p[2] +
    2 * (q[1] * p[0] * p[1] + q[2] * p[0] * p[2] + q[5] * p[1] * p[2]) +
    2 * (q[3] * p[0] + q[6] * p[1] + q[8] * p[2]);
  if (withConstant)
  {
    value += q[9];
  }
  return value;
}

int vtkQuadricTools::ComputeDisplacement(
  double *q, double *point, double *displacement, int maxRank, double threshold)
{
  // A = U diag(s) V^T.
  const double A[3][3] = { { q[0], q[1], q[2] }, { q[1], q[4], q[5] }, { q[2], q[5], q[7] } };
  const double b[3] = { q[3], q[6], q[8] };
  double U[3][3], s[3], VT[3][3];
  vtkMath::SingularValueDecomposition3x3(A, U, s, VT);

  // Directions by decreasing |s|, lower index first among equals.
  int order[3] = { 0, 1, 2 };
  // Compared by magnitude, because the decomposition can return negative singular values.
  std::stable_sort(order, order + 3,
    [&](int i, int j) { return std::fabs(s[i]) > std::fabs(s[j]); });
  const double largest = std::fabs(s[order[0]]);
  int dropped = 0;
  bool kept[3] = { false, false, false };
  for (int k = 0; k < 3; k++)
  {
    int i = order[k];
    // The test on largest comes first to avoid 0 / 0. With singular values 5, 2 and 0.004 the
    // ratios are 1, 0.4 and 0.0008, so threshold 0.001 and maxRank 3 keep two directions and
    // return 1; maxRank 1 would return 2.
    if (largest > 0 && std::fabs(s[i]) / largest > threshold && k + 1 <= maxRank)
    {
      kept[i] = true;
    }
    else
    {
      dropped++;
    }
  }

  // Displacement = A+ (-b - A p).
  double r[3];
  // r is minus half the gradient at point, and zero at a minimum. Solving for a step and not for a
  // position leaves the point where it was along dropped directions, instead of pulling it towards
  // the origin.
  for (int k = 0; k < 3; k++)
  {
    r[k] = -b[k] - (A[k][0] * point[0] + A[k][1] * point[1] + A[k][2] * point[2]);
  }
  displacement[0] = displacement[1] = displacement[2] = 0;
  for (int i = 0; i < 3; i++)
  {
    if (!kept[i])
    {
      continue;
    }
    // (1/s_i) v_i (u_i . r), u_i and v_i the i-th columns of U and V.
    double ur = U[0][i] * r[0] + U[1][i] * r[1] + U[2][i] * r[2];
    for (int k = 0; k < 3; k++)
    {
      // Row i of VT is column i of V. With a threshold of at least 0, a kept direction has a
      // nonzero s[i].
      displacement[k] += VT[i][k] * ur / s[i];
    }
  }
  return dropped;
}

// The incoming point matters as well as the quadric: along dropped directions the result keeps the
// position it started from.
int vtkQuadricTools::ComputeRepresentativePoint(
  double *quadric, double *point, int maxRank, double threshold)
{
  double displacement[3];
  int dropped = ComputeDisplacement(quadric, point, displacement, maxRank, threshold);
  for (int k = 0; k < 3; k++)
  {
    point[k] += displacement[k];
  }
  return dropped;
}

void vtkQuadricTools::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}
