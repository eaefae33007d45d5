#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include <itkCommand.h>
#include <itkMinimumMaximumImageCalculator.h>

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
  for (std::filesystem::directory_iterator it(std::filesystem::u8path(folder), ec), end; !ec && it != end;
       it.increment(ec))
  {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dcm") == 0 && !it->is_directory(ec))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}
} // namespace

IntensityRange ReadDicomSeries(VolumeContext &context, const std::string &folder, std::string *error)
{
  VolumeContext::ItkObjects &itkObjects = *context.itk;

  // A fresh GDCM image IO.
  itkObjects.dicomIO = itk::GDCMImageIO::New();
  ConsolePrintf("address: %p", static_cast<void *>(itkObjects.dicomIO.GetPointer()));

  // The slice files, stacked by their recorded positions; highest name first when those are unusable.
  const std::string prefix = folder + "/";
  std::vector<std::string> files;
  for (const std::string &name : DicomEntries(folder))
    files.push_back(prefix + name);
  if (files.empty())
    ConsolePrintf("No file in directory!\n");
  std::reverse(files.begin(), files.end());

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

  std::string unusablePositions;
  context.sliceOrderNote.clear();
  if (!OrderSlicesByPosition(files, &unusablePositions))
  {
    context.sliceOrderNote = unusablePositions;
    ConsolePrintf("Slice positions not used (%s): slices stacked by file name, highest first\n",
                unusablePositions.c_str());
  }

  ConsolePrintf("path : %s\n", folder.c_str());

  // A fresh series reader over those files.
  itkObjects.seriesReader = SeriesReader::New();
  itkObjects.seriesReader->SetImageIO(itkObjects.dicomIO);
  itkObjects.seriesReader->SetFileNames(files);
  ConsolePrintf("address: %p", static_cast<void *>(itkObjects.seriesReader.GetPointer()));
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

  // The value range over the whole volume.
  auto calculator = itk::MinimumMaximumImageCalculator<VolumeImage>::New();
  calculator->SetImage(itkObjects.seriesReader->GetOutput());
  calculator->Compute();
  const IntensityRange range{calculator->GetMaximum(), calculator->GetMinimum()};
  ConsolePrintf("Maximum value: %d\n", range.maximum);
  ConsolePrintf("Minimum value: %d\n\n", range.minimum);
  if (error)
    error->clear();
  return range;
}
