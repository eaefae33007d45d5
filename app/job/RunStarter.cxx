#include "RunStarter.h"

#include "SliceStaging.h"

namespace
{
std::string WhyNotWritable(const std::string &folder)
{
  return "The folder " + folder + " is not writable (a read-only medium?): a run writes its staging copies to " +
         folder + "/temp and its results to " + folder + "/Sequence. Copy the scan to a writable folder.";
}

std::string LinkRefusal(const std::string &link)
{
  return "The folder " + link + " is a link to another place: a run writes and removes files only in real folders "
         "below the scan folder. Replace the link by a folder (or remove it) and start again.";
}

std::string StagingInUse(const std::string &staging)
{
  const std::vector<std::string> foreign = ForeignSliceFiles(staging);
  if (foreign.empty())
    return std::string();
  std::string names;
  for (size_t i = 0; i < foreign.size() && i < 3; ++i)
    names += (i ? ", " : "") + foreign[i];
  if (foreign.size() > 3)
    names += ", ...";
  return "The staging folder " + staging + " holds " + std::to_string(foreign.size()) +
         " DICOM file(s) this program did not put there (" + names +
         "). They would be read as part of the scan: move them elsewhere and start again.";
}
} // namespace

RunPreparation PrepareRun(const RunSettings &settings, bool engineerPage, const AskQuestion &ask,
                          const LogMessage &log, RunRequest &request)
{
  // The folder and its staging folder.
  const std::string staging = RunRequest::StagingFolderOf(settings.dicomFolder);
  if (settings.dicomFolder.empty())
  {
    log("Please enter dicom path");
    return RunPreparation::MissingFolder;
  }
  if (const std::string link = LinkedOutputFolder(settings.dicomFolder); !link.empty())
  {
    log(LinkRefusal(link));
    return RunPreparation::NotWritable;
  }
  if (!FolderExists(staging))
    CreateFolder(staging);
  // (A folder that does not exist at all holds no slice: that is said below, as "There is no dicom file".)
  const bool writable = !FolderExists(settings.dicomFolder) ||
                        (FolderExists(staging) && FolderWritable(staging) && FolderWritable(settings.dicomFolder));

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
    log(error);
    return RunPreparation::WrongRange;
  }

  // A folder on a read-only medium (a CD, a share) cannot be staged: say so, and where the run would write.
  if (!writable)
  {
    log(WhyNotWritable(settings.dicomFolder));
    return RunPreparation::NotWritable;
  }

  // Stage exactly the chosen slices: copies left by an abandoned run would otherwise be read as part of this
  // run's volume, so they go first. Files a user put into the staging folder are never removed; the run does
  // not start while they are there, since they would be read as part of the volume.
  RemoveSliceCopies(request.StagingFolder());
  if (const std::string busy = StagingInUse(request.StagingFolder()); !busy.empty())
  {
    log(busy);
    return RunPreparation::StagingInUse;
  }
  const int staged = StageSlices(request, /*countExistingTargets=*/!engineerPage, &error);
  if (staged < 0)
  {
    log("The slices could not be copied into the staging folder (" + error + ").");
    RemoveSliceCopies(request.StagingFolder());
    return RunPreparation::NotWritable;
  }
  if (staged == 0)
  {
    log("There is no dicom file.\n Please Check the directory");
    RemoveFolderIfEmpty(request.StagingFolder());
    return RunPreparation::NoSliceFound;
  }

  CreateOutputFolders(request);
  return RunPreparation::Ready;
}

bool StageRun(const RunRequest &request, std::string *error)
{
  if (const std::string link = LinkedOutputFolder(request.Settings().dicomFolder); !link.empty())
  {
    if (error)
      *error = LinkRefusal(link);
    return false;
  }
  if (!FolderExists(request.StagingFolder()))
    CreateFolder(request.StagingFolder());
  if (!FolderExists(request.StagingFolder()) || !FolderWritable(request.StagingFolder()) ||
      !FolderWritable(request.Settings().dicomFolder))
  {
    if (error)
      *error = WhyNotWritable(request.Settings().dicomFolder);
    return false;
  }
  RemoveSliceCopies(request.StagingFolder());
  if (const std::string busy = StagingInUse(request.StagingFolder()); !busy.empty())
  {
    if (error)
      *error = busy;
    return false;
  }
  std::string problem;
  const int staged = StageSlices(request, false, &problem);
  if (staged < 0)
  {
    RemoveSliceCopies(request.StagingFolder());
    if (error)
      *error = "The slices could not be copied into the staging folder (" + problem + ").";
    return false;
  }
  if (staged == 0)
  {
    RemoveFolderIfEmpty(request.StagingFolder());
    if (error)
      *error = "There is no dicom file.\n Please Check the directory";
    return false;
  }
  CreateOutputFolders(request);
  return true;
}

void LaunchRun(SharedProcessingState &state, const LogMessage &log)
{
  log("Modeling Process Start\n");
  state.Set(StartRequested);
}
