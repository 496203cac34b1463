#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "host/window.hpp"

namespace quillo {

// The open windows by label: the only owner of each.
class WindowTable {
 public:
  // Fails with the text for the first clash: the window label, then the web-view label.
  Result<void> check_unique(std::string_view window_label, std::string_view webview_label) const;

  // Enters a window; fails, changing nothing, when any of its labels is taken (also within it).
  Result<Window*> insert(std::shared_ptr<Window> window);

  // The window with this label, or null.
  Window* find(std::string_view label) const;

  // The label of the window hosting the web view with this label, or empty.
  std::optional<std::string> window_of_webview(std::string_view webview_label) const;

  // Removes the window and hands it over, if there is one.
  std::shared_ptr<Window> remove(std::string_view label);

  // Removes every window at once, taking them off the screen without any event. The table is
  // empty before the first window goes, for whatever the window system reports meanwhile.
  void clear();

  bool empty() const { return windows_.empty(); }
  std::size_t size() const { return windows_.size(); }

  // The windows in label order; a copy that keeps each alive, so the table may change while the
  // caller walks it.
  std::vector<std::shared_ptr<Window>> all() const;

 private:
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
};

}  // namespace quillo
