#pragma once

#include <functional>
#include <string>

#include "DenoisingParameters.h"

// What an OK button hands over: the page's values, already parsed (text that does not parse gives 0).
struct PageValues
{
  bool engineerPage = false;
  std::string folderPath;
  bool archFull = true;
  int firstSlice = 0;
  int lastSlice = 0;
  double decimation = 0.0;
  double objectPosition[3] = {0.0, 0.0, 0.0};
  int remeshValue = 0;
  // Engineer page only.
  bool guidePurpose = false;
  int segmentationMethod = 0;
  DenoisingParameters denoising;
};

enum class RunPreparation
{
  MissingFolder,  // "Please enter dicom path" logged
  Declined,       // the user answered No
  WrongRange,     // "Wrong range" logged
  NoSliceFound,   // "There is no dicom file" logged
  Ready           // slices staged, settings stored, output folders created
};

// A Yes/No question to the user; true for Yes.
using AskQuestion = std::function<bool(const std::string &question)>;

// The OK handler up to the hand-over: checks the folder, creates the staging folder, asks the arch type
// question (and on the engineer page the purpose question), stores the page's values into the shared records,
// checks the range, stages exactly the chosen slices, and creates the output folders.
RunPreparation PrepareRun(const PageValues &page, const AskQuestion &ask);

// Hands a prepared run to the processing thread: logs "Modeling Process Start\n" and requests the start.
void LaunchRun();
