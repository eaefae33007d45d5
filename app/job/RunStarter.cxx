#include "RunStarter.h"

#include "AppendLog.h"
#include "JobSettings.h"
#include "ProcessingState.h"
#include "SliceStaging.h"

RunPreparation PrepareRun(const PageValues &page, const AskQuestion &ask)
{
  JobSettings job = GetJobSettings();

  // 1. The folder and its staging folder.
  job.dicomFolder = page.folderPath;
  job.stagingFolder = job.dicomFolder + "/temp";
  SetJobSettings(job);
  if (job.dicomFolder.empty())
  {
    AppendLog("Please enter dicom path");
    return RunPreparation::MissingFolder;
  }
  if (!FolderExists(job.stagingFolder))
    CreateFolder(job.stagingFolder);

  // 2. Confirmations.
  if (!ask(page.archFull ? "Is that correct [Arch Type : Full]?" : "Is that correct [Arch Type : Half]?"))
    return RunPreparation::Declined;
  if (page.engineerPage && !ask(page.guidePurpose ? "Is that correct [Modeling Purpose Type : Guide]?"
                                                  : "Is that correct [Modeling Purpose Type : Modeling]?"))
    return RunPreparation::Declined;

  // 3. Store the page's values; they stay even when a later check stops the handler.
  job.firstSlice = page.firstSlice;
  job.lastSlice = page.lastSlice;
  job.decimation = page.decimation;
  for (int i = 0; i < 3; ++i)
    job.objectPosition[i] = page.objectPosition[i];
  job.remeshValue = page.remeshValue;
  if (page.engineerPage)
  {
    job.segmentationMethod = page.segmentationMethod;
    job.guidePurpose = page.guidePurpose;
    SetDenoisingParameters(page.denoising);
  }
  SetJobSettings(job);

  // 4. The range.
  if (job.firstSlice < 0 || job.lastSlice < 0 || job.lastSlice < job.firstSlice)
  {
    AppendLog(FormatLogMessage("Wrong range : %d ~ %d.\n Please Check.", job.firstSlice, job.lastSlice));
    return RunPreparation::WrongRange;
  }

  // 5. Stage exactly the chosen slices: copies left by an abandoned run would otherwise be read as part of
  //    this run's volume, so they go first.
  RemoveSliceCopies(job.stagingFolder);
  if (StageSlices(job, /*countExistingTargets=*/!page.engineerPage) == 0)
  {
    AppendLog("There is no dicom file.\n Please Check the directory");
    RemoveFolderIfEmpty(job.stagingFolder);
    return RunPreparation::NoSliceFound;
  }

  // 6. Output folders and paths.
  job.SetDerivedPaths();
  CreateOutputFolders(job);
  SetJobSettings(job);
  return RunPreparation::Ready;
}

void LaunchRun()
{
  AppendLog("Modeling Process Start\n");
  SetProcessingState(StartRequested);
}
