#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_config.hpp"

namespace quillo {

// A one-shot signal an observer sends to hold a close or an exit back. Copies share one signal.
// The host takes it once, without waiting; a send after that has no effect.
class HoldBack {
 public:
  HoldBack();

  // Asks to hold back. Only the first send before take() counts.
  void send() const;

  // True when a send came before this first take; every later take answers false.
  bool take() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A drag position in points from the web view's top-left corner.
struct DragPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Window events, one window each. A window system that reports moves would add a "moved" event
// ("korvo://move"); GTK 4 reports none, so this build has no such record.
struct CloseRequested {
  HoldBack hold_back;
};
struct Destroyed {};
struct Resized {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct Focused {};
struct Unfocused {};
struct ScaleFactorChanged {
  double scale_factor = 1.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct ThemeChanged {
  Theme theme = Theme::Light;
};
struct DragEnter {
  std::vector<std::filesystem::path> paths;
  DragPosition position;
};
struct DragOver {
  DragPosition position;
};
struct DragDrop {
  std::vector<std::filesystem::path> paths;
  DragPosition position;
};
struct DragLeave {};

using WindowEvent =
    std::variant<CloseRequested, Destroyed, Resized, Focused, Unfocused, ScaleFactorChanged,
                 ThemeChanged, DragEnter, DragOver, DragDrop, DragLeave>;

// The page event raised for a window event, such as "korvo://close-requested".
std::string_view page_event_name(const WindowEvent& event);

// A pointer coordinate in points, truncated toward zero to 32 bits (saturating, NaN as 0).
std::int32_t drag_coordinate(double points);

// Application events: for the application's own observers only, never for the page. The
// application's ready, opened-URLs and exit events have no record: this build has no observer
// that would hear them, and nothing opens URLs in it.
struct Reopen {
  bool has_visible_windows = false;
};
struct ExitRequested {
  std::optional<int> code;
  HoldBack hold_back;
};
// A window event, shown to the application before the window's listeners or the page see it
// (after the listeners for a close request).
struct WindowEventFor {
  std::string label;
  WindowEvent event;
};

using AppEvent = std::variant<Reopen, ExitRequested, WindowEventFor>;

// A host-side observer of one window's events.
using WindowEventListener = std::function<void(const WindowEvent&)>;

// The application's observer; may be empty.
using AppCallback = std::function<void(const AppEvent&)>;

// Delivers a window event other than a close request: first to the application, then to each
// listener. The listeners are a copy, so a callback may change or remove the window safely.
void dispatch_window_event(std::string_view label, const WindowEvent& event,
                           std::vector<WindowEventListener> listeners, const AppCallback& app);

// Runs a close request: each listener, then the application, sees it with a fresh hold-back
// signal; the signal is then taken once. True when the window should close.
bool run_close_request(std::string_view label, std::vector<WindowEventListener> listeners,
                       const AppCallback& app);

// Raises exit requested with a fresh hold-back signal. The exit code to end with (0 when none was
// given), or empty when the application held the exit back.
std::optional<int> run_exit_request(std::optional<int> code, const AppCallback& app);

// Records a display's new scale factor. True, with the stored factor already updated, when it
// differs from the stored one by at least the double epsilon, so a scale change is raised.
bool update_scale_factor(double& stored, double current);

// Records the window's theme. True when it differs from the one recorded before, so a theme change
// is raised.
bool update_theme(Theme& recorded, Theme current);

}  // namespace quillo
