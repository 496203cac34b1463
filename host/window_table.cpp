#include "host/window_table.hpp"

#include <algorithm>
#include <cassert>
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
  if (webview_owner_.contains(webview_label)) return webview_exists(webview_label);
  return {};
}

Result<void> WindowTable::insert(WindowRecord record) {
  if (windows_.contains(record.label)) return window_exists(record.label);
  std::set<std::string_view> seen;
  for (const auto& webview : record.webviews) {
    if (webview_owner_.contains(webview.label) || !seen.insert(webview.label).second) {
      return webview_exists(webview.label);
    }
  }
  assert(record.native_window == nullptr || !by_native_.contains(record.native_window));

  for (const auto& webview : record.webviews) webview_owner_.emplace(webview.label, record.label);
  if (record.native_window != nullptr) by_native_.emplace(record.native_window, record.label);
  std::string label = record.label;
  windows_.emplace(std::move(label), std::move(record));
  return {};
}

WindowRecord* WindowTable::find(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

const WindowRecord* WindowTable::find(std::string_view label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

WindowRecord* WindowTable::find_by_native(NativeHandle native_window) {
  const auto it = by_native_.find(native_window);
  return it == by_native_.end() ? nullptr : find(it->second);
}

const WebviewRecord* WindowTable::find_webview(std::string_view webview_label) const {
  const auto owner = webview_owner_.find(webview_label);
  if (owner == webview_owner_.end()) return nullptr;
  const WindowRecord* window = find(owner->second);
  if (window == nullptr) return nullptr;
  const auto it = std::ranges::find(window->webviews, webview_label, &WebviewRecord::label);
  return it == window->webviews.end() ? nullptr : &*it;
}

std::optional<std::string> WindowTable::window_of_webview(std::string_view webview_label) const {
  const auto owner = webview_owner_.find(webview_label);
  if (owner == webview_owner_.end()) return std::nullopt;
  return owner->second;
}

NativeHandle WindowTable::release_native(std::string_view label) {
  WindowRecord* window = find(label);
  if (window == nullptr) return nullptr;
  return std::exchange(window->native_window, nullptr);
}

std::optional<WindowRecord> WindowTable::remove(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  WindowRecord record = std::move(it->second);
  windows_.erase(it);
  // The record may have released its native window already, so match the index by label.
  std::erase_if(by_native_, [&](const auto& entry) { return entry.second == record.label; });
  for (const auto& webview : record.webviews) webview_owner_.erase(webview.label);
  return record;
}

std::optional<WindowRecord> WindowTable::remove_by_native(NativeHandle native_window) {
  const auto it = by_native_.find(native_window);
  if (it == by_native_.end()) return std::nullopt;
  const std::string label = it->second;
  return remove(label);
}

std::vector<std::string> WindowTable::labels() const {
  std::vector<std::string> result;
  result.reserve(windows_.size());
  for (const auto& entry : windows_) result.push_back(entry.first);
  return result;
}

}  // namespace quillo
