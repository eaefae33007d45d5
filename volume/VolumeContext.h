#pragma once

#include <memory>
#include <string>

#include <vtkSmartPointer.h>

class vtkContourFilter;
class vtkImageImport;

// The largest and the smallest voxel value of the read volume, in that order.
struct IntensityRange
{
  int maximum = 0;
  int minimum = 0;
};

// The volume stage's objects of one run. The ITK side (series reader, GDCM IO, the thirteen threshold filters and
// the exporter) is only visible to the volume library's own sources, so nothing else compiles ITK headers.
class VolumeContext
{
public:
  VolumeContext();
  ~VolumeContext();
  VolumeContext(const VolumeContext &) = delete;
  VolumeContext &operator=(const VolumeContext &) = delete;

  struct ItkObjects;
  std::unique_ptr<ItkObjects> itk;

  vtkSmartPointer<vtkImageImport> imageImporter;      // created by the volume stage driver
  vtkSmartPointer<vtkContourFilter> isoSurfaceFilter; // the iso-surface at 128

  // Why the slices' recorded positions could not place the volume (it is then stacked by file name, highest
  // first, and may be a mirror image); empty when they did.
  std::string sliceOrderNote;
};
