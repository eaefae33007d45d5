#include <algorithm>
#include <cmath>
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
// voxels come counted per value (CountValues), and each value's count goes to its bin in one step.
Histogram::Pointer VolumeHistogram(const VolumeImage *volume, const ValueTable &table, int minimum, int maximum,
                                   unsigned int bins)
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

  Histogram::MeasurementVectorType value(1);
  Histogram::IndexType index(1);
  if (table.width == 1)
  {
    for (std::size_t offset = 0; offset < table.counts.size(); ++offset)
    {
      if (table.counts[offset] == 0)
        continue;
      value[0] = static_cast<double>(minimum + static_cast<long long>(offset));
      if (histogram->GetIndex(value, index))
        histogram->IncreaseFrequencyOfIndex(index, table.counts[offset]);
    }
  }
  else
  {
    // A value range too wide to count per value: each voxel's bin in turn.
    const int *voxels = volume->GetBufferPointer();
    const vtkIdType count = static_cast<vtkIdType>(volume->GetBufferedRegion().GetNumberOfPixels());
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

ValueTable CountValues(const VolumeImage *volume, int minimum, int maximum)
{
  ValueTable table;
  table.minimum = minimum;
  const long long span = static_cast<long long>(maximum) - minimum + 1;
  const long long limit = 1LL << 24;
  table.width = span <= limit ? 1 : (span + limit - 1) / limit;
  const long long entries = (span + table.width - 1) / table.width;
  const int *voxels = volume->GetBufferPointer();
  const vtkIdType count = static_cast<vtkIdType>(volume->GetBufferedRegion().GetNumberOfPixels());
  const long long width = table.width;
  // One table per thread (whole-number sums: the same totals whatever the number of threads and the order of the
  // parts; one table per part would hold hundreds of tables on a billion voxels).
  const vtkIdType part = std::max<vtkIdType>(1, std::min<vtkIdType>(count, 1 << 22));
  const vtkIdType parts = (count + part - 1) / part;
  vtkSMPThreadLocal<std::vector<unsigned long long>> threadCounts;
  vtkSMPTools::For(0, parts, 1, [&](vtkIdType begin, vtkIdType end) {
    std::vector<unsigned long long> &counts = threadCounts.Local();
    if (counts.empty())
      counts.assign(static_cast<std::size_t>(entries), 0);
    for (vtkIdType p = begin; p < end; ++p)
    {
      const int *v = voxels + p * part, *stop = voxels + std::min(count, (p + 1) * part);
      if (width == 1)
        for (; v != stop; ++v)
          ++counts[static_cast<std::size_t>(static_cast<long long>(*v) - minimum)];
      else
        for (; v != stop; ++v)
          ++counts[static_cast<std::size_t>((static_cast<long long>(*v) - minimum) / width)];
    }
  });
  table.counts.assign(static_cast<std::size_t>(entries), 0);
  for (auto it = threadCounts.begin(); it != threadCounts.end(); ++it)
    for (std::size_t b = 0; b < it->size() && b < table.counts.size(); ++b)
      table.counts[b] += (*it)[b];
  return table;
}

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
  itkObjects.values = ValueTable();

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
      itkObjects.values = CountValues(volume, minimum, maximum);
      Histogram::Pointer histogram = VolumeHistogram(volume, itkObjects.values, minimum, maximum, 25);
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

namespace
{
// The rule of method `index` on the volume whose 25-bin histogram is given (the fixed window for 12); false when
// the method finds no threshold on it.
bool RuleOfMethod(int index, Histogram *histogram, TwoValueRule &rule)
{
  if (index == NumberOfSegmentationMethods - 1)
  {
    rule.lower = -1163;
    rule.upper = 980;
    return true;
  }
  SegmentationFilter::Pointer filter = MakeFilter(index);
  HistogramCalculator *calculator = CalculatorOf(filter);
  if (!calculator || !histogram)
    return false;
  try
  {
    calculator->SetInput(histogram);
    calculator->Update();
    rule.lower = std::numeric_limits<int>::min();
    rule.upper = calculator->GetThreshold();
    calculator->SetInput(nullptr);
  }
  catch (const itk::ExceptionObject &)
  {
    return false;
  }
  return true;
}

// The least share of the spread of the scan's values that the two classes of a segmentation must explain to be
// taken for air and a material. Measured: thresholds between air and material explain 0.89 to 0.99 of it (the
// generator's scans, an impression scan with rings and streaks); on that impression scan a threshold in the
// rings of the air explains 0.17, the fixed window 0.16, and a threshold inside the tray material's own range of
// values (which splits the tray) 0.67; a split of one material's noise alone at its middle explains 2/pi = 0.64.
constexpr double kLeastExplained = 0.75;

// A surface between air and a model crosses at most a few times as many grid edges as the scan's box has voxel
// faces on its outside: measured 0.6 to 1.3 times on the generator's scans and on an impression scan with rings
// and streaks. Material scattered voxel by voxel (sand, foam finer than the voxels), or a level inside one
// material's noise, crosses a third or more of all the edges.
constexpr double kMostCrossingsPerBoxFace = 8.0;

std::string Percent(double share)
{
  return std::to_string(static_cast<int>(std::lround(100.0 * share))) + " %";
}

// "Methods 1, 2, 3 and 6 separate this scan's air from its material; choose one of them (the threshold method on
// the engineer page, castrel-batch --method)." or the words that none does.
std::string MethodsThatSeparate(VolumeContext &context, int except)
{
  std::vector<int> good;
  for (const auto &method : SplitsOfEveryMethod(context))
    if (method.first != except && method.second.explained >= kLeastExplained)
      good.push_back(method.first);
  if (good.empty())
    return "No threshold method separates two materials in this scan: check that the slices show the object.";
  std::string list;
  for (std::size_t i = 0; i < good.size(); ++i)
    list += (i == 0 ? "" : i + 1 == good.size() ? " and " : ", ") + std::to_string(good[i]);
  const bool one = good.size() == 1;
  return std::string(one ? "Method " : "Methods ") + list + (one ? " separates" : " separate") +
         " this scan's air from its material; choose " + (one ? "it" : "one of them") +
         " (the threshold method on the engineer page, castrel-batch --method).";
}
} // namespace

ClassSplit SplitByRule(const ValueTable &values, int lower, int upper)
{
  ClassSplit split;
  long double sums[2][3] = {{0, 0, 0}, {0, 0, 0}};
  for (std::size_t b = 0; b < values.counts.size(); ++b)
  {
    const unsigned long long n = values.counts[b];
    if (n == 0)
      continue;
    const long long low = values.minimum + static_cast<long long>(b) * values.width;
    const long double value = static_cast<long double>(low) + 0.5L * static_cast<long double>(values.width - 1);
    const int side = lower <= low && low <= upper ? 0 : 1;
    sums[side][0] += n;
    sums[side][1] += n * value;
    sums[side][2] += n * value * value;
  }
  const long double all = sums[0][0] + sums[1][0];
  const long double mean = all > 0 ? (sums[0][1] + sums[1][1]) / all : 0;
  const long double total = all > 0 ? (sums[0][2] + sums[1][2]) / all - mean * mean : 0;
  for (int side = 0; side < 2; ++side)
  {
    split.count[side] = static_cast<long long>(sums[side][0]);
    if (sums[side][0] == 0)
      continue;
    const long double m = sums[side][1] / sums[side][0];
    split.mean[side] = static_cast<double>(m);
    split.width[side] = static_cast<double>(std::sqrt(std::max(0.0L, sums[side][2] / sums[side][0] - m * m)));
  }
  if (total > 0 && split.count[0] > 0 && split.count[1] > 0)
  {
    const long double w0 = sums[0][0] / all, w1 = sums[1][0] / all;
    const long double d = static_cast<long double>(split.mean[0]) - split.mean[1];
    split.explained = static_cast<double>(w0 * w1 * d * d / total);
  }
  return split;
}

std::vector<std::pair<int, ClassSplit>> SplitsOfEveryMethod(VolumeContext &context)
{
  VolumeContext::ItkObjects &itkObjects = *context.itk;
  std::vector<std::pair<int, ClassSplit>> splits;
  if (!itkObjects.volume || !itkObjects.extremesKnown)
    return splits;
  const int minimum = itkObjects.volumeMinimum, maximum = itkObjects.volumeMaximum;
  if (itkObjects.values.counts.empty())
    itkObjects.values = CountValues(itkObjects.volume, minimum, maximum);
  Histogram::Pointer histogram;
  if (minimum != maximum)
    histogram = VolumeHistogram(itkObjects.volume, itkObjects.values, minimum, maximum, 25);
  for (int index = 1; index < NumberOfSegmentationMethods; ++index)
  {
    TwoValueRule rule;
    if (RuleOfMethod(index, histogram, rule))
      splits.emplace_back(index, SplitByRule(itkObjects.values, rule.lower, rule.upper));
  }
  return splits;
}

long long SurfaceCrossings(const VolumeContext &context, double lower, double upper)
{
  const VolumeImage *volume = context.itk->volume;
  if (!volume)
    return 0;
  const auto size = volume->GetBufferedRegion().GetSize();
  const vtkIdType nx = static_cast<vtkIdType>(size[0]), ny = static_cast<vtkIdType>(size[1]),
                  nz = static_cast<vtkIdType>(size[2]);
  const int *voxels = volume->GetBufferPointer();
  std::vector<long long> perSlice(static_cast<std::size_t>(nz), 0);
  vtkSMPTools::For(0, nz, 1, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType k = begin; k < end; ++k)
    {
      long long crossings = 0;
      const int *slice = voxels + k * nx * ny;
      const int *above = k + 1 < nz ? slice + nx * ny : nullptr;
      for (vtkIdType j = 0; j < ny; ++j)
      {
        const int *row = slice + j * nx;
        const int *next = j + 1 < ny ? row + nx : nullptr;
        for (vtkIdType i = 0; i < nx; ++i)
        {
          const bool in = lower <= row[i] && row[i] <= upper;
          if (i + 1 < nx)
            crossings += in != (lower <= row[i + 1] && row[i + 1] <= upper);
          if (next)
            crossings += in != (lower <= next[i] && next[i] <= upper);
          if (above)
            crossings += in != (lower <= above[j * nx + i] && above[j * nx + i] <= upper);
        }
      }
      perSlice[static_cast<std::size_t>(k)] = crossings;
    }
  });
  long long total = 0;
  for (long long crossings : perSlice)
    total += crossings;
  return total;
}

bool CheckSegmentedClasses(VolumeContext &context, int method, std::string *error)
{
  VolumeContext::ItkObjects &itkObjects = *context.itk;
  if (!itkObjects.volume || !itkObjects.twoValuedPending)
  {
    if (error)
      *error = "there is no segmented volume to check";
    return false;
  }
  if (itkObjects.values.counts.empty())
    itkObjects.values = CountValues(itkObjects.volume, itkObjects.volumeMinimum, itkObjects.volumeMaximum);
  const TwoValueRule &rule = itkObjects.rule;
  const ClassSplit split = SplitByRule(itkObjects.values, rule.lower, rule.upper);
  ConsolePrintf("Classes of method %d: %lld voxels about %.0f, %lld voxels about %.0f; they explain %.0f %% of the "
                "values' spread\n",
                method, split.count[0], split.mean[0], split.count[1], split.mean[1], 100.0 * split.explained);
  if (split.explained >= kLeastExplained)
    return true;
  char text[400];
  const std::string bounds = method == NumberOfSegmentationMethods - 1
                               ? "its window " + std::to_string(rule.lower) + " to " + std::to_string(rule.upper)
                               : "its threshold " + std::to_string(rule.upper);
  std::snprintf(text, sizeof text,
                "threshold method %d does not separate air from material in this scan: %s splits it into classes "
                "with mean values %.0f and %.0f that explain %s of the spread of its values (air and a material "
                "explain most of it), so it cuts through the noise of one of them. ",
                method, bounds.c_str(), std::min(split.mean[0], split.mean[1]), std::max(split.mean[0], split.mean[1]),
                Percent(split.explained).c_str());
  if (error)
    *error = text + MethodsThatSeparate(context, method);
  return false;
}

bool CheckSurfaceSize(VolumeContext &context, int method, std::string *error)
{
  VolumeContext::ItkObjects &itkObjects = *context.itk;
  if (!itkObjects.volume || !itkObjects.twoValuedPending)
    return true;
  // The surface of the sub-voxel placement lies on the grey values at the level; the binary one between the
  // rule's two classes.
  const bool grey = static_cast<bool>(itkObjects.greyExporter);
  const double lower = grey ? -std::numeric_limits<double>::infinity() : itkObjects.rule.lower;
  const double upper = grey ? context.isoLevel : itkObjects.rule.upper;
  const long long crossings = SurfaceCrossings(context, lower, upper);
  const auto size = itkObjects.volume->GetBufferedRegion().GetSize();
  const double boxFaces = 2.0 * (static_cast<double>(size[0]) * size[1] + static_cast<double>(size[1]) * size[2] +
                                 static_cast<double>(size[0]) * size[2]);
  if (static_cast<double>(crossings) <= kMostCrossingsPerBoxFace * boxFaces)
    return true;
  char text[400];
  std::snprintf(text, sizeof text,
                "the surface of threshold method %d would have about %lld triangles, far more than a model in this "
                "%zu x %zu x %zu scan can have (at most about %.0f): its %s cuts through the noise of the air or of "
                "the material. ",
                method, 2 * crossings, static_cast<std::size_t>(size[0]), static_cast<std::size_t>(size[1]),
                static_cast<std::size_t>(size[2]), 2.0 * kMostCrossingsPerBoxFace * boxFaces,
                grey ? "sub-voxel level" : "threshold");
  if (error)
    *error = text + MethodsThatSeparate(context, method);
  return false;
}
