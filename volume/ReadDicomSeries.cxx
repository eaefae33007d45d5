#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <cmath>
#include <cstdint>

#include <sys/mman.h>

#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <itkCommand.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <vtkSMPTools.h>

#include "ConsoleLog.h"
#include "SliceCheck.h"
#include "SliceOrder.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"

namespace
{
// Names of the "*.dcm" entries of the folder, in ascending byte order.
std::vector<std::string> DicomEntries(const std::string &folder)
{
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(std::filesystem::path(folder), ec), end; !ec && it != end;
       it.increment(ec))
  {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dcm") == 0 && !it->is_directory(ec))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A volume-sized buffer is touched page by page as the slices land in it; in large pages, where the system
// offers them, that costs a few hundred page faults instead of one per 4 KiB. Only a hint: nothing changes
// where it is not taken.
void AskForLargePages(void *buffer, std::size_t bytes)
{
  const std::uintptr_t large = std::uintptr_t(1) << 21;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(buffer) + large - 1) & ~(large - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) & ~(large - 1);
  if (end > begin)
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

struct SliceExtremes
{
  int minimum = std::numeric_limits<int>::max();
  int maximum = std::numeric_limits<int>::min();
};

// Stored values to volume values, as the GDCM image IO gives them: value = stored x slope + intercept, computed
// in double precision and narrowed to 32 bits.
template <typename Stored>
void RescaleSlice(const char *buffer, std::size_t count, double slope, double intercept, int *out,
                  SliceExtremes &extremes)
{
  const Stored *stored = reinterpret_cast<const Stored *>(buffer);
  int minimum = extremes.minimum, maximum = extremes.maximum;
  const bool identity = slope == 1.0 && intercept == 0.0;
  const int step = static_cast<int>(slope), offset = static_cast<int>(intercept);
  const bool small = std::fabs(slope) <= 65536.0 && std::fabs(intercept) <= 1073741824.0;
  for (std::size_t i = 0; i < count; ++i)
  {
    int value;
    if (identity)
      value = stored[i];
    else if (small)
      value = static_cast<int>(static_cast<long long>(stored[i]) * step + offset);
    else
      value = static_cast<int>(static_cast<long long>(slope * static_cast<double>(stored[i]) + intercept));
    out[i] = value;
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
  }
  extremes.minimum = minimum;
  extremes.maximum = maximum;
}

// Decodes one slice file with GDCM into `out` (columns x rows voxels). False when the file is not one this path
// takes: a single grey sample per pixel in 8 or 16 bits that uses all its bits, MONOCHROME1 or 2, an integral
// rescale, and exactly the volume's columns and rows. Anything else is left to the series reader, which has the last word on such files.
bool DecodeSlice(const std::string &file, std::size_t columns, std::size_t rows, int *out, std::vector<char> &scratch,
                 SliceExtremes &extremes)
{
  gdcm::ImageReader reader;
  reader.SetFileName(file.c_str());
  if (!reader.Read())
    return false;
  const gdcm::Image &image = reader.GetImage();
  const unsigned int *dimensions = image.GetDimensions();
  if (image.GetNumberOfDimensions() != 2 || dimensions[0] != columns || dimensions[1] != rows)
    return false;
  // MONOCHROME1 only tells a viewer to show higher values darker: the values themselves (after the rescale) mean
  // what they mean in MONOCHROME2, so both are read as they are stored.
  const gdcm::PhotometricInterpretation::PIType photometric = image.GetPhotometricInterpretation();
  if (photometric != gdcm::PhotometricInterpretation::MONOCHROME2 &&
      photometric != gdcm::PhotometricInterpretation::MONOCHROME1)
    return false;
  const gdcm::PixelFormat &format = image.GetPixelFormat();
  if (format.GetSamplesPerPixel() != 1 || format.GetBitsStored() != format.GetBitsAllocated() ||
      format.GetHighBit() + 1 != format.GetBitsStored())
    return false;
  const double slope = image.GetSlope(), intercept = image.GetIntercept();
  if (slope != static_cast<double>(static_cast<long long>(slope)) ||
      intercept != static_cast<double>(static_cast<long long>(intercept)) || slope == 0.0)
    return false;
  const std::size_t count = columns * rows;
  if (image.GetBufferLength() != count * format.GetPixelSize())
    return false;
  // Uncompressed little-endian pixels are the stored values as they lie in the file; compressed or big-endian
  // ones are unpacked by GDCM first.
  const char *pixels = nullptr;
  const gdcm::TransferSyntax &syntax = image.GetTransferSyntax();
  const gdcm::ByteValue *raw = image.GetDataElement().GetByteValue();
  if ((syntax == gdcm::TransferSyntax::ImplicitVRLittleEndian || syntax == gdcm::TransferSyntax::ExplicitVRLittleEndian) &&
      raw && raw->GetLength() >= image.GetBufferLength())
  {
    pixels = raw->GetPointer();
  }
  else
  {
    scratch.resize(image.GetBufferLength());
    if (!image.GetBuffer(scratch.data()))
      return false;
    pixels = scratch.data();
  }
  switch (format.GetScalarType())
  {
    case gdcm::PixelFormat::UINT8: RescaleSlice<std::uint8_t>(pixels, count, slope, intercept, out, extremes); break;
    case gdcm::PixelFormat::INT8: RescaleSlice<std::int8_t>(pixels, count, slope, intercept, out, extremes); break;
    case gdcm::PixelFormat::UINT16: RescaleSlice<std::uint16_t>(pixels, count, slope, intercept, out, extremes); break;
    case gdcm::PixelFormat::INT16: RescaleSlice<std::int16_t>(pixels, count, slope, intercept, out, extremes); break;
    default: return false;
  }
  return true;
}

// Reads the series straight into one volume: the geometry (size, origin, spacing, direction) comes from the
// series reader's information step, which reads the headers only; the slices are decoded by GDCM in parallel,
// slice k of the list into plane k, each into its own place, so the volume does not depend on the number of
// threads. Null when a slice is not one DecodeSlice takes.
VolumeImage::Pointer DecodeSeries(SeriesReader *reader, const std::vector<std::string> &files,
                                  SliceExtremes &extremes)
{
  reader->UpdateOutputInformation();
  const VolumeImage *information = reader->GetOutput();
  const VolumeImage::RegionType region = information->GetLargestPossibleRegion();
  const std::size_t columns = region.GetSize()[0], rows = region.GetSize()[1];
  if (region.GetSize()[2] != files.size() || columns == 0 || rows == 0)
    return nullptr;

  VolumeImage::Pointer volume = VolumeImage::New();
  volume->CopyInformation(information);
  volume->SetRegions(region);
  volume->Allocate(false);
  int *voxels = volume->GetBufferPointer();
  AskForLargePages(voxels, region.GetNumberOfPixels() * sizeof(int));

  const vtkIdType slices = static_cast<vtkIdType>(files.size());
  std::vector<SliceExtremes> sliceExtremes(files.size());
  std::vector<char> decoded(files.size(), 0);
  // A few rounds, so that the front end hears how far the reading has got.
  const vtkIdType round = std::max<vtkIdType>(8, slices / 20);
  for (vtkIdType first = 0; first < slices; first += round)
  {
    const vtkIdType last = std::min(slices, first + round);
    vtkSMPTools::For(first, last, 1, [&](vtkIdType begin, vtkIdType end) {
      std::vector<char> scratch;
      for (vtkIdType k = begin; k < end; ++k)
        decoded[k] = DecodeSlice(files[k], columns, rows, voxels + static_cast<std::size_t>(k) * columns * rows,
                                 scratch, sliceExtremes[k]);
    });
    if (std::find(decoded.begin() + first, decoded.begin() + last, 0) != decoded.begin() + last)
      return nullptr;
    ReportProgress("Reading", static_cast<double>(last) / static_cast<double>(slices));
  }
  for (const SliceExtremes &e : sliceExtremes)
  {
    extremes.minimum = std::min(extremes.minimum, e.minimum);
    extremes.maximum = std::max(extremes.maximum, e.maximum);
  }
  return volume;
}
// The first of the files whose Photometric Interpretation is MONOCHROME1, or an empty text.
std::string FirstMonochrome1(const std::vector<std::string> &files)
{
  for (const std::string &file : files)
  {
    gdcm::Reader reader;
    reader.SetFileName(file.c_str());
    const gdcm::Tag photometric(0x0028, 0x0004);
    if (!reader.ReadSelectedTags({photometric}) || !reader.GetFile().GetDataSet().FindDataElement(photometric))
      continue;
    const gdcm::ByteValue *value = reader.GetFile().GetDataSet().GetDataElement(photometric).GetByteValue();
    if (value && std::string(value->GetPointer(), value->GetLength()).rfind("MONOCHROME1", 0) == 0)
      return std::filesystem::u8path(file).filename().u8string();
  }
  return std::string();
}
} // namespace

IntensityRange ReadDicomSeries(VolumeContext &context, const std::string &folder, std::string *error)
{
  VolumeContext::ItkObjects &itkObjects = *context.itk;

  // Nothing of an earlier volume is kept alive while the new one is read.
  itkObjects.volume = nullptr;
  itkObjects.extremesKnown = false;
  itkObjects.values = ValueTable();
  itkObjects.twoValuedPending = false;
  itkObjects.imageExporter = nullptr;
  itkObjects.greyExporter = nullptr;

  // A fresh GDCM image IO.
  itkObjects.dicomIO = itk::GDCMImageIO::New();
  ConsolePrintf("address: %p", static_cast<void *>(itkObjects.dicomIO.GetPointer()));

  // The slice files, stacked by their recorded positions; by name, lowest number at the bottom, when those are
  // unusable.
  const std::string prefix = folder + "/";
  std::vector<std::string> files;
  for (const std::string &name : DicomEntries(folder))
    files.push_back(prefix + name);
  if (files.empty())
    ConsolePrintf("No file in directory!\n");

  // A slice the DICOM library cannot take safely is refused before any of them is opened by it (the ordering
  // below reads their position tags through GDCM too).
  std::string cause;
  if (!files.empty() && !CheckSliceSeries(files, &cause))
  {
    ConsoleErr() << "Slice check failed: " << cause << std::endl;
    itkObjects.seriesReader = nullptr;
    if (error)
      *error = cause;
    return {};
  }

  // A multi-frame file (the only file, as the check made sure): its spacing, or why it cannot be read.
  long long frames = 1;
  double frameSpacing[3] = {1, 1, 1};
  if (files.size() == 1 && !MultiFrameSpacing(files.front(), &frames, frameSpacing, &cause))
  {
    ConsoleErr() << "Slice check failed: " << cause << std::endl;
    itkObjects.seriesReader = nullptr;
    if (error)
      *error = cause;
    return {};
  }

  std::string unusablePositions;
  bool noneRecorded = false;
  context.sliceOrderNote.clear();
  if (!OrderSlicesByPosition(files, &unusablePositions, &noneRecorded))
  {
    // Slices that record where they lie are stacked there, or not at all: by name, a series numbered from the
    // top would stand mirrored. Only a series that records no position at all is stacked by name.
    if (!noneRecorded)
    {
      cause = "the slices cannot be placed by their recorded positions (" + unusablePositions +
              "); a series is stacked by file name only when none of its slices records a position";
      ConsoleErr() << "Slice check failed: " << cause << std::endl;
      itkObjects.seriesReader = nullptr;
      if (error)
        *error = cause;
      return {};
    }
    context.sliceOrderNote = unusablePositions;
    ConsolePrintf("Slice positions not used (%s): slices stacked by file name, lowest number at the bottom\n",
                  unusablePositions.c_str());
  }

  ConsolePrintf("path : %s\n", folder.c_str());

  // A fresh series reader over those files.
  itkObjects.seriesReader = SeriesReader::New();
  itkObjects.seriesReader->SetImageIO(itkObjects.dicomIO);
  itkObjects.seriesReader->SetFileNames(files);
  ConsolePrintf("address: %p", static_cast<void *>(itkObjects.seriesReader.GetPointer()));
  // Read straight into one volume; slices that path does not take go through the series reader as a whole.
  SliceExtremes extremes;
  if (!files.empty())
  {
    try
    {
      itkObjects.volume = DecodeSeries(itkObjects.seriesReader, files, extremes);
    }
    catch (const itk::ExceptionObject &)
    {
      itkObjects.volume = nullptr;  // the series reader below reports it
    }
  }
  if (itkObjects.volume)
  {
    ConsoleErr() << "Succeed Reading for Dicom !" << std::endl;
  }
  else
  {
    // The series reader turns MONOCHROME1 values upside down, which would make the air the material.
    const std::string inverted = FirstMonochrome1(files);
    if (!inverted.empty())
    {
      cause = "slice " + inverted + " is MONOCHROME1 in a form that cannot be read directly: MONOCHROME1 slices "
              "are not supported in this form (a single 8- or 16-bit sample per pixel using all its bits and an "
              "integral rescale can be read)";
      ConsoleErr() << "Slice check failed: " << cause << std::endl;
      itkObjects.seriesReader = nullptr;
      if (error)
        *error = cause;
      return {};
    }
    // Read, telling the front end how far the reading has got.
    auto progress = itk::CStyleCommand::New();
    progress->SetCallback([](itk::Object *caller, const itk::EventObject &, void *) {
      const auto *process = dynamic_cast<itk::ProcessObject *>(caller);
      if (process)
        ReportProgress("Reading", process->GetProgress());
    });
    itkObjects.seriesReader->AddObserver(itk::ProgressEvent(), progress);
    try
    {
      itkObjects.seriesReader->Update();
      ConsoleErr() << "Succeed Reading for Dicom !" << std::endl;
    }
    catch (const itk::ExceptionObject &e)
    {
      ConsoleErr() << "ExceptionObject caught !" << std::endl;
      ConsoleErr() << e << std::endl;
      if (error)
        *error = files.empty() ? std::string("no .dcm file in ") + folder
                               : std::string("the slice files cannot be read (") + e.GetDescription() + ")";
      return {};
    }
    // The volume stands on its own from here: later steps write over it without the reader reading it again.
    itkObjects.volume = itkObjects.seriesReader->GetOutput();
    itkObjects.volume->DisconnectPipeline();

    // The value range over the whole volume.
    auto calculator = itk::MinimumMaximumImageCalculator<VolumeImage>::New();
    calculator->SetImage(itkObjects.volume);
    calculator->Compute();
    extremes.minimum = calculator->GetMinimum();
    extremes.maximum = calculator->GetMaximum();
  }
  // Stacked without positions, the slices are as far apart as their headers say, not the reader's 1 mm.
  double recordedSpacing = 0;
  if (!context.sliceOrderNote.empty() && files.size() > 1 && RecordedSliceSpacing(files.front(), recordedSpacing))
  {
    VolumeImage::SpacingType spacing = itkObjects.volume->GetSpacing();
    if (spacing[2] != recordedSpacing)
      ConsolePrintf("Slice spacing %g mm, as the slices record it\n", recordedSpacing);
    spacing[2] = recordedSpacing;
    itkObjects.volume->SetSpacing(spacing);
  }
  // A multi-frame file holds the whole stack: its voxel spacing is the one its header records (read before the
  // image reader opened it), never the 1 mm the image reader takes where it finds none.
  if (frames > 1)
  {
    VolumeImage::SpacingType spacing = itkObjects.volume->GetSpacing();
    for (int a = 0; a < 3; ++a)
    {
      if (spacing[a] != frameSpacing[a])
        ConsolePrintf("Voxel spacing %g mm along axis %d, as the multi-frame file records it\n", frameSpacing[a], a);
      spacing[a] = frameSpacing[a];
    }
    itkObjects.volume->SetSpacing(spacing);
  }
  itkObjects.extremesKnown = true;
  itkObjects.volumeMinimum = extremes.minimum;
  itkObjects.volumeMaximum = extremes.maximum;
  const IntensityRange range{extremes.maximum, extremes.minimum};
  ConsolePrintf("Maximum value: %d\n", range.maximum);
  ConsolePrintf("Minimum value: %d\n\n", range.minimum);
  if (error)
    error->clear();
  return range;
}
