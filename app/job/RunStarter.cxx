#include "RunStarter.h"

#include "AppendLog.h"
#include "ProcessingState.h"
#include "SliceStaging.h"

RunPreparation PrepareRun(const RunSettings &settings, bool engineerPage, const AskQuestion &ask,
                          RunRequest &request)
{
  // The folder and its staging folder.
  const std::string staging = settings.dicomFolder + "/temp";
  if (settings.dicomFolder.empty())
  {
    AppendLog("Please enter dicom path");
    return RunPreparation::MissingFolder;
  }
  if (!FolderExists(staging))
    CreateFolder(staging);

  // Confirmations.
  if (!ask(settings.archFull ? "Is that correct [Arch Type : Full]?" : "Is that correct [Arch Type : Half]?"))
    return RunPreparation::Declined;
  if (engineerPage && !ask(settings.guidePurpose ? "Is that correct [Modeling Purpose Type : Guide]?"
                                                 : "Is that correct [Modeling Purpose Type : Modeling]?"))
    return RunPreparation::Declined;

  // The values: the range first, then every other bound.
  std::string error;
  if (!RunRequest::Build(settings, request, &error))
  {
    AppendLog(error);
    return RunPreparation::WrongRange;
  }

  // Stage exactly the chosen slices: copies left by an abandoned run would otherwise be read as part of this
  // run's volume, so they go first.
  RemoveSliceCopies(request.StagingFolder());
  if (StageSlices(request, /*countExistingTargets=*/!engineerPage) == 0)
  {
    AppendLog("There is no dicom file.\n Please Check the directory");
    RemoveFolderIfEmpty(request.StagingFolder());
    return RunPreparation::NoSliceFound;
  }

  CreateOutputFolders(request);
  return RunPreparation::Ready;
}

bool StageRun(const RunRequest &request, std::string *error)
{
  if (!FolderExists(request.StagingFolder()))
    CreateFolder(request.StagingFolder());
  if (!FolderExists(request.StagingFolder()))
  {
    if (error)
      *error = "the staging folder " + request.StagingFolder() + " cannot be created (is the folder writable?)";
    return false;
  }
  RemoveSliceCopies(request.StagingFolder());
  if (StageSlices(request, false) == 0)
  {
    RemoveFolderIfEmpty(request.StagingFolder());
    if (error)
      *error = "There is no dicom file.\n Please Check the directory";
    return false;
  }
  CreateOutputFolders(request);
  return true;
}

void LaunchRun()
{
  AppendLog("Modeling Process Start\n");
  SetProcessingState(StartRequested);
}
