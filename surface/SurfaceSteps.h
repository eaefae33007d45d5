#pragma once

#include <string>

class SurfaceContext;

// The preparation of the cropped surface, run by the surface stage after the key "c". Each step prints its
// progress on the console and leaves its filters in the context.

// Keeps the cells of workingSurface with at least one point inside the contour's loop (projected along the
// loop's normal); cells crossing the loop stay whole. workingSurface becomes the cropped surface.
void CropToContour(SurfaceContext &context);

// The same with a given loop (points of a closed polygon, the first not repeated at the end).
class vtkPoints;
void CropToLoop(SurfaceContext &context, vtkPoints *loop);

// Keeps the connected region of the cropped surface with the most cells.
void KeepLargestRegion(SurfaceContext &context);

// Triangulates the largest region (Modeling) or the cropped surface (Guide) and decimates it by the target
// reduction, preserving volume.
void DecimateSurface(SurfaceContext &context, float targetReduction);

// Computes point and cell normals of the decimated surface and writes it as binary STL, every part facing
// outward (OrientPartsOutward).
// Returns false when the file could not be written.
bool ComputeNormalsAndWrite(SurfaceContext &context, const std::string &path);
