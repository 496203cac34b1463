#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

using Display = struct _XDisplay;

namespace quillo::e2e {

// An X11 window id; Xlib itself stays out of test code (its macros clash with common names).
using XWindowId = unsigned long;

// A rectangle in root-window pixels.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A position in root-window pixels.
struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A size in pixels.
struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Which top-level window to look for: every given criterion must match.
struct WindowQuery {
  static WindowQuery with_pid(pid_t pid) { return {pid, std::nullopt}; }
  static WindowQuery with_title(std::string title) { return {std::nullopt, std::move(title)}; }

  std::optional<pid_t> pid;          // _NET_WM_PID
  std::optional<std::string> title;  // _NET_WM_NAME, or WM_NAME without it
};

// A connection to the X server named by DISPLAY, for finding, inspecting and driving the windows
// of the process under test. Synthetic input goes through the XTEST extension. X errors, such as
// a window that has just gone away, become error values instead of ending the test process.
class X11Display {
 public:
  // Connects to `name`, or to $DISPLAY without one; fails when it is unset or unreachable, or
  // lacks XTEST.
  static Result<X11Display> open(std::optional<std::string> name = std::nullopt);

  X11Display(X11Display&& other) noexcept;
  X11Display& operator=(X11Display&&) = delete;
  X11Display(const X11Display&) = delete;
  ~X11Display();

  // Waits up to `timeout` for a viewable, managed (not override-redirect) window matching `query`.
  Result<XWindowId> wait_for_window(const WindowQuery& query, std::chrono::milliseconds timeout);

  // The window's title, UTF-8.
  Result<std::string> title(XWindowId window);
  // The position of the window's outer top-left corner on the root window, and its size
  // inside its border (as xwininfo reports them).
  Result<Rect> geometry(XWindowId window);
  // The minimum size in WM_NORMAL_HINTS; nullopt when the window sets none.
  Result<std::optional<Size>> min_size(XWindowId window);
  // WM_CLASS as "instance.Class".
  Result<std::string> wm_class(XWindowId window);

  // The screen's size, and the work area: the first desktop of _NET_WORKAREA when a window manager
  // publishes one, the whole screen otherwise.
  Size screen_size() const;
  Rect work_area();

  // Sends the WM_DELETE_WINDOW message, as a window manager's close button does.
  Result<void> request_close(XWindowId window);
  // Raises the window and gives it the input focus (there may be no window manager to do it).
  Result<void> focus(XWindowId window);
  // Takes the input focus away from every window, as another program taking it would.
  Result<void> unfocus();
  // Presses the keys of a combination such as "Control+w" or "F11" in order, then releases them in
  // reverse order. Names are X keysym names; Control, Shift, Alt and Super mean the left keys.
  Result<void> press_keys(std::string_view combination);
  // Presses the key `name` and releases it `duration` later; the server repeats it meanwhile, as
  // a held key repeats.
  Result<void> hold_key(std::string_view name, std::chrono::milliseconds duration);
  // Moves the pointer to (x, y) on the root window and presses and releases `button` there.
  Result<void> click(int x, int y, unsigned button);
  // Moves the pointer to (x, y) on the root window.
  Result<void> move_pointer(int x, int y);
  // The pointer's position on the root window.
  Result<Point> pointer();

 private:
  explicit X11Display(Display* display) : display_(display) {}
  Result<void> sync(std::string_view what);
  // The key that types `symbol`, bound to a free key when the keyboard has none; 0 when none is
  // free.
  unsigned char key_for(unsigned long symbol);
  std::optional<XWindowId> find(XWindowId parent, const WindowQuery& query, int depth);
  std::optional<std::string> text_property(XWindowId window, const char* name);

  Display* display_ = nullptr;  // owned: closed by the destructor
};

// A private virtual X server (Xvfb) with a screen of a given size, for a test that needs another
// screen than the session's. The server ends with the object.
class VirtualScreen {
 public:
  // Starts Xvfb on the first free display number from 300 up and waits until it answers.
  static Result<std::unique_ptr<VirtualScreen>> start(int width, int height);

  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  // The display name, such as ":301", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  VirtualScreen(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}

  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace quillo::e2e
