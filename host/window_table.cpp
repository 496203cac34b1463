/*
 * Keeps windows in a map keyed by label and makes sure that window labels and web-view labels stay
 * unique across the table. Web views have no index of their own: window_of_webview scans every
 * window's list, and both check_unique and insert rely on that scan. Lookups give out plain
 * pointers, while remove and all give out shared ownership.
 */
#include "host/window_table.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace quillo {
namespace {

Error window_exists(std::string_view label) {
  return Error{"a window with label `" + std::string(label) + "` already exists"};
}

Error webview_exists(std::string_view label) {
  return Error{"a webview with label `" + std::string(label) + "` already exists"};
}

}  // namespace

Result<void> WindowTable::check_unique(std::string_view window_label,
                                       std::string_view webview_label) const {
  if (windows_.contains(window_label)) return window_exists(window_label);
  if (window_of_webview(webview_label)) return webview_exists(webview_label);
  return {};
}

Result<Window*> WindowTable::insert(std::shared_ptr<Window> window) {
  if (windows_.contains(window->label())) return window_exists(window->label());
  // Catches repeats inside the new window, which the table scan cannot see yet: for web views a,
  // b, a the third insertion into the set fails and the error names a.
  std::set<std::string_view> seen;
  for (const auto& webview : window->webviews()) {
    if (window_of_webview(webview) || !seen.insert(webview).second) return webview_exists(webview);
  }
  // The key is copied out first, because the window pointer is moved into the same emplace call.
  std::string label = window->label();
  return windows_.emplace(std::move(label), std::move(window)).first->second.get();
}

Window* WindowTable::find(std::string_view label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<std::string> WindowTable::window_of_webview(std::string_view webview_label) const {
  for (const auto& [label, window] : windows_) {
    if (std::ranges::find(window->webviews(), webview_label) != window->webviews().end()) {
      return label;
    }
  }
  return std::nullopt;
}

std::shared_ptr<Window> WindowTable::remove(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  std::shared_ptr<Window> window = std::move(it->second);
  windows_.erase(it);
  return window;
}

void WindowTable::clear() {
  auto closing = std::move(windows_);
  // A moved-from map is valid but its contents are unspecified, so this makes it certainly empty
  // before the windows are released.
  windows_.clear();
  closing.clear();
}

std::vector<std::shared_ptr<Window>> WindowTable::all() const {
  std::vector<std::shared_ptr<Window>> windows;
  windows.reserve(windows_.size());
  for (const auto& [label, window] : windows_) windows.push_back(window);
  return windows;
}

}  // namespace quillo
