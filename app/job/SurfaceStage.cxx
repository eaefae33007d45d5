/*
 * Takes the working surface held in the pipeline context through cropping, decimation, normals,
 * remeshing and denoising, in that order. Up to the normals the steps work on that surface in
 * memory; after that they are given the request's file paths, and the denoising takes its input
 * from the remeshed STL on disk. A step without a usable result ends the stage with its reason in
 * *failure, and files already written stay where they are.
 */
#include "SurfaceStage.h"

#include <vtkHomogeneousTransform.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include "ConsoleLog.h"
#include "CropSource.h"
#include "PipelineContext.h"
#include "RunDenoiseStep.h"
#include "RunObserver.h"
#include "RunRemeshStep.h"
#include "RunRequest.h"
#include "StageClock.h"
#include "SurfaceDisplacement.h"
#include "SurfaceSteps.h"

namespace
{
// The format must hold exactly one conversion for a long, such as %ld; a result longer than 255
// characters is cut.
std::string Format(const char *format, long value)
{
  char line[256];
  std::snprintf(line, sizeof line, format, value);
  return line;
}

// A loop around the whole working surface (a rectangle in the working frame's xy plane, a little larger).
vtkSmartPointer<vtkPoints> LoopAroundEverything(vtkPolyData *surface)
{
  // An empty surface has no usable bounds, so this box stands in: the margin becomes 1.04 and the
  // loop runs from -2.04 to 2.04 on both axes.
  double b[6] = {-1, 1, -1, 1, -1, 1};
  if (surface->GetNumberOfPoints() > 0)
    surface->GetBounds(b);
  // The fixed 1.0 keeps the loop clear of even a tiny surface; one of 100 by 50 gets 1 + 1.5 = 2.5
  // on each side.
  const double margin = 1.0 + 0.01 * ((b[1] - b[0]) + (b[3] - b[2]));
  auto loop = vtkSmartPointer<vtkPoints>::New();
  // The corners go round the rectangle in turn, so the outline does not cross itself.
  loop->InsertNextPoint(b[0] - margin, b[2] - margin, 0.0);
  loop->InsertNextPoint(b[1] + margin, b[2] - margin, 0.0);
  loop->InsertNextPoint(b[1] + margin, b[3] + margin, 0.0);
  loop->InsertNextPoint(b[0] - margin, b[3] + margin, 0.0);
  return loop;
}
} // namespace

bool RunSurfaceStage(const RunRequest &request, PipelineContext &context, const CropRegion &region,
                     RunObserver &observer, std::string *failure, SurfaceDisplacement *displacement)
{
  SurfaceContext &surface = *context.surface;
  const RunSettings &settings = request.Settings();
  // RunVolumeStage sets this flag (0 for modeling, 1 for guide), so it must have run on this
  // context first.
  const bool modeling = surface.purposeFlag == 0;

  // Crop to the region.
  const long long totalStart = ElapsedMilliseconds();
  const long long cropStart = totalStart;
  observer.PaneLine("ROI Cropping...START");
  {
    // Each timer lives in its step's block, so its destructor reports the end of the step on an
    // early return too.
    StepTimer step(observer, "Cropping");
    if (region.kind == CropRegion::Kind::Loop)
      CropToLoop(surface, region.loop, region.view);
    else
      CropToLoop(surface, LoopAroundEverything(surface.workingSurface));
  }
  // RunVolumeStage also succeeds when it extracts no triangles, so a surface that was empty from
  // the start is stopped here as well.
  if (surface.workingSurface->GetNumberOfCells() == 0)
  {
    *failure = "ROI Cropping found no surface inside the contour: nothing was written. "
               "Draw the contour around the model and start the run again.";
    return false;
  }

  // Modeling only: the largest connected region.
  if (modeling)
  {
    StepTimer step(observer, "Largest region");
    observer.PaneLine("Extract Largest Region Start!");
    KeepLargestRegion(surface);
    observer.PaneLine("Extract Largest Region End!");
    // cropStart was taken before the crop, so this time covers the crop and the largest region
    // together; a guide run prints no such line.
    observer.PaneLine(Format("Vtk Crop Processing Time : %ld sec\n\n", WholeSecondsSince(cropStart)));
  }

  // Decimation.
  {
    StepTimer step(observer, "Decimation");
    const long long decimationStart = ElapsedMilliseconds();
    observer.PaneLine("Decimate");
    DecimateSurface(surface, static_cast<float>(settings.surface.decimation));
    observer.PaneLine("Decimate Done");
    observer.PaneLine(Format("Decimation Processing Time : %ld sec", WholeSecondsSince(decimationStart)));
  }

  // Normals and the prepared STL.
  {
    StepTimer step(observer, "Normals");
    observer.PaneLine("Normal Vector Processing");
    const StepResult written = ComputeNormalsAndWrite(surface, request.NormalStl());
    if (!written)
    {
      *failure = "Normal Vector Processing failed (" + written.failure + "): the run stops here.";
      return false;
    }
    observer.FileWritten(request.NormalStl());
    observer.PaneLine("Normal Vector Processing END");
  }

  // Isotropic remeshing of the prepared surface.
  {
    StepTimer step(observer, "Remeshing");
    const long long remeshStart = ElapsedMilliseconds();
    if (modeling)
    {
      observer.PaneLine("Re-Meshing\n\n");
      ConsolePrintf("Remesh : %d\n", settings.remesh.subsamplingThreshold);
      ConsolePrintf("%s\n", request.RemeshFolder().c_str());
    }
    else
    {
      observer.PaneLine("Re-Meshing");
    }
    const StepResult remeshed = RunRemeshStep(request.RemeshStepFiles(), settings.remesh);
    if (!remeshed)
    {
      *failure = "Re-Meshing failed (" + remeshed.failure + "): the run stops before denoising.";
      return false;
    }
    observer.FileWritten(request.SmoothRemeshStl());
    observer.FileWritten(request.RemeshStl());
    observer.PaneLine("Remesh Done");
    observer.PaneLine(Format("Re-Meshing Processing Time : %ld sec", WholeSecondsSince(remeshStart)));
  }

  // Denoising with the request's parameters.
  {
    StepTimer step(observer, "Denoising");
    const StepResult denoised = RunDenoiseStep(request.RemeshStl(), request.DenoiseStl(), settings.denoising);
    if (!denoised)
    {
      *failure = "De-Noising failed (" + denoised.failure + ").";
      return false;
    }
    observer.FileWritten(request.DenoiseStl());
    // How far the denoising moved the surface, so that a setting that erodes the model shows at once.
    *displacement = MeasureDisplacement(request.RemeshStl(), request.DenoiseStl());
    // Without a measurement only the pane line is dropped, and the stage still succeeds. An
    // earlier return leaves *displacement as the caller passed it.
    if (displacement->measured)
    {
      char line[256];
      std::snprintf(line, sizeof line,
                    "De-Noising moved the surface by %.3f mm on average (signed %+.3f mm, largest %.3f mm; its "
                    "vertices against the remeshed surface, outward positive)",
                    displacement->meanAbsolute, displacement->signedMean, displacement->largest);
      observer.PaneLine(line);
    }
  }

  observer.PaneLine(Format("Vtk Total Processing Time : %ld sec", WholeSecondsSince(totalStart)));
  return true;
}
