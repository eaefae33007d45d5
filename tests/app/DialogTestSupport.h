#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Castrel.h"
#include "DialogDriver.h"
#include "JobSettings.h"
#include "ProcessingState.h"

// A shown dialog whose runs execute `stage` on the processing thread (the real volume stage when empty).
class DialogTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;
  void MakeDialog(std::function<void()> stage);

  // Opens the user page of the kind and fills the folder and the range.
  void OpenUserPage(const std::string &folder, int first, int last, bool stone = false);
  // Same on the engineer page (reached with Ctrl+E).
  void OpenEngineerPage(const std::string &folder, int first, int last, bool stone = false);

  std::string UserPane() const;
  std::string EngineerPane() const;

  std::unique_ptr<Castrel> dialog;
};

// Writes slice files first..last (tiny CT slices) into the folder.
void WriteTinySlices(const std::string &folder, int first, int last);
