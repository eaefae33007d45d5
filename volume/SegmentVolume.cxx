#include <algorithm>
#include <iostream>
#include <vector>
#include <limits>

#include <itkBinaryThresholdImageFilter.h>
#include <itkHuangThresholdImageFilter.h>
#include <itkImageToHistogramFilter.h>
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

#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>

#include "VolumeItk.h"
#include "ConsoleLog.h"
#include "VolumeSteps.h"

namespace
{
template <template <typename, typename, typename> class Filter>
using HistogramFilter = Filter<VolumeImage, FilterOutputImage, FilterOutputImage>;
using HistogramGenerator = itk::Statistics::ImageToHistogramFilter<VolumeImage>;
using Histogram = HistogramGenerator::HistogramType;
using HistogramCalculator = itk::HistogramThresholdCalculator<Histogram, int>;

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
    default: return itk::BinaryThresholdImageFilter<VolumeImage, FilterOutputImage>::New().GetPointer();
  }
}

const char *StartMessage(int index)
{
  static const char *const messages[NumberOfSegmentationMethods] = {
    "AS_Algorithm_0 Segmentation Start", "Segmentation Start", "AS_Algorithm_2 Segmentation Start",
    "AS_Algorithm_3 Segmentation Start", "AS_Algorithm_4 Segmentation Start", "AS_Algorithm_5 Segmentation Start",
    "AS_Algorithm_6 Segmentation Start", "AS_Algorithm_7 Segmentation Start", "AS_Algorithm_8 Segmentation Start",
    "AS_Algorithm_9 Segmentation Start", "AS_Algorithm_10 Segmentation Start", "AS_Algorithm_11 Segmentation Start",
    "Segmentation Start"};
  return messages[index];
}

// The calculator of a histogram method's filter, set up as that filter sets it up.
HistogramCalculator *CalculatorOf(SegmentationFilter *filter)
{
  using Base = itk::HistogramThresholdImageFilter<VolumeImage, FilterOutputImage, FilterOutputImage>;
  auto *histogramFilter = dynamic_cast<Base *>(filter);
  return histogramFilter ? histogramFilter->GetModifiableCalculator() : nullptr;
}

// The histogram a histogram method's filter builds from the whole volume with `bins` bins: the bins are those of
// the image-to-histogram filter for a volume with these extremes (it spreads them over the value range with a
// small margin above the maximum); every voxel is counted in the bin that histogram gives its value. The
// voxels are counted once per value (in parallel, each part with its own counts, added up in order), and each
// value's count goes to its bin in one step.
Histogram::Pointer VolumeHistogram(const VolumeImage *volume, int minimum, int maximum, unsigned int bins)
{
  // The bins: the generator run on a two-voxel image holding the extremes.
  VolumeImage::Pointer extremes = VolumeImage::New();
  VolumeImage::RegionType region;
  region.SetSize(0, 2);
  region.SetSize(1, 1);
  region.SetSize(2, 1);
  extremes->SetRegions(region);
  extremes->Allocate();
  extremes->GetBufferPointer()[0] = minimum;
  extremes->GetBufferPointer()[1] = maximum;
  auto generator = HistogramGenerator::New();
  generator->SetInput(extremes);
  HistogramGenerator::HistogramSizeType size(1);
  size.Fill(bins);
  generator->SetHistogramSize(size);
  generator->SetAutoMinimumMaximum(true);
  generator->Update();
  Histogram::Pointer histogram = generator->GetOutput();
  histogram->DisconnectPipeline();
  histogram->SetToZero();

  const int *voxels = volume->GetBufferPointer();
  const vtkIdType count = static_cast<vtkIdType>(volume->GetBufferedRegion().GetNumberOfPixels());
  const long long span = static_cast<long long>(maximum) - minimum + 1;
  Histogram::MeasurementVectorType value(1);
  Histogram::IndexType index(1);
  if (span <= (1LL << 24))
  {
    // Counts per value, one table per thread (whole-number sums: the same totals whatever the number of threads
    // and the order of the parts; one table per part would hold hundreds of tables on a billion voxels).
    const vtkIdType part = std::max<vtkIdType>(1, std::min<vtkIdType>(count, 1 << 22));
    const vtkIdType parts = (count + part - 1) / part;
    vtkSMPThreadLocal<std::vector<unsigned long long>> threadCounts;
    vtkSMPTools::For(0, parts, 1, [&](vtkIdType begin, vtkIdType end) {
      std::vector<unsigned long long> &counts = threadCounts.Local();
      if (counts.empty())
        counts.assign(static_cast<std::size_t>(span), 0);
      for (vtkIdType p = begin; p < end; ++p)
      {
        const int *v = voxels + p * part, *stop = voxels + std::min(count, (p + 1) * part);
        for (; v != stop; ++v)
          ++counts[static_cast<std::size_t>(static_cast<long long>(*v) - minimum)];
      }
    });
    std::vector<const std::vector<unsigned long long> *> partCounts;
    for (auto it = threadCounts.begin(); it != threadCounts.end(); ++it)
      if (!it->empty())
        partCounts.push_back(&*it);
    for (long long offset = 0; offset < span; ++offset)
    {
      unsigned long long total = 0;
      for (const std::vector<unsigned long long> *counts : partCounts)
        total += (*counts)[static_cast<std::size_t>(offset)];
      if (total == 0)
        continue;
      value[0] = static_cast<double>(minimum + offset);
      if (histogram->GetIndex(value, index))
        histogram->IncreaseFrequencyOfIndex(index, total);
    }
  }
  else
  {
    // A value range too wide to count per value: each voxel's bin in turn.
    for (vtkIdType i = 0; i < count; ++i)
    {
      value[0] = static_cast<double>(voxels[i]);
      if (histogram->GetIndex(value, index))
        histogram->IncreaseFrequencyOfIndex(index, 1);
    }
  }
  return histogram;
}

// Writes the rule's two values over the volume, in parallel (each voxel depends on itself only).
void WriteTwoValues(VolumeImage *volume, const TwoValueRule &rule)
{
  int *voxels = volume->GetBufferPointer();
  const vtkIdType count = static_cast<vtkIdType>(volume->GetBufferedRegion().GetNumberOfPixels());
  const int lower = rule.lower, upper = rule.upper, inside = rule.inside, outside = rule.outside;
  vtkSMPTools::For(0, count, 1 << 20, [=](vtkIdType begin, vtkIdType end) {
    for (vtkIdType i = begin; i < end; ++i)
      voxels[i] = lower <= voxels[i] && voxels[i] <= upper ? inside : outside;
  });
}
} // namespace

SegmentedImage *TwoValuedVolume(VolumeContext &context)
{
  VolumeContext::ItkObjects &itkObjects = *context.itk;
  if (!itkObjects.imageExporter || !itkObjects.volume)
    return nullptr;
  if (itkObjects.twoValuedPending)
  {
    WriteTwoValues(itkObjects.volume, itkObjects.rule);
    itkObjects.twoValuedPending = false;
    itkObjects.extremesKnown = false;
    itkObjects.volume->Modified();
  }
  return itkObjects.volume;
}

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
  if (!itkObjects.volume || !itkObjects.extremesKnown)
  {
    if (error)
      *error = itkObjects.volume ? "the read volume has been segmented already" : "no volume has been read";
    return false;
  }
  VolumeImage *volume = itkObjects.volume;
  const auto size = volume->GetBufferedRegion().GetSize();
  if (size[0] * size[1] * size[2] == 0)
  {
    if (error)
      *error = "no volume has been read";
    return false;
  }
  // The histogram calculators read past the end of a histogram whose values all fall into one bin: a volume
  // without contrast has no threshold, so it is stopped here with that cause.
  const int minimum = itkObjects.volumeMinimum, maximum = itkObjects.volumeMaximum;
  if (index < NumberOfSegmentationMethods - 1 && minimum == maximum)
  {
    ConsoleErr() << "The volume has no contrast: every voxel holds " << minimum << std::endl;
    if (error)
      *error = "the volume has no contrast (every voxel holds " + std::to_string(minimum) +
               "), so segmentation method " + std::to_string(index) + " has no threshold to find";
    return false;
  }

  // The chosen method's rule. A histogram method keeps the voxels at or below its threshold inside, as its
  // filter does; the threshold is computed by that filter's own calculator on the histogram the filter builds.
  // The fixed window keeps -1163 to 980 inside.
  ConsoleErr() << StartMessage(index) << std::endl;
  TwoValueRule rule;
  rule.inside = SaturateToShort(range.maximum);
  rule.outside = SaturateToShort(range.minimum);
  if (index == NumberOfSegmentationMethods - 1)
  {
    rule.lower = -1163;
    rule.upper = 980;
  }
  else
  {
    HistogramCalculator *calculator = CalculatorOf(itkObjects.thresholdFilters[index]);
    if (!calculator)
    {
      if (error)
        *error = "segmentation method " + std::to_string(index) + " has no threshold calculator";
      return false;
    }
    try
    {
      Histogram::Pointer histogram = VolumeHistogram(volume, minimum, maximum, 25);
      calculator->SetInput(histogram);
      calculator->Update();
      itkObjects.threshold = calculator->GetThreshold();
      calculator->SetInput(nullptr);
    }
    catch (const itk::ExceptionObject &e)
    {
      ConsoleErr() << "ExceptionObject caught !" << std::endl << e << std::endl;
      if (error)
        *error = std::string("segmentation method ") + std::to_string(index) + " failed (" + e.GetDescription() + ")";
      return false;
    }
    rule.lower = std::numeric_limits<int>::min();
    rule.upper = itkObjects.threshold;
  }
  itkObjects.rule = rule;
  itkObjects.twoValuedPending = true;
  ConsoleErr() << "Segmentation END" << std::endl;

  // A new exporter on the two-valued volume (written when it is handed over, see TwoValuedVolume).
  itkObjects.imageExporter = SegmentedImageExport::New();
  itkObjects.imageExporter->SetInput(volume);
  itkObjects.greyExporter = nullptr;
  context.isoLevel = 128.0;
  if (error)
    error->clear();
  return true;
}
