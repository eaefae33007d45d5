/*
 * Drives programs on an X display from outside: it lists their windows, fakes pointer and key
 * input through XTest, and reads back pixels and the clipboard. The input methods build on MoveTo
 * and KeyCode, which send an event, sync and then sleep briefly so that the target can react.
 * Window values are snapshots from TopLevelWindows, so geometry and titles can go stale. The
 * methods use the display unchecked, so Connected must be true first. XvfbServer can supply a
 * private display, whose Display() name is what the XClient constructor takes.
 */
#include "XClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
void Pause(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older name that XFetchName reads; a window
// with neither yields an empty string.
std::string TitleOf(Display *display, ::Window window)
{
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  std::string title;
  // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title. A missing property
  // still returns Success but leaves the title empty, which leads to the fallback.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
        Success &&
      data)
  {
    title.assign(reinterpret_cast<char *>(data), count);
    XFree(data);
  }
  if (title.empty())
  {
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name)
    {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// Xlib's default handler ends the process on a protocol error. With this one the failed call just
// reports failure through its own result, if it has one.
int IgnoreErrors(Display *, XErrorEvent *)
{
  return 0;
}
} // namespace

XClient::XClient(const std::string &name)
{
  this->display = XOpenDisplay(name.c_str());
  // The handler is process-wide, so it also covers other display connections in the same process.
  if (this->display)
    XSetErrorHandler(IgnoreErrors);  // windows may vanish between listing and asking about them
}

XClient::~XClient()
{
  if (this->display)
    XCloseDisplay(this->display);
}

void XClient::Sync()
{
  // False keeps queued events; Clipboard relies on this, since its SelectionNotify may already
  // have arrived during its own Sync.
  XSync(this->display, False);
}

std::vector<XClient::Window> XClient::TopLevelWindows()
{
  std::vector<Window> result;
  const ::Window root = DefaultRootWindow(this->display);
  ::Window rootReturn, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(this->display, root, &rootReturn, &parent, &children, &count))
    return result;
  for (unsigned int i = 0; i < count; ++i)
  {
    XWindowAttributes attributes;
    // The attributes may be read only after the call succeeds, so that test comes first. InputOnly
    // windows are skipped because they show nothing on screen.
    if (!XGetWindowAttributes(this->display, children[i], &attributes) || attributes.map_state != IsViewable ||
        attributes.c_class != InputOutput)
      continue;
    Window w;
    w.id = children[i];
    w.title = TitleOf(this->display, children[i]);
    ::Window child;
    // Translating the window's own (0, 0) gives the corner of its contents in root coordinates,
    // inside any border.
    XTranslateCoordinates(this->display, children[i], root, 0, 0, &w.x, &w.y, &child);
    w.width = attributes.width;
    w.height = attributes.height;
    if (w.width > 1 && w.height > 1)
      result.push_back(w);
  }
  if (children)
    XFree(children);
  return result;
}

// Polls about every 100 ms and takes the first match in listing order. Ids in `known` are skipped
// even when a title is given. On timeout `found` is left untouched.
bool XClient::WaitForWindow(const std::string &title, Window &found, int timeoutMs,
                            const std::vector<unsigned long> &known)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end)
  {
    for (const Window &w : this->TopLevelWindows())
    {
      bool isKnown = false;
      for (unsigned long k : known)
        isKnown = isKnown || k == w.id;
      if (isKnown)
        continue;
      if (title.empty() || w.title.find(title) != std::string::npos)
      {
        found = w;
        Pause(400);  // let the toolkit finish its first paint
        // Lists again because size, position or title may have changed during the pause. If the
        // window has gone by then, `found` keeps the first snapshot and the result is still true.
        for (const Window &again : this->TopLevelWindows())
          if (again.id == w.id)
            found = again;
        return true;
      }
    }
    Pause(100);
  }
  return false;
}

// Uses the same filter as TopLevelWindows, so an unmapped window counts as not existing even if
// its id is still valid.
bool XClient::WindowExists(unsigned long id)
{
  for (const Window &w : this->TopLevelWindows())
    if (w.id == id)
      return true;
  return false;
}

void XClient::Focus(const Window &window)
{
  XRaiseWindow(this->display, window.id);
  XSetInputFocus(this->display, window.id, RevertToParent, CurrentTime);
  this->Sync();
  Pause(100);
}

void XClient::MoveTo(int x, int y)
{
  // Screen -1 means the screen the pointer is on; x and y are absolute root coordinates.
  XTestFakeMotionEvent(this->display, -1, x, y, CurrentTime);
  this->Sync();
  Pause(30);
}

void XClient::Click(int x, int y, int button)
{
  this->MoveTo(x, y);
  XTestFakeButtonEvent(this->display, button, True, CurrentTime);
  this->Sync();
  Pause(40);
  XTestFakeButtonEvent(this->display, button, False, CurrentTime);
  this->Sync();
  Pause(150);
}

void XClient::TripleClick(int x, int y)
{
  this->MoveTo(x, y);
  // The pointer stays put and the gaps stay short, so that the three clicks can count as one
  // triple click.
  for (int i = 0; i < 3; ++i)
  {
    XTestFakeButtonEvent(this->display, 1, True, CurrentTime);
    XTestFakeButtonEvent(this->display, 1, False, CurrentTime);
    this->Sync();
    Pause(30);
  }
  Pause(150);
}

void XClient::Drag(int x0, int y0, int x1, int y1)
{
  this->MoveTo(x0, y0);
  Pause(100);
  XTestFakeButtonEvent(this->display, 1, True, CurrentTime);
  this->Sync();
  Pause(300);
  const int steps = 20;
  // Multiplying before dividing keeps the integer steps even: from 10 to 110, step 1 gives 10 +
  // 100 * 1 / 20 = 15 and step 20 gives exactly 110.
  for (int i = 1; i <= steps; ++i)
    this->MoveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  Pause(150);
  XTestFakeButtonEvent(this->display, 1, False, CurrentTime);
  this->Sync();
  Pause(300);
}

void XClient::KeyCode(unsigned int code, bool press)
{
  XTestFakeKeyEvent(this->display, code, press ? True : False, CurrentTime);
  this->Sync();
  Pause(15);
}

void XClient::PressKeysym(unsigned long keysym, bool withShift)
{
  const unsigned int code = XKeysymToKeycode(this->display, keysym);
  // Code 0 means no key carries the symbol. Returning before Shift goes down leaves no key held.
  if (code == 0)
    return;
  const unsigned int shift = XKeysymToKeycode(this->display, XK_Shift_L);
  if (withShift)
    this->KeyCode(shift, true);
  this->KeyCode(code, true);
  this->KeyCode(code, false);
  if (withShift)
    this->KeyCode(shift, false);
}

void XClient::Key(const std::string &keysym, const std::vector<std::string> &modifiers)
{
  // Remembers the modifiers pressed so that they can be released in reverse order after the key.
  std::vector<unsigned int> held;
  for (const std::string &m : modifiers)
  {
    const unsigned int code = XKeysymToKeycode(this->display, XStringToKeysym(m.c_str()));
    this->KeyCode(code, true);
    held.push_back(code);
  }
  const KeySym sym = XStringToKeysym(keysym.c_str());
  const unsigned int code = XKeysymToKeycode(this->display, sym);
  // A symbol on the shifted level of its key (an upper-case letter) needs Shift.
  const bool shifted = XkbKeycodeToKeysym(this->display, code, 0, 0) != sym && XkbKeycodeToKeysym(this->display, code, 0, 1) == sym;
  this->PressKeysym(sym, shifted);
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    this->KeyCode(*it, false);
  Pause(100);
}

void XClient::Type(const std::string &text)
{
  for (char c : text)
  {
    // Latin-1 characters have keysyms equal to their code.
    const KeySym sym = static_cast<unsigned char>(c);
    // A character without a key on the current keyboard map is skipped silently.
    const unsigned int code = XKeysymToKeycode(this->display, sym);
    if (code == 0)
      continue;
    const bool shifted = XkbKeycodeToKeysym(this->display, code, 0, 0) != sym;
    this->PressKeysym(sym, shifted);
  }
  Pause(100);
}

void XClient::SendKey(const Window &window, const std::string &keysym)
{
  XEvent event;
  // Zeroing also clears the modifier state, so the key arrives as unshifted.
  std::memset(&event, 0, sizeof event);
  event.xkey.display = this->display;
  event.xkey.window = window.id;
  event.xkey.root = DefaultRootWindow(this->display);
  event.xkey.subwindow = None;
  event.xkey.time = CurrentTime;
  event.xkey.x = event.xkey.y = 1;
  event.xkey.same_screen = True;
  event.xkey.keycode = XKeysymToKeycode(this->display, XStringToKeysym(keysym.c_str()));
  for (const int type : {KeyPress, KeyRelease})
  {
    event.xkey.type = type;
    // With propagation True, the event passes to an ancestor if no client selected key events on
    // the window itself.
    XSendEvent(this->display, window.id, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  }
  this->Sync();
  Pause(100);
}

void XClient::Close(const Window &window)
{
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(this->display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(this->display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window. That client
  // decides whether to close, so check the outcome with WindowExists.
  XSendEvent(this->display, window.id, False, NoEventMask, &event);
  this->Sync();
  Pause(200);
}

XClient::Image XClient::Grab(int x, int y, int width, int height)
{
  Image image;
  XImage *pixels =
    XGetImage(this->display, DefaultRootWindow(this->display), x, y, width, height, AllPlanes, ZPixmap);
  // A region reaching outside the screen makes XGetImage fail; the caller then gets an image of
  // zero size with no pixels.
  if (!pixels)
    return image;
  image.x = x;
  image.y = y;
  image.width = width;
  image.height = height;
  image.rgb.resize(3 * static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
    {
      const unsigned long p = XGetPixel(pixels, column, row);
      // With width 10, column 3 of row 2 starts at byte 3 * (2 * 10 + 3) = 69, the same layout
      // that Image::At reads.
      std::uint8_t *out = &image.rgb[3 * (static_cast<size_t>(row) * width + column)];
      // Expects red, green and blue in bits 16-23, 8-15 and 0-7: 0x336699 becomes 0x33, 0x66,
      // 0x99.
      out[0] = (p >> 16) & 0xff;
      out[1] = (p >> 8) & 0xff;
      out[2] = p & 0xff;
    }
  XDestroyImage(pixels);
  return image;
}

std::string XClient::Clipboard(int timeoutMs)
{
  const ::Window root = DefaultRootWindow(this->display);
  // The selection's owner delivers the text as a property on a window of the asker, so a tiny one
  // is created and never mapped.
  const ::Window requestor = XCreateSimpleWindow(this->display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(this->display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(this->display, "UTF8_STRING", False);
  const Atom property = XInternAtom(this->display, "CASTREL_TEST_CLIPBOARD", False);
  XConvertSelection(this->display, clipboard, utf8, property, requestor, CurrentTime);
  this->Sync();
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end)
  {
    XEvent event;
    if (XCheckTypedWindowEvent(this->display, requestor, SelectionNotify, &event))
    {
      // None means that the conversion was refused or nobody owns the clipboard; the loop then
      // ends at once with empty text.
      if (event.xselection.property != None)
      {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(this->display, requestor, property, 0, 1 << 24, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data)
        {
          text.assign(reinterpret_cast<char *>(data), count);
          XFree(data);
        }
      }
      break;
    }
    Pause(20);
  }
  XDestroyWindow(this->display, requestor);
  this->Sync();
  return text;
}

XvfbServer::XvfbServer(const std::vector<std::string> &extraArguments)
{
  int fds[2];
  if (pipe(fds) != 0)
    return;
  const pid_t child = fork();
  if (child == 0)
  {
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    words.insert(words.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char *> argv;
    // argv points into the strings of `words`, so `words` must not change after this.
    for (std::string &w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    // Reached only if exec fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  // The parent must drop its write end, or the read loop below would never see end of file when
  // Xvfb dies without answering.
  close(fds[1]);
  if (child < 0)
  {
    close(fds[0]);
    return;
  }
  // Stored before the wait so that the destructor reaps the child even if the server never came
  // up.
  this->pid = child;
  // Xvfb writes its display number to the pipe once it accepts connections.
  std::string number;
  char c;
  // Blocks until a newline or end of file. "99\n" yields the name ":99"; no digits leave the name
  // empty and Running() false.
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (!number.empty())
    this->name = ":" + number;
}

XvfbServer::~XvfbServer()
{
  if (this->pid > 0)
  {
    kill(this->pid, SIGTERM);
    int status;
    // Waiting reaps the child and ensures the server has ended before the destructor returns.
    waitpid(this->pid, &status, 0);
  }
}
