#include <iostream>
#include <limits>

#include <itkBinaryThresholdImageFilter.h>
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

#include "VolumeItk.h"
#include "ConsoleLog.h"
#include "VolumeSteps.h"

namespace
{
template <template <typename, typename, typename> class Filter>
using HistogramFilter = Filter<VolumeImage, SegmentedImage, SegmentedImage>;

// One histogram-threshold method: the darker class becomes the inside value (the volume's maximum), the brighter
// class the outside value (its minimum).
template <template <typename, typename, typename> class Filter>
SegmentationFilter::Pointer RunHistogramMethod(const char *startMessage, SeriesReader *reader, short inside,
                                               short outside)
{
  ConsoleErr() << startMessage << std::endl;
  auto filter = HistogramFilter<Filter>::New();
  filter->SetInput(reader->GetOutput());
  filter->SetOutsideValue(outside);
  filter->SetInsideValue(inside);
  filter->SetNumberOfHistogramBins(25);
  filter->Update();
  ConsoleErr() << "Segmentation END" << std::endl;
  return filter.GetPointer();
}

SegmentationFilter::Pointer RunFixedWindow(SeriesReader *reader, short inside, short outside)
{
  ConsoleErr() << "Segmentation Start" << std::endl;
  auto filter = itk::BinaryThresholdImageFilter<VolumeImage, SegmentedImage>::New();
  filter->SetInput(reader->GetOutput());
  filter->SetOutsideValue(outside);
  filter->SetInsideValue(inside);
  filter->SetLowerThreshold(-1163);
  filter->SetUpperThreshold(980);
  filter->Update();
  ConsoleErr() << "Segmentation END" << std::endl;
  return filter.GetPointer();
}

SegmentationFilter::Pointer RunMethod(int index, SeriesReader *r, short in, short out)
{
  switch (index)
  {
    case 0: return RunHistogramMethod<itk::LiThresholdImageFilter>("AS_Algorithm_0 Segmentation Start", r, in, out);
    case 1: return RunHistogramMethod<itk::HuangThresholdImageFilter>("Segmentation Start", r, in, out);
    case 2: return RunHistogramMethod<itk::IsoDataThresholdImageFilter>("AS_Algorithm_2 Segmentation Start", r, in, out);
    case 3:
      return RunHistogramMethod<itk::KittlerIllingworthThresholdImageFilter>("AS_Algorithm_3 Segmentation Start", r,
                                                                             in, out);
    case 4:
      return RunHistogramMethod<itk::MaximumEntropyThresholdImageFilter>("AS_Algorithm_4 Segmentation Start", r, in,
                                                                         out);
    case 5: return RunHistogramMethod<itk::MomentsThresholdImageFilter>("AS_Algorithm_5 Segmentation Start", r, in, out);
    case 6: return RunHistogramMethod<itk::OtsuThresholdImageFilter>("AS_Algorithm_6 Segmentation Start", r, in, out);
    case 7:
      return RunHistogramMethod<itk::RenyiEntropyThresholdImageFilter>("AS_Algorithm_7 Segmentation Start", r, in, out);
    case 8: return RunHistogramMethod<itk::ShanbhagThresholdImageFilter>("AS_Algorithm_8 Segmentation Start", r, in, out);
    case 9: return RunHistogramMethod<itk::TriangleThresholdImageFilter>("AS_Algorithm_9 Segmentation Start", r, in, out);
    case 10: return RunHistogramMethod<itk::YenThresholdImageFilter>("AS_Algorithm_10 Segmentation Start", r, in, out);
    case 11:
      return RunHistogramMethod<itk::IntermodesThresholdImageFilter>("AS_Algorithm_11 Segmentation Start", r, in, out);
    default: return RunFixedWindow(r, in, out);
  }
}

// An empty filter of each method's class, so that every holder has its method's type.
SegmentationFilter::Pointer MakeFilter(int index)
{
  switch (index)
  {
    case 0: return HistogramFilter<itk::LiThresholdImageFilter>::New().GetPointer();
    case 1: return HistogramFilter<itk::HuangThresholdImageFilter>::New().GetPointer();
    case 2: return HistogramFilter<itk::IsoDataThresholdImageFilter>::New().GetPointer();
    case 3: return HistogramFilter<itk::KittlerIllingworthThresholdImageFilter>::New().GetPointer();
    case 4: return HistogramFilter<itk::MaximumEntropyThresholdImageFilter>::New().GetPointer();
    case 5: return HistogramFilter<itk::MomentsThresholdImageFilter>::New().GetPointer();
    case 6: return HistogramFilter<itk::OtsuThresholdImageFilter>::New().GetPointer();
    case 7: return HistogramFilter<itk::RenyiEntropyThresholdImageFilter>::New().GetPointer();
    case 8: return HistogramFilter<itk::ShanbhagThresholdImageFilter>::New().GetPointer();
    case 9: return HistogramFilter<itk::TriangleThresholdImageFilter>::New().GetPointer();
    case 10: return HistogramFilter<itk::YenThresholdImageFilter>::New().GetPointer();
    case 11: return HistogramFilter<itk::IntermodesThresholdImageFilter>::New().GetPointer();
    default: return itk::BinaryThresholdImageFilter<VolumeImage, SegmentedImage>::New().GetPointer();
  }
}
} // namespace

short SaturateToShort(int value)
{
  if (value > std::numeric_limits<short>::max())
    return std::numeric_limits<short>::max();
  if (value < std::numeric_limits<short>::min())
    return std::numeric_limits<short>::min();
  return static_cast<short>(value);
}

bool SegmentVolume(VolumeContext &context, int index, const IntensityRange &range, std::string *error)
{
  VolumeContext::ItkObjects &itkObjects = *context.itk;

  // A new, empty filter per method.
  for (int i = 0; i < NumberOfSegmentationMethods; ++i)
    itkObjects.thresholdFilters[i] = MakeFilter(i);
  itkObjects.imageExporter = nullptr;

  // The chosen method.
  if (index < 0 || index >= NumberOfSegmentationMethods)
  {
    ConsoleErr() << "Out of Option !" << std::endl;
    if (error)
      *error = "segmentation method " + std::to_string(index) + " does not exist (0 to 12)";
    return false;
  }
  if (!itkObjects.seriesReader)
  {
    if (error)
      *error = "no volume has been read";
    return false;
  }
  // The histogram calculators read past the end of a histogram whose values all fall into one bin: a volume
  // without contrast has no threshold, so it is stopped here with that cause.
  if (index < NumberOfSegmentationMethods - 1)
  {
    VolumeImage *volume = itkObjects.seriesReader->GetOutput();
    const auto size = volume->GetBufferedRegion().GetSize();
    if (size[0] * size[1] * size[2] == 0)
    {
      if (error)
        *error = "no volume has been read";
      return false;
    }
    auto calculator = itk::MinimumMaximumImageCalculator<VolumeImage>::New();
    calculator->SetImage(volume);
    calculator->Compute();
    if (calculator->GetMinimum() == calculator->GetMaximum())
    {
      ConsoleErr() << "The volume has no contrast: every voxel holds " << calculator->GetMinimum() << std::endl;
      if (error)
        *error = "the volume has no contrast (every voxel holds " + std::to_string(calculator->GetMinimum()) +
                 "), so segmentation method " + std::to_string(index) + " has no threshold to find";
      return false;
    }
  }
  try
  {
    itkObjects.thresholdFilters[index] = RunMethod(index, itkObjects.seriesReader.GetPointer(),
                                                   SaturateToShort(range.maximum), SaturateToShort(range.minimum));
  }
  catch (const itk::ExceptionObject &e)
  {
    ConsoleErr() << "ExceptionObject caught !" << std::endl << e << std::endl;
    if (error)
      *error = std::string("segmentation method ") + std::to_string(index) + " failed (" + e.GetDescription() + ")";
    return false;
  }

  // A new exporter on the chosen method's output.
  itkObjects.imageExporter = SegmentedImageExport::New();
  itkObjects.imageExporter->SetInput(itkObjects.thresholdFilters[index]->GetOutput());
  itkObjects.greyExporter = nullptr;
  context.isoLevel = 128.0;
  if (error)
    error->clear();
  return true;
}
