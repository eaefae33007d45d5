#pragma once

class VolumeContext;
class vtkPolyData;

// The iso-surface of the grey values has the material on its high side, the one of the segmented volume on its
// low side, so the contour filter winds the triangles (and points the normals) the other way round. Reverses
// both in place where the grey volume's material side is the high one, so that every later step sees the same
// facing as on the segmented surface.
void FaceLikeSegmentedSurface(const VolumeContext &context, vtkPolyData *surface);
