#include "VolumeStage.h"

#include <cstdio>

#include <vtkPolyDataAlgorithm.h>
#include <vtkImageImport.h>

#include "CropWindow.h"
#include "PipelineContext.h"
#include "RunObserver.h"
#include "RunRequest.h"
#include "StageClock.h"
#include "VolumeSteps.h"

std::string SliceOrderNote(const PipelineContext &context)
{
  if (!context.volume || context.volume->sliceOrderNote.empty())
    return std::string();
  std::string note = "Slice positions not usable (" + context.volume->sliceOrderNote +
                     "): slices stacked by file number, the lowest at the bottom; if the scanner numbered them from "
                     "the top, the model stands upside down and mirrored.";
  if (note.size() > 255)
    note.resize(255);
  return note;
}

bool RunVolumeStage(const RunRequest &request, PipelineContext &context, RunObserver &observer,
                    std::string *failure)
{
  const long long start = ElapsedMilliseconds();
  auto stop = [failure](const std::string &step, const std::string &cause) {
    *failure = "Volume stage stopped at " + step + ": " + cause;
    return false;
  };

  // Read the staged series.
  std::string error;
  StepTimer reading(observer, "Reading");
  const IntensityRange range = ReadDicomSeries(*context.volume, request.StagingFolder(), &error);
  if (!error.empty())
    return stop("DICOM reading", error);
  reading.End();
  const std::string note = SliceOrderNote(context);
  if (!note.empty())
    observer.PaneLine(note);

  // Segment with the chosen method (0 stands for the purpose's default).
  context.surface->purposeFlag = request.Settings().guidePurpose ? 1 : 0;
  StepTimer segmentation(observer, "Segmentation");
  if (!SegmentVolume(*context.volume, request.Method(), range, &error))
    return stop("segmentation", error);
  // A segmentation whose classes are not air and material would give a model of stray voxels, or a surface of
  // noise that takes minutes to build: it stops here, naming the methods that do separate this scan.
  if (!CheckSegmentedClasses(*context.volume, request.Method(), &error))
    return stop("segmentation", error);
  if (request.Settings().segmentation.placement == SurfacePlacement::Subvoxel &&
      !PlaceSurfaceOnGreyValues(*context.volume, &error))
    return stop("sub-voxel surface placement", error);
  if (!CheckSurfaceSize(*context.volume, request.Method(), &error))
    return stop("segmentation", error);
  segmentation.End();

  // Hand the segmented volume to VTK and contour it.
  StepTimer isoSurface(observer, "Iso-surface");
  context.volume->imageImporter = vtkSmartPointer<vtkImageImport>::New();
  if (!ConnectToVtk(*context.volume, &error))
    return stop("ITK-VTK connection", error);
  const long long triangles = ExtractIsoSurface(*context.volume);
  OrientToWorkingFrame(*context.surface, context.volume->isoSurfaceFilter->GetOutputPort(),
                       request.Settings().surface.objectPosition);
  // The surface steps need only the surface: the volume (4 bytes a voxel) goes before they start.
  ReleaseVolume(*context.volume);
  isoSurface.End();

  char line[200];
  std::snprintf(line, sizeof line, "Itk Function Processing Time : %ld", WholeSecondsSince(start));
  observer.PaneLine(line);
  if (triangles == 0 && request.Settings().segmentation.placement == SurfacePlacement::Subvoxel)
  {
    std::snprintf(line, sizeof line,
                  "The volume has no surface at the sub-voxel level %.1f (values %d to %d): the crop window shows "
                  "only the contour.",
                  context.volume->isoLevel, range.minimum, range.maximum);
    observer.PaneLine(line);
  }
  else if (triangles == 0)
  {
    std::snprintf(line, sizeof line,
                  "The segmented volume has no surface at 128 (values %d to %d): the crop window shows only the "
                  "contour.",
                  range.minimum, range.maximum);
    observer.PaneLine(line);
  }
  return true;
}
