/*
 * Rebuilds a surface from slice files in three separate steps, so that a result can be compared
 * with plain library output. The files become a grey volume, the volume becomes a two-valued one
 * plus the threshold behind it, and that becomes a triangle mesh. Each step takes the image of the
 * step before as its argument, and no state is kept between calls. Each pipeline is updated before
 * its output is handed out, and the returned smart pointer keeps that output alive after the local
 * filters are gone.
 */
#include "ReferenceChain.h"

#include <algorithm>

#include <itkBinaryThresholdImageFilter.h>
#include <itkGDCMImageIO.h>
#include <itkHuangThresholdImageFilter.h>
#include <itkIntermodesThresholdImageFilter.h>
#include <itkIsoDataThresholdImageFilter.h>
#include <itkKittlerIllingworthThresholdImageFilter.h>
#include <itkLiThresholdImageFilter.h>
#include <itkMaximumEntropyThresholdImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkMomentsThresholdImageFilter.h>
#include <itkOtsuThresholdImageFilter.h>
#include <itkRenyiEntropyThresholdImageFilter.h>
#include <itkShanbhagThresholdImageFilter.h>
#include <itkTriangleThresholdImageFilter.h>
#include <itkYenThresholdImageFilter.h>
#include <vtkContourFilter.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPolyData.h>

#include "VolumeSteps.h"

namespace
{
// The threshold filters share no type beyond their base class, so the result is handed back as
// that base. ITK gives `inside` to voxels at or below the threshold and `outside` to those above:
// with extremes of -1000 and 1000, air becomes 1000 and material -1000.
template <template <typename, typename, typename> class Filter>
itk::ImageToImageFilter<VolumeImage, FilterOutputImage>::Pointer HistogramMethod(VolumeImage *volume, short inside,
                                                                                 short outside, int *threshold)
{
  auto filter = Filter<VolumeImage, FilterOutputImage, FilterOutputImage>::New();
  filter->SetInput(volume);
  filter->SetInsideValue(inside);
  filter->SetOutsideValue(outside);
  // The threshold depends on the bin count: over a range of -1000 to 1000, 25 bins are about 80
  // values wide.
  filter->SetNumberOfHistogramBins(25);
  // The threshold exists only after this update. If it throws, *threshold keeps the caller's
  // value, so it means something only when the segmentation is not null.
  filter->Update();
  *threshold = filter->GetThreshold();
  return filter.GetPointer();
}

} // namespace

// The reference reading: the series reader over the files in the order the stage stacked them.
VolumeImage::Pointer ReferenceVolume(const std::vector<std::string> &files)
{
  auto reader = SeriesReader::New();
  reader->SetImageIO(itk::GDCMImageIO::New());
  // The reader stacks the slices in list order and does not sort them, so a reversed list gives a
  // mirrored volume.
  reader->SetFileNames(files);
  reader->Update();
  return reader->GetOutput();
}

// The reference segmentation: method `index` as the plain filter chain runs it. Null when the filter throws.
FilterOutputImage::Pointer ReferenceSegmentation(VolumeImage *volume, int index, int *threshold)
{
  auto calculator = itk::MinimumMaximumImageCalculator<VolumeImage>::New();
  calculator->SetImage(volume);
  calculator->Compute();
  const short inside = SaturateToShort(calculator->GetMaximum()), outside = SaturateToShort(calculator->GetMinimum());
  itk::ImageToImageFilter<VolumeImage, FilterOutputImage>::Pointer filter;
  // The filters run inside this block, so their exceptions end here; one from the minimum and
  // maximum calculation above still reaches the caller.
  try
  {
    switch (index)
    {
      case 0: filter = HistogramMethod<itk::LiThresholdImageFilter>(volume, inside, outside, threshold); break;
      case 1: filter = HistogramMethod<itk::HuangThresholdImageFilter>(volume, inside, outside, threshold); break;
      case 2: filter = HistogramMethod<itk::IsoDataThresholdImageFilter>(volume, inside, outside, threshold); break;
      case 3:
        filter = HistogramMethod<itk::KittlerIllingworthThresholdImageFilter>(volume, inside, outside, threshold);
        break;
      case 4:
        filter = HistogramMethod<itk::MaximumEntropyThresholdImageFilter>(volume, inside, outside, threshold);
        break;
      case 5: filter = HistogramMethod<itk::MomentsThresholdImageFilter>(volume, inside, outside, threshold); break;
      case 6: filter = HistogramMethod<itk::OtsuThresholdImageFilter>(volume, inside, outside, threshold); break;
      case 7:
        filter = HistogramMethod<itk::RenyiEntropyThresholdImageFilter>(volume, inside, outside, threshold);
        break;
      case 8: filter = HistogramMethod<itk::ShanbhagThresholdImageFilter>(volume, inside, outside, threshold); break;
      case 9: filter = HistogramMethod<itk::TriangleThresholdImageFilter>(volume, inside, outside, threshold); break;
      case 10: filter = HistogramMethod<itk::YenThresholdImageFilter>(volume, inside, outside, threshold); break;
      case 11:
        filter = HistogramMethod<itk::IntermodesThresholdImageFilter>(volume, inside, outside, threshold);
        break;
      // Takes 12 and any other index not listed above.
      default:
      {
        auto window = itk::BinaryThresholdImageFilter<VolumeImage, FilterOutputImage>::New();
        window->SetInput(volume);
        window->SetInsideValue(inside);
        window->SetOutsideValue(outside);
        // Both bounds are inclusive: 980 gets the inside value, 981 and -1164 the outside value.
        // Only the upper bound is reported as the threshold.
        window->SetLowerThreshold(-1163);
        window->SetUpperThreshold(980);
        window->Update();
        filter = window.GetPointer();
        *threshold = 980;
      }
    }
  }
  catch (const itk::ExceptionObject &)
  {
    return nullptr;
  }
  return filter->GetOutput();
}

// The reference surface: the two-valued volume copied into VTK and contoured at 128 by the contour filter.
vtkSmartPointer<vtkPolyData> ReferenceSurface(const FilterOutputImage *segmented)
{
  const auto size = segmented->GetBufferedRegion().GetSize();
  vtkNew<vtkImageData> image;
  image->SetDimensions(size[0], size[1], size[2]);
  image->SetSpacing(segmented->GetSpacing()[0], segmented->GetSpacing()[1], segmented->GetSpacing()[2]);
  image->SetOrigin(segmented->GetOrigin()[0], segmented->GetOrigin()[1], segmented->GetOrigin()[2]);
  // Allocation takes its size from the dimensions, so they must be set before it.
  image->AllocateScalars(VTK_SHORT, 1);
  // Both libraries store x fastest, then y, then z, so a straight copy keeps each voxel in place.
  std::copy(segmented->GetBufferPointer(), segmented->GetBufferPointer() + size[0] * size[1] * size[2],
            static_cast<short *>(image->GetScalarPointer()));
  vtkNew<vtkContourFilter> contour;
  contour->SetInputData(image);
  // A surface appears only if 128 lies between the two values. With -1000 and 1000 it crosses an
  // edge 1128/2000 = 0.564 of the way from the -1000 voxel.
  contour->SetValue(0, 128.0);
  contour->Update();
  return contour->GetOutput();
}
