#pragma once

#include <vtkPolyDataAlgorithm.h>

// The iso-surface of a two-valued volume (the segmented volume: every voxel holds one of two values), drawn by
// marching cubes in parallel slabs of slices.
//
// Input: vtkImageData with one component of signed or unsigned 8-, 16- or 32-bit integers, and the two values it
// holds (SetValues) on either side of Level. Output: the surface at Level with float points, exactly as
// vtkContourFilter draws it at that level (its synchronized templates): the same points in the same order, the
// same triangles in the same order on the same point numbers, bit for bit; no normals, no point or cell data.
// Each point is computed once, on the grid edge it lies on, as the contour filter computes it.
//
// Because each edge can only join the two values, its crossing lies at one of two fractions of the edge, and a
// cell's case is a byte of inside/outside flags: the work is a few passes over the volume's values and a table
// look-up per cell, with no interpolation of gradients or values. Slabs of slices are handed to the threads of
// VTK's SMP backend; every slab writes its points and triangles into slots counted beforehand, so the output
// does not depend on the number of threads.
//
// With GreyValues on, the volume may hold any values (the read volume, for a surface placed on its grey values):
// a node lies inside when its value is above Level, and each crossing is interpolated from the values at the ends
// of its edge as the contour filter interpolates it, so the output is again the contour filter's, bit for bit and
// in its order. The cases and the point numbering are the same passes over inside flags; only the points'
// positions read the values.
//
// When the input holds any other value (two-valued) or a value equal to Level (either way), or a scalar type
// other than the above, the filter hands the input to vtkContourFilter instead (normals and scalars off), which
// draws the same surface.
class vtkTwoValuedSurface : public vtkPolyDataAlgorithm
{
public:
  static vtkTwoValuedSurface *New();
  vtkTypeMacro(vtkTwoValuedSurface, vtkPolyDataAlgorithm);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // The level of the surface (default 128).
  vtkSetMacro(Level, double);
  vtkGetMacro(Level, double);

  // The two values of the volume (either order).
  void SetValues(double first, double second);

  // Whether the volume may hold any values (default off: the two values of SetValues only).
  vtkSetMacro(GreyValues, bool);
  vtkGetMacro(GreyValues, bool);
  vtkBooleanMacro(GreyValues, bool);

  // Whether the last update drew the surface itself (false: it went through vtkContourFilter).
  vtkGetMacro(UsedTwoValuedPath, bool);

protected:
  vtkTwoValuedSurface();
  ~vtkTwoValuedSurface() override = default;
  int FillInputPortInformation(int port, vtkInformation *info) override;
  int RequestData(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;

  double Level = 128.0;
  double Values[2] = {0.0, 0.0};
  bool GreyValues = false;
  bool UsedTwoValuedPath = false;

private:
  vtkTwoValuedSurface(const vtkTwoValuedSurface &) = delete;
  void operator=(const vtkTwoValuedSurface &) = delete;
};
