#include "host/application.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <boost/json/value_from.hpp>

#include "bridge/scripts/page_scripts.hpp"
#include "host/label.hpp"
#include "host/own_scheme.hpp"

namespace quillo {

Application::Application(CompiledContext context, PlatformTraits traits, std::string invoke_key,
                         std::string invoke_script, std::string relay_event,
                         const std::optional<std::string>& automation_variable)
    : context_(std::move(context)),
      traits_(std::move(traits)),
      invoke_key_(std::move(invoke_key)),
      invoke_script_(std::move(invoke_script)),
      relay_script_(scripts::message_relay_script(relay_event, invoke_key_)),
      base_url_(hosted_app_base_url(context_.config)),
      menu_(build_default_menu({
          .package_name = context_.package.name,
          .application_name = context_.package.name,
          .about = {context_.package.name, to_string(context_.package.version),
                    context_.config.bundleCopyright},
          .conventions = traits_.menu,
      })),
      dispatcher_(context_.permissions, base_url_, invoke_key_),
      contexts_(automation_variable) {
  for (auto& group : make_builtin_groups(pending_)) dispatcher_.add_group(std::move(group));
}

int Application::run(Platform& platform) {
  Result<int> status = run_until_exit(platform);
  if (!status) fatal(status.error().message);
  return *status;
}

Result<int> Application::run_until_exit(Platform& platform) {
  platform_ = &platform;
  int status = platform.run_loop();
  // Windows still open at Quit go without close requests or destroyed events. Releasing them
  // releases the web views, and with the last web context the engine writes out cookies and web
  // storage.
  quitting_ = true;
  for (const std::string& label : windows_.labels()) {
    WindowRecord* record = windows_.find(label);
    if (record != nullptr && record->recovery) record->recovery->closing();
  }
  windows_.clear();
  contexts_.clear();
  platform.finish();
  platform_ = nullptr;
  if (failure_) return Error{*failure_};
  return status != 0 ? status : exit_status_;
}

Result<WindowPlan> Application::plan_window(const WindowSpec& window_config) const {
  if (auto valid = check_label(window_config.label); !valid) return valid.error();
  if (auto unique = windows_.check_unique(window_config.label, window_config.label); !unique) {
    return unique.error();
  }
  auto url = resolve_page_address(window_config.url, base_url_);
  if (!url) return url.error();

  scripts::PageScriptOptions options;
  options.window_label = window_config.label;
  options.webview_label = window_config.label;
  options.freeze_prototype = context_.config.freezePrototype;
  options.zoom_hotkeys = window_config.zoomHotkeysEnabled;
  options.use_https_scheme = window_config.useHttpsScheme;
  options.os_name = traits_.os_name;
  return WindowPlan{window_config.label, *url, origin_of(*url),
                    scripts::page_scripts(invoke_script_, options)};
}

Result<void> Application::create_window(const WindowSpec& window_config) {
  auto plan = plan_window(window_config);
  if (!plan) return plan.error();
  const std::string& label = plan->label;

  auto native = platform_->create_window(window_config);
  if (!native) return Error{"runtime error: " + native.error().message};

  auto context = attach_context(window_config, label);
  if (!context) return Error{"runtime error: failed to create webview: " + context.error().message};
  auto view = platform_->create_web_view(**native, **context, window_config,
                                         {plan->scripts, relay_script_});
  if (!view) {
    contexts_.detach(label);
    return Error{"runtime error: failed to create webview: " + view.error().message};
  }
  // "about:blank" is not loaded at all: the view stays empty.
  if (plan->url.buffer() != "about:blank")
    platform_->load(**native, std::string(plan->url.buffer()));

  WindowRecord record;
  record.label = label;
  record.native = std::move(*native);
  record.webviews = {label};
  record.listeners = {emitter(label)};
  record.origin = plan->origin;
  record.recovery = std::make_unique<PageRecovery>(
      *platform_, *record.native, [this](PredefinedAction action) { on_menu_action(action); });
  if (auto inserted = windows_.insert(record); !inserted) {
    release_native(record);  // The window goes before its web context.
    contexts_.detach(label);
    return inserted.error();
  }
  boost::json::value payload = {{"label", label}};
  raise("korvo://webview-created", payload, {});
  raise("korvo://window-created", payload, {});
  return {};
}

Result<NativeContext*> Application::attach_context(const WindowSpec& window_config,
                                                   const std::string& label) {
  WebContext& context = contexts_.attach(window_config.dataDirectory, label);
  if (context.native) return context.native.get();
  context.registered_schemes = {std::string(kOwnScheme), std::string(kIpcScheme)};
  auto native = platform_->create_web_context(context);
  if (!native) {
    contexts_.detach(label);
    return native.error();
  }
  context.native = std::move(*native);
  return context.native.get();
}

void Application::on_activate() {
  if (!started_) {
    started_ = true;
    platform_->install_menu(menu_);
    for (const WindowSpec& window_config : context_.config.windows) {
      if (!window_config.create) continue;
      if (auto created = create_window(window_config); !created) {
        fail("Failed to setup app: " + created.error().message);
        return;
      }
    }
    return;
  }
  // A second start while the shell runs: nothing new opens. As with a Dock click, a visible
  // window comes to the front and a minimised one stays minimised.
  bool any_visible = false;
  for (const std::string& label : windows_.labels()) {
    WindowRecord* window = windows_.find(label);
    if (window != nullptr && window->native && platform_->raise_if_visible(*window->native)) {
      any_visible = true;
    }
  }
  if (app_callback_) app_callback_(Reopen{any_visible});
}

void Application::on_close_request(NativeWindow& window) {
  if (WindowRecord* record = windows_.find(&window)) request_close(record->label);
}

void Application::request_close(std::string label) {
  WindowRecord* record = windows_.find(label);
  if (record == nullptr || !record->native) return;
  if (!run_close_request(label, record->listeners, app_callback_)) return;
  // The observers may have closed the window themselves meanwhile.
  record = windows_.find(label);
  if (record == nullptr || !record->native) return;
  // Releasing the native state closes the window; its own events stop there, and the destroyed
  // event comes from here.
  release_native(*record);
  window_gone(label);
}

void Application::release_native(WindowRecord& window) {
  if (window.recovery) {
    window.recovery->closing();
    window.recovery.reset();
  }
  window.native.reset();
}

void Application::window_gone(const std::string& label) {
  WindowRecord* record = windows_.find(label);
  if (record == nullptr) return;
  dispatch_window_event(label, Destroyed{}, record->listeners, app_callback_);
  std::optional<WindowRecord> removed = windows_.remove(label);
  for (const std::string& webview : removed->webviews) {
    listeners_.remove_webview(webview);
    // The web context ends with the last web view that uses it.
    contexts_.detach(webview);
  }
  if (quitting_ || !windows_.empty()) return;
  if (std::optional<int> exit_code = run_exit_request(std::nullopt, app_callback_)) {
    exit_status_ = *exit_code;
    quit();
  }
}

void Application::on_window_event(NativeWindow& window, const WindowEvent& event) {
  WindowRecord* record = windows_.find(&window);
  if (record == nullptr) return;
  dispatch_window_event(record->label, event, record->listeners, app_callback_);
}

void Application::on_scale_factor(NativeWindow& window, double factor, int width, int height) {
  WindowRecord* record = windows_.find(&window);
  if (record == nullptr || !update_scale_factor(record->scale_factor, factor)) return;
  on_window_event(window, ScaleFactorChanged{factor, static_cast<std::uint32_t>(std::max(width, 0)),
                                             static_cast<std::uint32_t>(std::max(height, 0))});
}

void Application::on_theme(Theme theme) {
  for (const std::string& label : windows_.labels()) {
    WindowRecord* record = windows_.find(label);
    if (record == nullptr || !update_theme(record->theme, theme)) continue;
    dispatch_window_event(label, ThemeChanged{theme}, record->listeners, app_callback_);
  }
}

void Application::on_page_load(NativeWindow& window, std::string_view, PageLoadStage stage) {
  // No page-load observer is installed in this build: neither the application nor a command
  // group watches loads, and nothing reaches the page.
  WindowRecord* record = windows_.find(&window);
  if (record == nullptr || stage != PageLoadStage::Started) return;
  if (record->recovery) record->recovery->committed();
  if (!record->queued_scripts) return;
  std::vector<std::string> queued = std::move(*record->queued_scripts);
  record->queued_scripts.reset();
  for (std::string& script : queued) evaluate(*record, std::move(script));
}

void Application::on_ipc_request(const NativeWindow* window, SchemeRequest request,
                                 SchemeReply reply) {
  std::optional<WebviewRef> webview;
  if (const WindowRecord* record = windows_.find(window)) {
    webview = WebviewRef{record->label, record->webviews.front()};
  }
  handle_scheme_request(dispatcher_, webview, std::move(request), std::move(reply));
}

void Application::on_ipc_message(NativeWindow& window, std::string_view text,
                                 std::string_view frame_url, std::string_view document,
                                 std::optional<CallbackId> reject) {
  const WindowRecord* record = windows_.find(&window);
  if (record == nullptr) return;  // The window is closing: the message is ignored.
  std::string label = record->label;
  handle_posted_message(
      dispatcher_, WebviewRef{label, record->webviews.front()}, text, frame_url, document, reject,
      [this, platform = platform_, label](std::string script) {
        // Answers that come at once go out at once, inside the engine's call; later ones from
        // any thread come through the main loop. They run in the bridge's world, where only the
        // relay of the page load that made the call takes them.
        platform->run_on_main_thread([this, platform, label, script = std::move(script)] {
          WindowRecord* w = windows_.find(label);
          if (w != nullptr && w->native) {
            platform->evaluate_script(*w->native, script, ScriptWorld::Bridge);
          }
        });
      });
}

SchemeResponse Application::own_scheme_response(const NativeWindow* window,
                                                std::string_view uri) const {
  const WindowRecord* record = windows_.find(window);
  std::string origin = record != nullptr ? record->origin : origin_of(base_url_);
  return answer_own_scheme(uri, origin, context_.assets);
}

void Application::on_menu_action(PredefinedAction action) {
  NativeWindow* active = active_window();
  auto edit = [&](EditCommand command) {
    if (active != nullptr) platform_->edit_command(*active, command);
  };
  auto window = [&](WindowCommand command) {
    if (active != nullptr) platform_->window_command(*active, command);
  };
  switch (action) {
    case PredefinedAction::Copy:
      return edit(EditCommand::Copy);
    case PredefinedAction::Cut:
      return edit(EditCommand::Cut);
    case PredefinedAction::Paste:
      return edit(EditCommand::Paste);
    case PredefinedAction::SelectAll:
      return edit(EditCommand::SelectAll);
    case PredefinedAction::Undo:
      return edit(EditCommand::Undo);
    case PredefinedAction::Redo:
      return edit(EditCommand::Redo);
    case PredefinedAction::Minimize:
      return window(WindowCommand::Minimize);
    case PredefinedAction::Maximize:
      return window(WindowCommand::ToggleMaximize);
    case PredefinedAction::Fullscreen:
      return window(WindowCommand::ToggleFullscreen);
    case PredefinedAction::Hide:
      return platform_->hide_application();
    case PredefinedAction::CloseWindow:
      // Through the close request, exactly like the window's close button.
      if (active != nullptr) on_close_request(*active);
      return;
    case PredefinedAction::Quit:
      return quit();
    case PredefinedAction::About:
      if (const AboutData* about = find_about(menu_)) {
        platform_->show_about(*about, context_.icon, active);
      }
      return;
    case PredefinedAction::HideOthers:
    case PredefinedAction::Services:
      return;  // Only in menus of platforms that have them; they act through the platform.
  }
}

PageRecovery* Application::recovery_of(NativeWindow& window) {
  WindowRecord* record = windows_.find(&window);
  return record != nullptr ? record->recovery.get() : nullptr;
}

void Application::on_page_process_ended(NativeWindow& window) {
  if (PageRecovery* recovery = recovery_of(window)) recovery->process_ended();
}

void Application::on_reload_request(NativeWindow& window) {
  if (PageRecovery* recovery = recovery_of(window)) recovery->reload_requested();
}

bool Application::on_load_failed(NativeWindow& window, std::string_view url, LoadFailure failure) {
  PageRecovery* recovery = recovery_of(window);
  return recovery != nullptr && recovery->load_failed(url, failure);
}

void Application::on_page_responsive(NativeWindow& window, bool responsive) {
  if (PageRecovery* recovery = recovery_of(window)) recovery->responsiveness_changed(responsive);
}

void Application::on_page_answered(NativeWindow& window) {
  if (PageRecovery* recovery = recovery_of(window)) recovery->page_answered();
}

bool Application::on_page_shortcut(NativeWindow& window, PredefinedAction action) {
  PageRecovery* recovery = recovery_of(window);
  return recovery != nullptr && recovery->window_shortcut(action);
}

void Application::on_network_available() {
  for (const std::string& label : windows_.labels()) {
    WindowRecord* record = windows_.find(label);
    if (record != nullptr && record->recovery) record->recovery->network_available();
  }
}

void Application::evaluate(NativeWindow& window, std::string script) {
  if (WindowRecord* record = windows_.find(&window)) evaluate(*record, std::move(script));
}

void Application::evaluate(WindowRecord& window, std::string script) {
  if (!window.native) return;
  if (window.queued_scripts) {
    window.queued_scripts->push_back(std::move(script));
    return;
  }
  platform_->evaluate_script(*window.native, script);
}

void Application::quit() {
  if (quitting_) return;
  quitting_ = true;
  if (platform_ != nullptr) platform_->quit();
}

void Application::fail(std::string message) {
  if (!failure_) failure_ = std::move(message);
  quitting_ = true;
  if (platform_ != nullptr) platform_->quit();
}

NativeWindow* Application::active_window() {
  // The window with the keyboard focus, or the first one.
  if (NativeWindow* active = platform_->active_window(); windows_.find(active) != nullptr) {
    return active;
  }
  for (const std::string& label : windows_.labels()) {
    if (WindowRecord* record = windows_.find(label); record->native) return record->native.get();
  }
  return nullptr;
}

void Application::raise(std::string_view event, const boost::json::value& payload,
                        const EventScope& scope) {
  for (EventDelivery& delivery : listeners_.raise(event, payload, scope)) {
    std::optional<std::string> window = windows_.window_of_webview(delivery.webview_label);
    if (WindowRecord* record = window ? windows_.find(*window) : nullptr) {
      evaluate(*record, std::move(delivery.script));
    }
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

}  // namespace quillo
