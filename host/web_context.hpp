#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/platform.hpp"

namespace quillo {

// The environment variable that, set to exactly "true", lets a web context allow automation.
inline constexpr const char* kWebviewAutomationVariable = "KORVO_WEBVIEW_AUTOMATION";

// One web context shared by the web views with the same data-directory key.
struct WebContext {
  std::optional<std::filesystem::path> data_directory;  // The key; absent is a key of its own.
  bool allows_automation = false;
  std::vector<std::string> webview_labels;
  std::set<std::string, std::less<>> registered_schemes;
  NativeContextPtr native;  // The engine's context; null until the platform has made it.
};

// The web contexts by data-directory key. A context lives while a web view uses it.
class WebContextTable {
 public:
  // `automation_variable` is the value of KORVO_WEBVIEW_AUTOMATION, if set; only "true" counts.
  explicit WebContextTable(const std::optional<std::string>& automation_variable);

  // Whether automation is on: every web view then uses the absent key.
  bool automation() const { return automation_; }

  // The key a web view with this data directory uses.
  std::optional<std::filesystem::path> key_for(
      const std::optional<std::filesystem::path>& data_directory) const;

  // The context for the web view, created when missing, with the label recorded in it. With
  // automation on, the first context ever created allows automation. The reference is valid
  // until the next attach() or detach().
  WebContext& attach(const std::optional<std::filesystem::path>& data_directory,
                     std::string webview_label);

  // Forgets the label. When its context has no label left the context is removed and returned;
  // dropping it releases the engine's context.
  std::optional<WebContext> detach(std::string_view webview_label);

  // The context for this data directory (after the automation rule), or null.
  WebContext* find(const std::optional<std::filesystem::path>& data_directory);

  // Removes every context, releasing the engine's contexts.
  void clear() { std::exchange(contexts_, {}).clear(); }

  std::size_t size() const { return contexts_.size(); }

 private:
  bool automation_ = false;
  bool automation_granted_ = false;
  std::vector<WebContext> contexts_;  // Few; looked up linearly.
};

}  // namespace quillo
