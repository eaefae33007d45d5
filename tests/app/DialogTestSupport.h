#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Castrel.h"
#include "DialogDriver.h"
#include "ProcessingState.h"
#include "RunRequest.h"

class SurfaceContext;

// A shown dialog whose runs execute `stage` on the processing thread (the real pipeline with the crop window
// when empty; the crop window then runs the script set with SetCropWindowScript right before its loop).
class DialogTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;
  // A stand-in stage returns whether its run succeeded.
  void MakeDialog(std::function<bool()> stage);
  // A dialog whose runs are carried by `run` itself on the processing thread.
  void MakeDialogWithRun(MyThreadWorker::RunFunction run);
  // The dialog's processing state.
  int State() const { return this->dialog ? this->dialog->ProcessingStateOf().Get() : Idle; }

  // The request of the last run the dialog started (valid once its stage has begun).
  RunRequest LastRequest() const;

  // Opens the user page of the kind and fills the folder and the range.
  void OpenUserPage(const std::string &folder, int first, int last, bool stone = false);
  // Same on the engineer page (reached with Ctrl+E).
  void OpenEngineerPage(const std::string &folder, int first, int last, bool stone = false);

  std::string UserPane() const;
  std::string EngineerPane() const;

  std::unique_ptr<Castrel> dialog;
};

// What the crop window of the next real run does right before its loop (scripted keys, screenshots).
void SetCropWindowScript(std::function<void(SurfaceContext &)> script);

// Writes slice files first..last (tiny CT slices) into the folder.
void WriteTinySlices(const std::string &folder, int first, int last);
