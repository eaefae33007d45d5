#pragma once

#include <functional>
#include <string>

#include "ProcessingState.h"
#include "RunRequest.h"

enum class RunPreparation
{
  MissingFolder,  // "Please enter dicom path" logged
  Declined,       // the user answered No
  WrongRange,     // "Wrong range" (or another value out of bounds) logged
  NotWritable,    // the folder cannot take the staging copies or the results: logged with the folder
  StagingInUse,   // the staging folder holds slice files this program did not put there: logged, nothing touched
  NoSliceFound,   // "There is no dicom file" logged
  Ready           // slices staged, output folders created, the request built
};

// A Yes/No question to the user; true for Yes.
using AskQuestion = std::function<bool(const std::string &question)>;
// A message for the log pane of the page that asked.
using LogMessage = std::function<void(const std::string &message)>;

// The OK handler up to the hand-over: checks the folder, creates the staging folder, asks the arch type
// question (and on the engineer page the purpose question), checks the values, stages exactly the chosen
// slices, and creates the output folders. Messages go to `log`. On Ready, `request` is the run to start.
RunPreparation PrepareRun(const RunSettings &settings, bool engineerPage, const AskQuestion &ask,
                          const LogMessage &log, RunRequest &request);

// Stages the request's slices for a run without questions (the batch program): removes copies left by an
// earlier run, copies the range, creates the output folders. False with the reason in *error when the
// staging folder cannot be made or no slice file of the range exists.
bool StageRun(const RunRequest &request, std::string *error);

// Announces a prepared run: logs "Modeling Process Start\n" and sets the state StartRequested.
void LaunchRun(SharedProcessingState &state, const LogMessage &log);
