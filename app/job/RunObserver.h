#pragma once

#include <string>

// What a run tells its front end while it goes. Called on the processing thread, in order; a front end that
// shows things elsewhere (the dialog's GUI thread) forwards them. Every method has an empty default.
class RunObserver
{
public:
  virtual ~RunObserver() = default;

  // A line for the log pane (the dialog) or the run's output (the batch program).
  virtual void PaneLine(const std::string &line) { (void)line; }
  // A step of the run starts or ends ("Reading", "Segmentation", ..., "Denoising"); seconds with fractions.
  virtual void StepStarted(const std::string &step) { (void)step; }
  virtual void StepEnded(const std::string &step, double seconds) { (void)step, (void)seconds; }
  // Progress inside a long step: a fraction from 0 to 1, or below 0 when the step cannot tell, and a detail.
  virtual void Progress(const std::string &step, double fraction, const std::string &detail)
  {
    (void)step, (void)fraction, (void)detail;
  }
  // The processing state changes (VolumeRunning, Cropping, SurfaceRunning).
  virtual void StateChanged(int state) { (void)state; }
  // A step wrote one of the run's files, whole, under its final name.
  virtual void FileWritten(const std::string &path) { (void)path; }
};
