#include "host/application.hpp"

#include <utility>

#include <boost/json/value_from.hpp>

#include "bridge/scripts/page_scripts.hpp"
#include "host/label.hpp"
#include "host/own_scheme.hpp"

namespace quillo {

Application::Application(CompiledContext context, std::string invoke_key, std::string invoke_script,
                         std::string relay_event)
    : context_(std::move(context)),
      invoke_key_(std::move(invoke_key)),
      invoke_script_(std::move(invoke_script)),
      relay_event_(std::move(relay_event)),
      relay_script_(scripts::message_relay_script(relay_event_)),
      base_url_(hosted_app_base_url(context_.config)),
      menu_(build_default_menu({
          .package_name = context_.package.name,
          .application_name = context_.package.name,
          .about = {context_.package.name, to_string(context_.package.version),
                    context_.config.bundleCopyright},
          .platform = MenuPlatform::Linux,
      })),
      dispatcher_(context_.permissions, base_url_, invoke_key_) {
  for (auto& group : make_builtin_groups(pending_)) dispatcher_.add_group(std::move(group));
}

Result<WindowPlan> Application::plan_window(const WindowSpec& window_config) const {
  if (auto valid = check_label(window_config.label); !valid) return valid.error();
  if (auto unique = windows_.check_unique(window_config.label, window_config.label); !unique)
    return unique.error();
  auto url = resolve_page_address(window_config.url, base_url_);
  if (!url) return url.error();

  scripts::PageScriptOptions options;
  options.window_label = window_config.label;
  options.webview_label = window_config.label;
  options.freeze_prototype = context_.config.freezePrototype;
  options.zoom_hotkeys = window_config.zoomHotkeysEnabled;
  options.use_https_scheme = window_config.useHttpsScheme;
  options.os_name = "linux";
  options.relay_event = relay_event_;
  WindowPlan plan{window_config.label, *url, origin_of(*url),
                  scripts::page_scripts(invoke_script_, options)};
  return plan;
}

const WindowSpec* Application::window_spec(std::string_view label) const {
  for (const WindowSpec& window_config : context_.config.windows) {
    if (window_config.label == label) return &window_config;
  }
  return nullptr;
}

void Application::add_window(const WindowPlan& plan, NativeHandle window) {
  const std::string& label = plan.label;
  WindowRecord record{label, window, {WebviewRecord{label, window}}, {emitter(label)}};
  if (auto inserted = windows_.insert(std::move(record)); !inserted) return;
  window_states_[label] = {plan.origin};
  boost::json::value payload = {{"label", label}};
  raise("korvo://webview-created", payload, {});
  raise("korvo://window-created", payload, {});
}

bool Application::request_close(NativeHandle window) {
  WindowRecord* record = windows_.find_by_native(window);
  if (record == nullptr || record->native_window == nullptr) return false;
  std::string label = record->label;
  if (!run_close_request(label, record->listeners, app_callback_)) return false;
  windows_.release_native(label);
  return true;
}

std::optional<int> Application::window_destroyed(NativeHandle window) {
  WindowRecord* record = windows_.find_by_native(window);
  if (record == nullptr) return std::nullopt;
  std::string label = record->label;
  dispatch_window_event(label, Destroyed{}, record->listeners, app_callback_);
  windows_.remove(label);
  window_states_.erase(label);
  listeners_.remove_webview(label);
  if (!windows_.empty()) return std::nullopt;
  return run_exit_request(std::nullopt, app_callback_);
}

void Application::window_event(NativeHandle window, const WindowEvent& event) {
  WindowRecord* record = windows_.find_by_native(window);
  if (record == nullptr) return;
  dispatch_window_event(record->label, event, record->listeners, app_callback_);
}

void Application::scale_factor_changed(NativeHandle window, double factor, int width, int height) {
  WindowRecord* record = windows_.find_by_native(window);
  if (record == nullptr) return;
  auto state = window_states_.find(record->label);
  if (state == window_states_.end() || !update_scale_factor(state->second.scale_factor, factor))
    return;
  window_event(window, ScaleFactorChanged{factor, static_cast<std::uint32_t>(std::max(width, 0)),
                                          static_cast<std::uint32_t>(std::max(height, 0))});
}

void Application::theme_changed(NativeHandle window, Theme theme) {
  WindowRecord* record = windows_.find_by_native(window);
  if (record == nullptr) return;
  auto state = window_states_.find(record->label);
  if (state == window_states_.end() || !update_theme(state->second.theme, theme)) return;
  window_event(window, ThemeChanged{theme});
}

void Application::reopen(bool has_visible_windows) {
  if (app_callback_) app_callback_(Reopen{has_visible_windows});
}

void Application::page_load(std::string_view, std::string_view, PageLoadStage) {
  // No page-load observer is installed in this build: neither the application nor a command
  // group watches loads, and nothing reaches the page.
}

void Application::handle_ipc_request(const std::optional<std::string>& webview_label,
                                     SchemeRequest request, SchemeReply reply) {
  std::optional<WebviewRef> webview = webview_label ? webview_ref(*webview_label) : std::nullopt;
  handle_scheme_request(dispatcher_, webview, std::move(request), std::move(reply));
}

void Application::handle_ipc_message(const std::string& webview_label, std::string_view text,
                                     std::string_view frame_url, ScriptSink evaluate) {
  std::optional<WebviewRef> webview = webview_ref(webview_label);
  if (!webview) return;  // The web view is gone: the message is ignored.
  handle_posted_message(dispatcher_, *webview, text, frame_url, std::move(evaluate));
}

SchemeResponse Application::own_scheme_response(std::string_view webview_label,
                                                std::string_view uri) const {
  auto state = window_states_.find(webview_label);
  std::string origin = state != window_states_.end() ? state->second.origin : origin_of(base_url_);
  return answer_own_scheme(uri, origin, context_.assets);
}

void Application::raise(std::string_view event, const boost::json::value& payload,
                        const EventScope& scope) {
  for (EventDelivery& delivery : listeners_.raise(event, payload, scope)) {
    if (run_script_) run_script_(delivery.webview_label, std::move(delivery.script));
  }
}

WindowEventListener Application::emitter(std::string label) {
  // Raises each window event for the page listeners of this window; for a close request it first
  // holds the close back when a page listens for it.
  return [this, label = std::move(label)](const WindowEvent& event) {
    if (const auto* close = std::get_if<CloseRequested>(&event)) {
      if (listeners_.close_request_held(label)) close->hold_back.send();
    }
    raise(page_event_name(event), nullptr, {EventScope::Kind::Window, label});
  };
}

std::optional<WebviewRef> Application::webview_ref(std::string_view webview_label) const {
  std::optional<std::string> window = windows_.window_of_webview(webview_label);
  if (!window) return std::nullopt;
  return WebviewRef{*window, std::string(webview_label)};
}

}  // namespace quillo
