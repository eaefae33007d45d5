#pragma once

#include <functional>
#include <memory>
#include <string>

#include "StepResult.h"

struct ShownSurfaces;

// A window that shows what a run made: the denoised surface coloured by each point's signed distance to the
// remeshed surface (blue inward, red outward, a scale bar in mm, the point that moved most marked with a small
// ring), or the prepared surface in the crop window's colour. The mouse rotates, pans and zooms as in the crop
// window; keys: "d" the denoised surface, "p" the prepared one, "r" the whole model again, "o" turns opening after
// each run on or off (the owner keeps that choice), "q" or the window's close button close it.
//
// The window has no event loop of its own: its owner calls ProcessEvents() regularly on the thread that opened
// it (the dialog does so from a timer on its GUI thread), so the view never holds anything else up. It must be
// closed before another VTK window starts an interaction loop of its own (the crop window), since VTK's X
// interactors share one loop.
class ResultView
{
public:
  enum class Surface
  {
    Denoised,
    Prepared
  };

  ResultView();
  ~ResultView();
  ResultView(const ResultView &) = delete;
  ResultView &operator=(const ResultView &) = delete;

  // The window's title.
  static const char *Title();

  // Opens the window on the display of DISPLAY, showing the denoised surface from above. `openAfterRun` is the
  // current state of the owner's switch, shown in the window's key line. Fails with the cause when no window can
  // be had (no display, no OpenGL); nothing is left open then.
  StepResult Open(const ShownSurfaces &surfaces, bool openAfterRun);

  // Handles the window's pending events (mouse, keys, exposure, close) without waiting.
  void ProcessEvents();
  bool IsOpen() const;
  void Close();

  // The X window's id, 0 when closed.
  unsigned long WindowId() const;

  void Show(Surface surface);
  Surface Showing() const;

  // Called when the user presses "o" in the window, with the switch's new state.
  void SetOpenAfterRunChanged(std::function<void(bool)> callback) { this->openAfterRunChanged = std::move(callback); }

  // The window's contents as 8-bit RGB, row by row from the top (for a picture of the view).
  struct Picture
  {
    int width = 0, height = 0;
    std::string rgb;
  };
  Picture Grab();

private:
  struct Window;
  std::unique_ptr<Window> window;
  std::function<void(bool)> openAfterRunChanged;
};
