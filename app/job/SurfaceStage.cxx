#include "SurfaceStage.h"

#include <cstdio>
#include <string>

#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkContourWidget.h>

#include "AppendLog.h"
#include "JobSettings.h"
#include "PipelineContext.h"
#include "RunDenoiseStep.h"
#include "RunRemeshStep.h"
#include "StageClock.h"
#include "SurfaceSteps.h"

void RunSurfaceStage()
{
  const JobSettings job = GetJobSettings();
  PipelineContext &context = GetPipelineContext();
  SurfaceContext &surface = *context.surface;
  context.surfaceStageRan = true;
  context.surfaceStageSucceeded = false;
  const bool modeling = surface.purposeFlag == 0;

  // 1.-5. Common start.
  surface.contourRepresentation = surface.contourWidget->GetContourRepresentation();
  const long long totalStart = ElapsedMilliseconds();
  const long long cropStart = totalStart;
  if (vtkRenderWindow *window = surface.cropInteractor->GetRenderWindow())
    window->Finalize();
  AppendLog("ROI Cropping...START");
  CropToContour(surface);
  if (surface.workingSurface->GetNumberOfCells() == 0)
  {
    AppendLog("ROI Cropping found no surface inside the contour: nothing was written. "
              "Draw the contour around the model and start the run again.");
    return;
  }

  // 6.-7. Modeling only: the largest connected region.
  if (modeling)
  {
    AppendLog("Extract Largest Region Start!");
    KeepLargestRegion(surface);
    AppendLog("Extract Largest Region End!");
    AppendLog(FormatLogMessage("Vtk Crop Processing Time : %ld sec\n\n", WholeSecondsSince(cropStart)));
  }

  // 8. Decimation.
  const long long decimationStart = ElapsedMilliseconds();
  AppendLog("Decimate");
  DecimateSurface(surface, static_cast<float>(job.decimation));
  AppendLog("Decimate Done");
  AppendLog(FormatLogMessage("Decimation Processing Time : %ld sec", WholeSecondsSince(decimationStart)));

  // 9. Normals and the prepared STL.
  AppendLog("Normal Vector Processing");
  if (!ComputeNormalsAndWrite(surface, job.normalStl))
  {
    AppendLog("Normal Vector Processing could not write " + job.normalStl + ": the run stops here.");
    return;
  }
  AppendLog("Normal Vector Processing END");

  // 10.-11. Isotropic remeshing of the prepared surface.
  const long long remeshStart = ElapsedMilliseconds();
  if (modeling)
  {
    AppendLog("Re-Meshing\n\n");
    std::printf("Remesh : %d\n", job.remeshValue);
    std::printf("%s\n", job.remeshFolder.c_str());
    std::fflush(stdout);
  }
  else
  {
    AppendLog("Re-Meshing");
  }
  if (!RunRemeshStep(job.remeshFolder, job.sequenceFolder + "AS_Algorithm_8_crop_deci_0.9_normal.stl",
                     job.remeshValue))
  {
    AppendLog("Re-Meshing failed (see the console): the run stops before denoising.");
    return;
  }
  AppendLog("Remesh Done");
  AppendLog(FormatLogMessage("Re-Meshing Processing Time : %ld sec", WholeSecondsSince(remeshStart)));

  // 12. Denoising, with the parameters as they are at this moment.
  const DenoisingParameters parameters = GetDenoisingParameters();
  if (!RunDenoiseStep(job.RemeshStl(), job.DenoiseStl(), parameters.denoiseType, parameters.localScheme,
                      parameters))
  {
    AppendLog("De-Noising failed (see the console): no denoised surface was written.");
    return;
  }

  // 13.
  AppendLog(FormatLogMessage("Vtk Total Processing Time : %ld sec", WholeSecondsSince(totalStart)));
  context.surfaceStageSucceeded = true;
}
