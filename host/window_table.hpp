#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "host/close_protocol.hpp"
#include "host/native_handle.hpp"

namespace quillo {

// One web view hosted by a window.
struct WebviewRecord {
  std::string label;
  NativeHandle native_webview = nullptr;
};

// One open window.
struct WindowRecord {
  std::string label;
  NativeHandle native_window = nullptr;  // Null once the window has been closed.
  std::vector<WebviewRecord> webviews;
  std::vector<WindowEventListener> listeners;
};

// The open windows by label, with two more indexes: native window identity to label, because
// native events name windows by identity, and web-view label to the window hosting it.
class WindowTable {
 public:
  // Fails with the text for the first clash: the window label, then the web-view label.
  Result<void> check_unique(std::string_view window_label, std::string_view webview_label) const;

  // Enters a window with its web views; fails, changing nothing, when any label is taken (also
  // within the record). A non-null native window must not be entered twice.
  Result<void> insert(WindowRecord record);

  // The window with this label, or null.
  WindowRecord* find(std::string_view label);
  const WindowRecord* find(std::string_view label) const;

  // The window entered with this native window, or null. Still found after release_native().
  WindowRecord* find_by_native(NativeHandle native_window);

  // The web view with this label and the label of its window, or empty.
  const WebviewRecord* find_webview(std::string_view webview_label) const;
  std::optional<std::string> window_of_webview(std::string_view webview_label) const;

  // Drops the record's native window (the window is closing) and returns it; the identity index
  // keeps it so that the window's last events still find the record.
  NativeHandle release_native(std::string_view label);

  // Removes the window, its identity-index entry and its web views; returns the record, if any.
  std::optional<WindowRecord> remove(std::string_view label);
  std::optional<WindowRecord> remove_by_native(NativeHandle native_window);

  bool empty() const { return windows_.empty(); }
  std::size_t size() const { return windows_.size(); }

  // The labels in order; a copy, so the table may change while the caller walks it.
  std::vector<std::string> labels() const;

 private:
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::map<NativeHandle, std::string> by_native_;
  std::map<std::string, std::string, std::less<>> webview_owner_;
};

}  // namespace quillo
