#pragma once

// ITK types of the volume stage; included by the volume library's sources only.
#include <array>

#include <itkGDCMImageIO.h>
#include <itkImage.h>
#include <itkImageSeriesReader.h>
#include <itkImageToImageFilter.h>
#include <itkVTKImageExport.h>

#include "VolumeContext.h"

using VolumeImage = itk::Image<int, 3>;        // the series as read: 32-bit signed voxels
using SegmentedImage = itk::Image<short, 3>;   // the two-valued volume: 16-bit signed voxels
using SeriesReader = itk::ImageSeriesReader<VolumeImage>;
using SegmentationFilter = itk::ImageToImageFilter<VolumeImage, SegmentedImage>;
using SegmentedImageExport = itk::VTKImageExport<SegmentedImage>;
using VolumeImageExport = itk::VTKImageExport<VolumeImage>;

constexpr int NumberOfSegmentationMethods = 13;

struct VolumeContext::ItkObjects
{
  itk::GDCMImageIO::Pointer dicomIO;
  SeriesReader::Pointer seriesReader;
  std::array<SegmentationFilter::Pointer, NumberOfSegmentationMethods> thresholdFilters;
  SegmentedImageExport::Pointer imageExporter;
  VolumeImageExport::Pointer greyExporter;  // the read volume itself, for the sub-voxel surface (replaces the above)
};
