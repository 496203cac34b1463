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

Result<WindowRecord*> WindowTable::insert(WindowRecord& record) {
  if (windows_.contains(record.label)) return window_exists(record.label);
  std::set<std::string_view> seen;
  for (const auto& webview : record.webviews) {
    if (window_of_webview(webview) || !seen.insert(webview).second) return webview_exists(webview);
  }
  std::string label = record.label;
  return &windows_.emplace(std::move(label), std::move(record)).first->second;
}

WindowRecord* WindowTable::find(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

const WindowRecord* WindowTable::find(std::string_view label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

WindowRecord* WindowTable::find(const NativeWindow* native) {
  return const_cast<WindowRecord*>(std::as_const(*this).find(native));
}

const WindowRecord* WindowTable::find(const NativeWindow* native) const {
  if (native == nullptr) return nullptr;
  for (const auto& [label, record] : windows_) {
    if (record.native.get() == native) return &record;
  }
  return nullptr;
}

std::optional<std::string> WindowTable::window_of_webview(std::string_view webview_label) const {
  for (const auto& [label, record] : windows_) {
    if (std::ranges::find(record.webviews, webview_label) != record.webviews.end()) return label;
  }
  return std::nullopt;
}

std::optional<WindowRecord> WindowTable::remove(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  WindowRecord record = std::move(it->second);
  windows_.erase(it);
  return record;
}

void WindowTable::clear() {
  auto closing = std::move(windows_);
  windows_.clear();
  closing.clear();
}

std::vector<std::string> WindowTable::labels() const {
  std::vector<std::string> result;
  result.reserve(windows_.size());
  for (const auto& entry : windows_) result.push_back(entry.first);
  return result;
}

}  // namespace quillo
