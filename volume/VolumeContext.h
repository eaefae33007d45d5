#pragma once

#include <memory>
#include <string>

#include <vtkSmartPointer.h>

class vtkPolyDataAlgorithm;
class vtkImageImport;

// The largest and the smallest voxel value of the read volume, in that order.
struct IntensityRange
{
  int maximum = 0;
  int minimum = 0;
};

// The two classes the threshold method separates, measured on the read volume's own values, and the level
// halfway between their means. Only filled in for the sub-voxel surface.
struct GreyClasses
{
  double materialMean = 0.0;    // the voxels segmented below 128 (the method's outside value: the material)
  double backgroundMean = 0.0;  // the voxels segmented above 128 (the inside value: the air around it)
  long long materialVoxels = 0;
  long long backgroundVoxels = 0;
  double level = 0.0;           // (materialMean + backgroundMean) / 2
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
  // The iso-surface at isoLevel: a vtkTwoValuedSurface on the segmented volume, a vtkContourFilter on the grey
  // values.
  vtkSmartPointer<vtkPolyDataAlgorithm> isoSurfaceFilter;

  // Where the iso-surface is drawn: at 128 on the segmented volume, or, once PlaceSurfaceOnGreyValues has run, at
  // the grey level halfway between the two classes' mean values on the read volume itself.
  double isoLevel = 128.0;
  GreyClasses greyClasses;

  // Why the slices' recorded positions could not place the volume (it is then stacked by file name, the lowest
  // number at the bottom, and stands upside down and mirrored if the scanner numbered from the top); empty when
  // they did.
  std::string sliceOrderNote;
};
