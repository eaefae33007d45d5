#pragma once

// The plain ITK and VTK chain that the volume stage replaces, as the reference of the stage's tests: the series
// reader, the methods' own threshold filters (25 bins, the extremes saturated to 16 bits as the two values) and the
// contour filter at 128.

#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "VolumeItk.h"

class vtkPolyData;

// The series reader over the files, in the order given.
VolumeImage::Pointer ReferenceVolume(const std::vector<std::string> &files);

// Method `index` (0..12) as the plain filter chain runs it; *threshold is the filter's threshold. Null when the
// filter throws.
FilterOutputImage::Pointer ReferenceSegmentation(VolumeImage *volume, int index, int *threshold);

// The two-valued volume copied into VTK and contoured at 128 by the contour filter.
vtkSmartPointer<vtkPolyData> ReferenceSurface(const FilterOutputImage *segmented);
