#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_config.hpp"
#include "core/result.hpp"
#include "host/close_protocol.hpp"
#include "host/page_recovery.hpp"
#include "host/platform.hpp"

namespace quillo {

// One open window: the only record of it anywhere. It owns the window's native state, so
// dropping the record takes the window off the screen.
struct WindowRecord {
  std::string label;
  NativeWindowPtr native;             // Owned; null once the window is closing.
  std::vector<std::string> webviews;  // Labels of the hosted web views (one, of the same label).
  std::vector<WindowEventListener> listeners;
  std::string origin;  // The page's origin, allowed by the own scheme's answers.
  double scale_factor = 1.0;
  Theme theme = Theme::Light;
  // Scripts held back until the first load has committed; empty (no queue) from then on.
  std::optional<std::vector<std::string>> queued_scripts = std::vector<std::string>{};
  // What the window does when its page ends, hangs or cannot be reached. Borrows the native
  // state, so it goes first.
  std::unique_ptr<PageRecovery> recovery;
};

// The open windows by label.
class WindowTable {
 public:
  // Fails with the text for the first clash: the window label, then the web-view label.
  Result<void> check_unique(std::string_view window_label, std::string_view webview_label) const;

  // Enters a window; fails, changing nothing and handing the record back, when any label is taken
  // (also within the record).
  Result<WindowRecord*> insert(WindowRecord& record);

  // The window with this label, or null.
  WindowRecord* find(std::string_view label);
  const WindowRecord* find(std::string_view label) const;

  // The window that owns this native state, or null (also once it is closing).
  WindowRecord* find(const NativeWindow* native);
  const WindowRecord* find(const NativeWindow* native) const;

  // The label of the window hosting the web view with this label, or empty.
  std::optional<std::string> window_of_webview(std::string_view webview_label) const;

  // Removes the window and returns its record, if any.
  std::optional<WindowRecord> remove(std::string_view label);

  // Removes every window at once, taking them off the screen without any event. The table is
  // empty before the first window goes, for whatever the window system reports meanwhile.
  void clear();

  bool empty() const { return windows_.empty(); }
  std::size_t size() const { return windows_.size(); }

  // The labels in order; a copy, so the table may change while the caller walks it.
  std::vector<std::string> labels() const;

 private:
  std::map<std::string, WindowRecord, std::less<>> windows_;
};

}  // namespace quillo
