#include "VolumeStage.h"

#include <string>

#include <vtkContourFilter.h>
#include <vtkImageImport.h>

#include "AppendLog.h"
#include "CropWindow.h"
#include "JobSettings.h"
#include "KeyPressInteractorStyle.h"
#include "PipelineContext.h"
#include "ProcessingState.h"
#include "SliceStaging.h"
#include "StageClock.h"
#include "SurfaceStage.h"
#include "VolumeSteps.h"

namespace
{
std::function<void(SurfaceContext &)> cropWindowHook;

void EndRun(const JobSettings &job, bool succeeded)
{
  RemoveStagedSlices(job);
  FinishRun(succeeded);
}

void StopStage(const JobSettings &job, const std::string &step, const std::string &cause)
{
  AppendLog("Volume stage stopped at " + step + ": " + cause);
  EndRun(job, false);
}
} // namespace

void SetCropWindowHook(std::function<void(SurfaceContext &)> hook)
{
  cropWindowHook = std::move(hook);
}

void RunVolumeStage()
{
  const JobSettings job = GetJobSettings();
  PipelineContext &context = GetPipelineContext();

  // 1.-2.
  context.Reset();
  const long long start = ElapsedMilliseconds();

  // 3. Read the staged series.
  std::string error;
  const IntensityRange range = ReadDicomSeries(*context.volume, job.stagingFolder, &error);
  if (!error.empty())
    return StopStage(job, "DICOM reading", error);
  if (!context.volume->sliceOrderNote.empty())
    AppendLog(FormatLogMessage("Slice positions not usable (%s): slices stacked by file name, highest first; the "
                               "surface may be a mirror image.",
                               context.volume->sliceOrderNote.c_str()));

  // 4.-5. Purpose and threshold method.
  context.surface->purposeFlag = job.guidePurpose ? 1 : 0;
  const int method = job.segmentationMethod != 0 ? job.segmentationMethod : (job.guidePurpose ? 11 : 8);

  // 6. Segment.
  if (!SegmentVolume(*context.volume, method, range, &error))
    return StopStage(job, "segmentation", error);

  // 7. Hand the segmented volume to VTK.
  context.volume->imageImporter = vtkSmartPointer<vtkImageImport>::New();
  if (!ConnectToVtk(*context.volume, &error))
    return StopStage(job, "ITK-VTK connection", error);

  // 8. Iso-surface.
  const long long triangles = ExtractIsoSurface(*context.volume);

  // 9.
  char line[200];
  std::snprintf(line, sizeof line, "Itk Function Processing Time : %ld", WholeSecondsSince(start));
  AppendLog(line);
  if (triangles == 0)
    AppendLog(FormatLogMessage("The segmented volume has no surface at 128 (values %d to %d): the crop window "
                               "shows only the contour.",
                               range.minimum, range.maximum));

  // 10. The crop window; its key "c" runs the surface stage inside the loop.
  KeyPressInteractorStyle::SetSurfaceStage([] {
    SetProcessingState(SurfaceRunning);
    RunSurfaceStage();
  });
  OpenCropWindow(*context.surface, context.volume->isoSurfaceFilter->GetOutputPort(), job.objectPosition,
                 [&context] {
                   SetProcessingState(Cropping);
                   if (cropWindowHook)
                     cropWindowHook(*context.surface);
                 });

  // 11.-12. A window closed without "c" ends the run normally, without any file.
  EndRun(job, !context.surfaceStageRan || context.surfaceStageSucceeded);
}
