#pragma once

// ITK types of the volume stage; included by the volume library's sources only.
#include <array>
#include <vector>

#include <itkGDCMImageIO.h>
#include <itkImage.h>
#include <itkImageSeriesReader.h>
#include <itkImageToImageFilter.h>
#include <itkVTKImageExport.h>

#include "VolumeContext.h"

using VolumeImage = itk::Image<int, 3>;        // the series as read: 32-bit signed voxels
using SeriesReader = itk::ImageSeriesReader<VolumeImage>;
// The two-valued volume is written over the read volume's own buffer (its two values are the read volume's
// maximum and minimum saturated to 16 bits, so they are held exactly), which saves a second volume in memory.
using SegmentedImage = VolumeImage;
using FilterOutputImage = itk::Image<short, 3>;  // the output type of the threshold filter classes
using SegmentationFilter = itk::ImageToImageFilter<VolumeImage, FilterOutputImage>;
using SegmentedImageExport = itk::VTKImageExport<SegmentedImage>;
using VolumeImageExport = itk::VTKImageExport<VolumeImage>;

constexpr int NumberOfSegmentationMethods = 13;

// The rule of the chosen method: voxels with lower <= value <= upper get the inside value, the others the outside
// value.
struct TwoValueRule
{
  int lower = 0;
  int upper = 0;
  short inside = 0;
  short outside = 0;
};

// How many voxels of the read volume hold each value: counts[b] for the values minimum + b * width up to
// minimum + (b + 1) * width - 1 (width 1 for the value ranges of CT scans, one count per value).
struct ValueTable
{
  int minimum = 0;
  long long width = 1;
  std::vector<unsigned long long> counts;
};

// Counts the volume's values (minimum..maximum), in parallel with exact whole-number sums.
ValueTable CountValues(const VolumeImage *volume, int minimum, int maximum);

struct VolumeContext::ItkObjects
{
  itk::GDCMImageIO::Pointer dicomIO;
  SeriesReader::Pointer seriesReader;  // holds the file list and the volume's geometry
  VolumeImage::Pointer volume;         // the read volume; after TwoValuedVolume, the two-valued volume
  bool extremesKnown = false;          // the read volume's extremes (set by ReadDicomSeries)
  int volumeMinimum = 0;
  int volumeMaximum = 0;

  // The filter of each method; the chosen method's filter computed the threshold (through its calculator).
  std::array<SegmentationFilter::Pointer, NumberOfSegmentationMethods> thresholdFilters;
  int threshold = 0;               // the chosen histogram method's threshold (the upper bound of the rule)
  TwoValueRule rule;               // the chosen method's rule, set by SegmentVolume
  ValueTable values;               // the read volume's values, counted by SegmentVolume
  bool twoValuedPending = false;   // the rule is yet to be written over the volume
  SegmentedImageExport::Pointer imageExporter;
  VolumeImageExport::Pointer greyExporter;  // the read volume itself, for the sub-voxel surface (replaces the above)
};

// The two-valued volume of the chosen method. The first call writes it over the read volume (whose values are
// gone afterwards); null when no method has been run. ConnectToVtk calls it unless the surface is placed on the
// grey values, which need the read values and never the two-valued volume.
SegmentedImage *TwoValuedVolume(VolumeContext &context);
