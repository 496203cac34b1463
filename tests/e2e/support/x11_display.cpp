/*
 * Finds, inspects and drives X11 windows over an Xlib connection, and runs private Xvfb servers.
 * Xlib delivers request errors to one process-wide handler, often long after the call that caused
 * them, so operations send their requests and then call sync(), which waits for the server and
 * turns the recorded error into a failed result. All connections in the process share that record,
 * and an error left in it would be blamed on whichever operation syncs next. Window searches poll,
 * because windows come and go while the tree is being walked.
 */
#include "support/x11_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "support/test_env.hpp"

namespace quillo::e2e {

namespace {

// Xlib's default handler ends the process on any error; keep the first error code instead.
std::atomic<int> g_x_error{Success};

// The exchange succeeds only while the slot holds Success, so follow-up errors cannot overwrite
// the one that set them off. sync() empties the slot again. Xlib ignores the returned value.
int record_x_error(Display*, XErrorEvent* event) {
  int expected = Success;
  g_x_error.compare_exchange_strong(expected, event->error_code);
  return 0;
}

// Frees what Xlib allocated.
template <class T>
struct XFreeGuard {
  // Xlib fills this through its address or it is set from a returned pointer. The memory goes at
  // the end of the scope, so whatever is needed later must be copied out first.
  T* data = nullptr;
  ~XFreeGuard() {
    if (data != nullptr) XFree(data);
  }
};

// The short modifier names are not keysym names themselves ("Control_L" is), hence the table.
// Other names are copied into a string because a string_view need not end in a null byte; an
// unknown one gives NoSymbol, which key_for() answers with 0.
KeySym keysym_for(std::string_view name) {
  if (name == "Control" || name == "Ctrl") return XK_Control_L;
  if (name == "Shift") return XK_Shift_L;
  if (name == "Alt") return XK_Alt_L;
  if (name == "Super") return XK_Super_L;
  return XStringToKeysym(std::string(name).c_str());
}

}  // namespace

Result<X11Display> X11Display::open(std::optional<std::string> display_name) {
  const char* name = display_name ? display_name->c_str() : getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return Error{"DISPLAY is not set"};
  // Installed before connecting, so that no request on the new connection can meet Xlib's default
  // handler.
  XSetErrorHandler(record_x_error);
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return Error{std::string("cannot connect to the X display ") + name};
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Checked once here because the key, button and motion methods all rely on XTEST. No X11Display
  // owns the connection yet, so the failure path has to close it by hand.
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return Error{std::string("the X display ") + name + " lacks the XTEST extension"};
  }
  return X11Display(display);
}

// The source is left with a null pointer so that its destructor does not close the connection the
// new object now owns. A moved-from object must not be used for anything else.
X11Display::X11Display(X11Display&& other) noexcept : display_(other.display_) {
  other.display_ = nullptr;
}

X11Display::~X11Display() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

Result<void> X11Display::sync(std::string_view what) {
  XSync(display_, False);
  // XSync returns after the server has handled all earlier requests, so their errors are in by
  // now. Reading and resetting in one step leaves the next operation a blank record. A vanished
  // window gives, for example, "focusing the window: X error 3 (...)", 3 being BadWindow.
  const int code = g_x_error.exchange(Success);
  if (code == Success) return {};
  char text[256] = {};
  XGetErrorText(display_, code, text, sizeof text);
  return Error{std::string(what) + ": X error " + std::to_string(code) + " (" + text + ")"};
}

std::optional<std::string> X11Display::text_property(XWindowId window, const char* name) {
  const Atom property = XInternAtom(display_, name, False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  XFreeGuard<unsigned char> data;
  // The length counts 32-bit units, so 4096 reads at most 16384 bytes and a longer text is cut
  // there. A missing property leaves the data null and gives nullopt, while an empty one still
  // gets a buffer and gives an empty string.
  if (XGetWindowProperty(display_, window, property, 0, 4096, False, AnyPropertyType, &type,
                         &format, &count, &remaining, &data.data) != Success ||
      data.data == nullptr || format != 8 || (type != utf8 && type != XA_STRING)) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(data.data), count);
}

// Searches depth first and tests a window before its descendants. `depth` is the number of further
// levels to enter below the children of `parent`; at 0 just those children are tested.
std::optional<XWindowId> X11Display::find(XWindowId parent, const WindowQuery& query, int depth) {
  Window root = 0, parent_of = 0;
  XFreeGuard<Window> children;
  unsigned count = 0;
  if (!XQueryTree(display_, parent, &root, &parent_of, &children.data, &count)) return {};
  for (unsigned i = 0; i < count; ++i) {
    const Window child = children.data[i];
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, child, &attributes)) continue;
    // Menus and tooltips usually set override_redirect. A window that fails this test is skipped
    // with its whole subtree, since the descent below also requires `candidate`.
    const bool candidate = attributes.map_state == IsViewable && !attributes.override_redirect &&
                           attributes.c_class == InputOutput;
    bool matches = candidate;
    if (matches && query.pid) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, remaining = 0;
      XFreeGuard<unsigned char> data;
      // A missing property, or one that is not a CARDINAL, comes back with no items, so the
      // pointer is read only after `items == 1`. Xlib hands out format-32 values as longs, hence
      // the cast to unsigned long.
      matches =
          XGetWindowProperty(display_, child, XInternAtom(display_, "_NET_WM_PID", False), 0, 1,
                             False, XA_CARDINAL, &type, &format, &items, &remaining,
                             &data.data) == Success &&
          format == 32 && items == 1 &&
          static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data.data)) == *query.pid;
    }
    if (matches && query.title) {
      // title() syncs, so an error left by a window that vanished earlier in this walk can make it
      // fail here. The window then counts as no match until the next pass of wait_for_window().
      const auto child_title = title(child);
      matches = child_title.ok() && *child_title == *query.title;
    }
    if (matches) return child;
    // A reparenting window manager puts the client window inside its frame.
    if (candidate && depth > 0) {
      if (auto found = find(child, query, depth - 1)) return found;
    }
  }
  return std::nullopt;
}

Result<XWindowId> X11Display::wait_for_window(const WindowQuery& query,
                                              std::chrono::milliseconds timeout) {
  std::optional<XWindowId> found;
  poll_until(
      [&] {
        // Depth 2 tests the root's children and two levels below them: a client window placed
        // directly on the root, or one nested inside a window manager's frame.
        found = find(DefaultRootWindow(display_), query, 2);
        // Windows that vanish while being searched raise errors that mean nothing here.
        (void)sync("searching the window tree");
        return found.has_value();
      },
      timeout);
  if (found) return *found;
  std::string wanted;
  if (query.pid) wanted += " with _NET_WM_PID " + std::to_string(*query.pid);
  if (query.title) wanted += " titled \"" + *query.title + "\"";
  return Error{"no viewable window" + wanted + " appeared within " +
               std::to_string(timeout.count()) + " ms"};
}

Result<std::string> X11Display::title(XWindowId window) {
  auto title = text_property(window, "_NET_WM_NAME");
  if (!title) title = text_property(window, "WM_NAME");
  // The sync comes before the check for a missing title, so that a window that has gone away is
  // reported as an X error and not as one without a title.
  if (auto synced = sync("reading the title"); !synced) return synced.error();
  if (!title) return Error{"the window has no title"};
  return *title;
}

Result<Rect> X11Display::geometry(XWindowId window) {
  XWindowAttributes attributes{};
  Window child = 0;
  int x = 0, y = 0;
  // The window's attributes give a position relative to its parent, which may be a frame, so the
  // origin is translated to the root instead. That origin lies inside the border: with a border of
  // 2, an origin at (102, 52) is returned as (100, 50).
  const bool read =
      XGetWindowAttributes(display_, window, &attributes) &&
      XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  if (auto synced = sync("reading the geometry"); !synced) return synced.error();
  if (!read) return Error{"cannot read the window's geometry"};
  // Like xwininfo: the top-left corner outside the border, the size inside it.
  return Rect{x - attributes.border_width, y - attributes.border_width, attributes.width,
              attributes.height};
}

Result<std::optional<Size>> X11Display::min_size(XWindowId window) {
  XSizeHints hints{};
  long supplied = 0;
  const bool read = XGetWMNormalHints(display_, window, &hints, &supplied);
  if (auto synced = sync("reading WM_NORMAL_HINTS"); !synced) return synced.error();
  // A window without hints is an ordinary answer, not a failure. The flag must be tested because
  // the minimum fields carry no meaning unless PMinSize is set.
  if (!read || (hints.flags & PMinSize) == 0) return std::optional<Size>();
  return std::optional<Size>(Size{hints.min_width, hints.min_height});
}

Result<std::string> X11Display::wm_class(XWindowId window) {
  XClassHint hint{};
  const bool read = XGetClassHint(display_, window, &hint);
  // Xlib allocates the two strings separately. The guards take them before the sync, so the early
  // returns below free them too.
  XFreeGuard<char> name{hint.res_name};
  XFreeGuard<char> class_name{hint.res_class};
  if (auto synced = sync("reading WM_CLASS"); !synced) return synced.error();
  if (!read) return Error{"the window has no WM_CLASS"};
  return std::string(name.data ? name.data : "") + "." + (class_name.data ? class_name.data : "");
}

Size X11Display::screen_size() const {
  const int screen = DefaultScreen(display_);
  return Size{DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

Rect X11Display::work_area() {
  const Size screen = screen_size();
  // Stays the answer when the property is absent or too short. The property holds four numbers per
  // desktop, so reading four from offset 0 takes the first desktop. The sync at the end drops its
  // result; it is there to keep an error from reaching the next operation.
  Rect area{0, 0, screen.width, screen.height};
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  XFreeGuard<unsigned char> data;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_),
                         XInternAtom(display_, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                         &type, &format, &items, &remaining, &data.data) == Success &&
      format == 32 && items >= 4) {
    // Format-32 properties arrive as longs, whatever the platform's width.
    const auto* values = reinterpret_cast<const long*>(data.data);
    area = Rect{static_cast<int>(values[0]), static_cast<int>(values[1]),
                static_cast<int>(values[2]), static_cast<int>(values[3])};
  }
  (void)sync("reading _NET_WORKAREA");
  return area;
}

Result<void> X11Display::request_close(XWindowId window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // Success means that it was sent: the program may still ask the user or stay open, so a test has
  // to wait for the closing itself.
  XSendEvent(display_, window, False, NoEventMask, &event);
  return sync("sending WM_DELETE_WINDOW");
}

Result<void> X11Display::focus(XWindowId window) {
  XRaiseWindow(display_, window);
  // The server refuses the focus with BadMatch for a window that is not viewable, so the window
  // must be mapped first, as one found by wait_for_window() was. If it later goes away, the focus
  // reverts to the pointer's root.
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  return sync("focusing the window");
}

Result<void> X11Display::unfocus() {
  // With the focus set to None the server discards keyboard input until another window is given
  // the focus.
  XSetInputFocus(display_, None, RevertToNone, CurrentTime);
  return sync("taking the focus away");
}

Result<void> X11Display::press_keys(std::string_view combination) {
  std::vector<KeyCode> keys;
  std::size_t start = 0;
  // For "Control+w" the first round takes 0 to 7 and sets `start` to 8, the second takes "w" and
  // sets it to 10, past the size of 9. The `<=` makes an empty name after a trailing plus get
  // looked up instead of silently dropped.
  while (start <= combination.size()) {
    auto end = combination.find('+', start);
    if (end == std::string_view::npos) end = combination.size();
    const std::string_view name = combination.substr(start, end - start);
    const KeyCode code = key_for(keysym_for(name));
    if (code == 0)
      return Error{"no key for \"" + std::string(name) + "\" in " + std::string(combination)};
    keys.push_back(code);
    start = end + 1;
  }
  // Names are all resolved before the first press, so an unknown one returns above with no key
  // left held down. The reverse release keeps modifiers down until the main key is up.
  for (const KeyCode code : keys) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  for (auto code = keys.rbegin(); code != keys.rend(); ++code) {
    XTestFakeKeyEvent(display_, *code, False, CurrentTime);
  }
  return sync("pressing " + std::string(combination));
}

Result<void> X11Display::hold_key(std::string_view name, std::chrono::milliseconds duration) {
  const KeyCode code = key_for(keysym_for(name));
  if (code == 0) return Error{"no key for \"" + std::string(name) + "\""};
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  // The sync also pushes the press out to the server. Left in Xlib's buffer, it would travel
  // together with the release and the key would not be held for `duration`.
  if (auto synced = sync("pressing " + std::string(name)); !synced) return synced.error();
  std::this_thread::sleep_for(duration);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  return sync("releasing " + std::string(name));
}

KeyCode X11Display::key_for(KeySym symbol) {
  if (symbol == NoSymbol) return 0;
  // This finds the key, not the modifiers it needs: "H" gives the same key as "h", so a capital
  // has to be written as "Shift+h".
  if (const KeyCode code = XKeysymToKeycode(display_, symbol); code != 0) return code;
  // Not on the keyboard (a dead key on a US layout): bound to the first key that has no symbol,
  // as a layout with it would have it.
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(display_, &min_code, &max_code);
  XFreeGuard<KeySym> map{XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code),
                                             max_code - min_code + 1, &per_code)};
  if (map.data == nullptr) return 0;
  for (int code = max_code; code >= min_code; --code) {
    // The map is one flat array with `per_code` symbols per key, starting at `min_code`. With a
    // minimum of 8 and 7 symbols per key, key 10 starts at index 14.
    const KeySym* symbols = map.data + (code - min_code) * per_code;
    if (std::all_of(symbols, symbols + per_code, [](KeySym s) { return s == NoSymbol; })) {
      // The symbol goes into both the plain and the shifted place, so Shift does not change what
      // the key types. The binding changes the server's keyboard for all its clients, and nothing
      // in this class undoes it.
      KeySym bound[] = {symbol, symbol};
      XChangeKeyboardMapping(display_, code, 2, bound, 1);
      if (!sync("binding a key")) return 0;
      // Let the clients take in the new keyboard map before the key comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return static_cast<KeyCode>(code);
    }
  }
  return 0;
}

Result<void> X11Display::click(int x, int y, unsigned button) {
  // The server handles one connection's requests in order, so the press lands at the new position.
  // The sync shows that the server took the events, not that the program has reacted; tests must
  // wait for that separately.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  return sync("clicking button " + std::to_string(button));
}

Result<void> X11Display::move_pointer(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  return sync("moving the pointer");
}

Result<Point> X11Display::pointer() {
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  const bool read = XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x,
                                  &root_y, &x, &y, &mask);
  if (auto synced = sync("reading the pointer"); !synced) return synced.error();
  if (!read) return Error{"the pointer is on another screen"};
  return Point{root_x, root_y};
}

}  // namespace quillo::e2e

namespace quillo::e2e {

namespace {

// The process holding an X display's lock file, or -1 when there is none.
pid_t lock_owner(int number) {
  // The file holds the process id as padded decimal text, and `>>` skips the padding. A missing or
  // unreadable file gives -1, which alive() rejects.
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  long pid = -1;
  if (!(lock >> pid)) return -1;
  return static_cast<pid_t>(pid);
}

// Signal 0 tests for the process without sending anything. The check for a positive id matters
// because kill() takes -1 to mean all the processes it may signal.
bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

}  // namespace

Result<std::unique_ptr<VirtualScreen>> VirtualScreen::start(int width, int height) {
  using namespace std::chrono_literals;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  for (int number = 300; number < 350; ++number) {
    // A lock file whose process is gone does not rule the number out.
    if (alive(lock_owner(number))) continue;
    // Appended rather than ":" + ...: GCC 12 at -O2 warns wrongly about that form (-Wrestrict).
    std::string name = ":";
    name += std::to_string(number);
    // Without -noreset the server would reset itself when its last client disconnects, which the
    // readiness probe below does.
    std::vector<std::string> args = {"Xvfb", name,        "-screen", "0",
                                     screen, "-nolisten", "tcp",     "-noreset"};
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error code instead of setting errno. A program that cannot be
    // started would fail for the other numbers as well, so the search ends here.
    if (spawned != 0) return Error{std::string("cannot start Xvfb: ") + std::strerror(spawned)};
    // Owned from here on, so a server that does not get ready within the time limit is stopped
    // when this round of the loop ends.
    std::unique_ptr<VirtualScreen> started(new VirtualScreen(pid, name));
    // Ready once this server holds the lock and answers; it ends at once when the number is taken.
    const bool ready = poll_until(
        [&] {
          // The child has exited and is now reaped. Clearing the id keeps the destructor from
          // signalling a number the system may reuse, and returning true ends the wait early; the
          // check of `pid_` after the wait tells this from success.
          if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            started->pid_ = -1;
            return true;
          }
          // Two tests may both see :300 as free. The one whose server lost the race must not take
          // the winner's answer for its own, so the lock has to name this very child; the loser
          // goes on to :301.
          if (lock_owner(number) != pid) return false;
          Display* probe = XOpenDisplay(name.c_str());
          if (probe == nullptr) return false;
          XCloseDisplay(probe);
          return true;
        },
        10s);
    if (ready && started->pid_ > 0) return started;
  }
  return Error{"no free X display number from :300 to :349 for a private Xvfb"};
}

VirtualScreen::~VirtualScreen() {
  // The id is -1 after start() has reaped the server, and kill() must not get that value.
  // Otherwise the wait that follows SIGTERM reaps the child and returns once the server has ended.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace quillo::e2e
