#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A plain X client for driving a program from outside, as a person would: it finds top-level windows by their
// title, moves the pointer, clicks, drags, types through the XTest extension, reads the screen and the
// clipboard. No toolkit of the program under test is involved. Xlib stays behind this header, so that test
// sources using the geometry libraries never see its macros.
class XClient
{
public:
  struct Window
  {
    unsigned long id = 0;
    int x = 0, y = 0;  // top-left corner of the window's contents on the screen
    int width = 0, height = 0;
    std::string title;
  };

  // Pixels of a screen region, 8-bit RGB, row by row.
  struct Image
  {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t *At(int column, int row) const { return &this->rgb[3 * (row * this->width + column)]; }
  };

  explicit XClient(const std::string &display);
  ~XClient();
  XClient(const XClient &) = delete;
  XClient &operator=(const XClient &) = delete;

  bool Connected() const { return this->display != nullptr; }

  // Mapped top-level windows (children of the root or of the root's direct children), with their titles.
  std::vector<Window> TopLevelWindows();
  // Waits until a mapped top-level window whose title contains `title` appears (or, with an empty title, one
  // that is not in `known`). Returns false on timeout.
  bool WaitForWindow(const std::string &title, Window &found, int timeoutMs,
                     const std::vector<unsigned long> &known = {});
  bool WindowExists(unsigned long id);

  void Focus(const Window &window);
  void MoveTo(int x, int y);
  void Click(int x, int y, int button = 1);
  void TripleClick(int x, int y);
  // Presses at (x0, y0), moves there in small steps and releases at (x1, y1).
  void Drag(int x0, int y0, int x1, int y1);
  // One key by its X keysym name ("Return", "Tab", "c"), with optional modifiers ("Control_L", "Alt_L").
  void Key(const std::string &keysym, const std::vector<std::string> &modifiers = {});
  // Sends one key (a lower-case letter's keysym name) to the window itself, whichever window has the keyboard:
  // for a window on an X server that other programs drive at the same time.
  void SendKey(const Window &window, const std::string &keysym);
  // Types ASCII text character by character.
  void Type(const std::string &text);
  // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  void Close(const Window &window);

  Image Grab(int x, int y, int width, int height);
  // The CLIPBOARD selection as UTF-8 text, or an empty string.
  std::string Clipboard(int timeoutMs = 3000);

  void Sync();

private:
  void KeyCode(unsigned int code, bool press);
  void PressKeysym(unsigned long keysym, bool withShift);

  struct _XDisplay *display = nullptr;
};

// Starts an Xvfb server of its own on a free display number and stops it on destruction.
class XvfbServer
{
public:
  explicit XvfbServer(const std::vector<std::string> &extraArguments = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer &) = delete;
  XvfbServer &operator=(const XvfbServer &) = delete;

  bool Running() const { return !this->name.empty(); }
  const std::string &Display() const { return this->name; }

private:
  int pid = -1;
  std::string name;
};
