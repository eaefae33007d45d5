#pragma once

// The one processing state shared by the dialog, the worker and the crop window.
// Neither side waits on the other: each polls the state with its own timer.
enum ProcessingState : int
{
  Idle = 0,
  StartRequested = 1,
  VolumeRunning = 2,
  Cropping = 3,
  SurfaceRunning = 5,
  Finished = 6
};

int GetProcessingState();
void SetProcessingState(int state);

// Changes the state from `from` to `to` in one atomic step; false (and no change) when it was not `from`.
bool TransitProcessingState(int from, int to);

// Ends a run: records whether it produced its results and then sets Finished. A failed run ends the same way
// (staged copies removed, OK buttons enabled again) but the dialog does not report it as done.
void FinishRun(bool succeeded);

// Whether the run that last reached Finished succeeded.
bool LastRunSucceeded();
