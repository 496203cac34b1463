/*
 * Groups web views under shared contexts, one per data-directory key: attach() finds or creates
 * the context and records the label, and detach() takes the label out and hands the context over
 * once none is left.
 */
#include "host/web_context.hpp"

#include <algorithm>
#include <utility>

namespace quillo {

// An unset variable compares unequal to "true", as do "1" and "TRUE".
WebContextTable::WebContextTable(const std::optional<std::string>& automation_variable)
    : automation_(automation_variable == "true") {}

std::optional<std::filesystem::path> WebContextTable::key_for(
    const std::optional<std::filesystem::path>& data_directory) const {
  if (automation_) return std::nullopt;
  return data_directory;
}

WebContext* WebContextTable::find(const std::optional<std::filesystem::path>& data_directory) {
  const auto key = key_for(data_directory);
  // Two absent keys compare equal, so views without a directory share one context. Paths compare
  // by their elements, unresolved: "/a/./b" and "/a/b" are different keys.
  const auto it = std::ranges::find(contexts_, key, &WebContext::data_directory);
  return it == contexts_.end() ? nullptr : &*it;
}

WebContext& WebContextTable::attach(const std::optional<std::filesystem::path>& data_directory,
                                    std::string webview_label) {
  WebContext* context = find(data_directory);
  if (context == nullptr) {
    WebContext fresh;
    fresh.data_directory = key_for(data_directory);
    // Only one context may ever be driven by automation.
    fresh.allows_automation = automation_ && !std::exchange(automation_granted_, true);
    context = &contexts_.emplace_back(std::move(fresh));
  }
  context->webview_labels.push_back(std::move(webview_label));
  return *context;
}

std::optional<WebContext> WebContextTable::detach(std::string_view webview_label) {
  for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
    auto& labels = it->webview_labels;
    const auto label = std::ranges::find(labels, webview_label);
    if (label == labels.end()) continue;
    labels.erase(label);
    if (!labels.empty()) return std::nullopt;
    // Moved out before erase(), which destroys or overwrites this slot; returning at once keeps
    // the invalidated iterator from being used again.
    WebContext ended = std::move(*it);
    contexts_.erase(it);
    return ended;
  }
  return std::nullopt;
}

}  // namespace quillo
