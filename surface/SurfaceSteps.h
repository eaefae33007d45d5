#pragma once

#include <string>

#include "StepResult.h"

class SurfaceContext;

// The preparation of the cropped surface, run by the surface stage after the key "c". Each step prints its
// progress on the console and leaves its filters in the context.

// Keeps the cells of workingSurface with at least one point inside the loop (points of a closed polygon, the
// first not repeated at the end); cells crossing the loop stay whole. workingSurface becomes the cropped
// surface. With a view transform (a camera's projection), a point is inside when it lies inside the loop as
// both are seen through that transform, that is on the screen; without one, inside the loop's prism along its
// normal.
class vtkPoints;
class vtkHomogeneousTransform;
void CropToLoop(SurfaceContext &context, vtkPoints *loop, vtkHomogeneousTransform *view = nullptr);

// Keeps the connected region of the cropped surface with the most cells.
void KeepLargestRegion(SurfaceContext &context);

// Triangulates the largest region (Modeling) or the cropped surface (Guide) and decimates it by the target
// reduction, preserving volume, with quadric-error edge collapses (vtkQuadricEdgeCollapse): the result stays
// closed where the input is, manifold and consistently wound, and a surface of millions of triangles takes
// seconds.
void DecimateSurface(SurfaceContext &context, float targetReduction);

// Computes point and cell normals of the decimated surface and writes it as binary STL, every part facing
// outward (OrientPartsOutward).
// Fails, with the cause, when the file could not be written whole (nothing is then left under path).
StepResult ComputeNormalsAndWrite(SurfaceContext &context, const std::string &path);
