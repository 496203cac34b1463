/*
 * Drives the application's life over a Platform. run_until_exit() borrows the platform and blocks
 * in its loop; the first activation installs the menu and creates the configured windows, and
 * quit(), fail() or the last window's closing asks the loop to stop. A window is planned first,
 * then built natively, with the earlier steps undone on failure. The window table, web contexts
 * and page listeners all refer to a window by its labels, and window_closed() takes it out of all
 * three. Events travel back to pages as scripts through raise().
 */
#include "host/application.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <boost/json/value_from.hpp>

#include "bridge/scripts/page_scripts.hpp"
#include "host/label.hpp"
#include "host/menu_actions.hpp"
#include "host/own_scheme.hpp"

namespace quillo {

// Members are initialised in the order the header declares them, not the order written here.
// relay_script_, menu_ and dispatcher_ read context_, traits_, invoke_key_ and base_url_, so those
// must stay declared ahead of them; the parameters of the same names are already moved from.
Application::Application(CompiledContext context, PlatformTraits traits, std::string invoke_key,
                         std::string invoke_script, std::string relay_event,
                         const std::optional<std::string>& automation_variable,
                         AppCommandHandler app_commands)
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
      dispatcher_(context_.permissions, base_url_, invoke_key_, std::move(app_commands)),
      contexts_(automation_variable) {
  // pending_ is declared before dispatcher_, so it is built first and destroyed after the groups
  // that were given it.
  for (auto& group : make_builtin_groups(pending_)) dispatcher_.add_group(std::move(group));
}

int Application::run(Platform& platform) {
  Result<int> status = run_until_exit(platform);
  // fatal() ends the process, so the dereference below is reached only with a value.
  if (!status) fatal(status.error().message);
  return *status;
}

Application::~Application() = default;

Result<int> Application::run_until_exit(Platform& platform) {
  platform_ = &platform;
  int status = platform.run_loop();
  // Windows still open at Quit go without close requests or destroyed events. Releasing them
  // releases the web views, and with the last web context the engine writes out cookies and web
  // storage.
  quitting_ = true;
  // With quitting_ set, a window_closed() arriving during this teardown returns before it runs an
  // exit request.
  for (const std::shared_ptr<Window>& window : windows_.all()) window->release();
  windows_.clear();
  contexts_.clear();
  platform.finish();
  // From here quit() and fail() find no platform and only record their state.
  platform_ = nullptr;
  // A recorded failure wins over any status, and a non-zero loop status wins over exit_status_.
  // With exit_status_ 3, a loop status of 0 returns 3 and a loop status of 2 returns 2.
  if (failure_) return Error{*failure_};
  return status != 0 ? status : exit_status_;
}

Result<WindowPlan> Application::plan_window(const WindowSpec& window_config) const {
  if (auto valid = check_label(window_config.label); !valid) return valid.error();
  // The window and its web view share one label, so it is passed for both.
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

  // Until the insert below, this local pointer keeps alive the Window that the native window is
  // given by reference. It is declared before `native`, so on an early return the native window is
  // destroyed first.
  auto window = std::make_shared<Window>(*this, *platform_, label, plan->origin);
  auto native = platform_->create_window(window_config, *window);
  if (!native) return Error{"runtime error: " + native.error().message};

  // Once this succeeds, each later failure path must detach the label; on its own failure
  // attach_context() has already done so.
  auto context = attach_context(window_config, label);
  if (!context) return Error{"runtime error: failed to create webview: " + context.error().message};
  auto view = platform_->create_web_view(**native, **context, window_config,
                                         {plan->scripts, relay_script_});
  if (!view) {
    native->reset();  // The window goes before its web context.
    contexts_.detach(label);
    return Error{"runtime error: failed to create webview: " + view.error().message};
  }
  // "about:blank" is not loaded at all: the view stays empty.
  if (plan->url.buffer() != "about:blank")
    platform_->load(**native, std::string(plan->url.buffer()));
  // The Window holds the native window from here on, so the failure path below calls release()
  // instead of resetting `native`.
  window->attach(std::move(*native));

  if (auto inserted = windows_.insert(window); !inserted) {
    window->release();  // The window goes before its web context.
    contexts_.detach(label);
    return inserted.error();
  }
  boost::json::value payload = {{"label", label}};
  // Raised only after the insert, because raise() finds its target windows through windows_.
  raise("korvo://webview-created", payload, {});
  raise("korvo://window-created", payload, {});
  return {};
}

Result<NativeContext*> Application::attach_context(const WindowSpec& window_config,
                                                   const std::string& label) {
  WebContext& context = contexts_.attach(window_config.dataDirectory, label);
  // A context that already has its native object is reused, and this label just becomes one more
  // user of it.
  if (context.native) return context.native.get();
  context.registered_schemes = {std::string(kOwnScheme), std::string(kIpcScheme)};
  auto native = platform_->create_web_context(context);
  if (!native) {
    // Takes back the attach above. `context` may be gone after this and must not be used.
    contexts_.detach(label);
    return native.error();
  }
  context.native = std::move(*native);
  return context.native.get();
}

void Application::on_activate() {
  if (!started_) {
    // Set before any window is created, so an activation arriving meanwhile counts as a second
    // start and does not create the windows twice.
    started_ = true;
    platform_->install_menu(menu_);
    for (const WindowSpec& window_config : context_.config.windows) {
      if (!window_config.create) continue;
      if (auto created = create_window(window_config); !created) {
        // The first failure ends the setup: the remaining configured windows are not tried, and
        // those already open are released once the loop stops.
        fail("Failed to setup app: " + created.error().message);
        return;
      }
    }
    return;
  }
  // A second start while the shell runs: nothing new opens. As with a Dock click, a visible
  // window comes to the front and a minimised one stays minimised.
  bool any_visible = false;
  for (const std::shared_ptr<Window>& window : windows_.all()) {
    if (window->native() != nullptr && platform_->raise_if_visible(*window->native())) {
      any_visible = true;
    }
  }
  // Told of a second start even when no window was visible; the first activation returns before
  // this point.
  if (app_callback_) app_callback_(Reopen{any_visible});
}

void Application::window_closed(Window& window) {
  // Keeps the Window alive until this function returns, since `window` is still read after it has
  // left the table.
  const std::shared_ptr<Window> removed = windows_.remove(window.label());
  for (const std::string& webview : window.webviews()) {
    listeners_.remove_webview(webview);
    // The web context ends with the last web view that uses it.
    contexts_.detach(webview);
  }
  if (quitting_ || !windows_.empty()) return;
  // A returned code ends the application with that status. Without one it keeps running with no
  // window open.
  if (std::optional<int> exit_code = run_exit_request(std::nullopt, app_callback_)) {
    exit_status_ = *exit_code;
    quit();
  }
}

void Application::on_theme(Theme theme) {
  for (const std::shared_ptr<Window>& window : windows_.all()) window->on_theme(theme);
}

void Application::on_ipc_request_without_window(SchemeRequest request, SchemeReply reply) {
  handle_scheme_request(dispatcher_, std::nullopt, std::move(request), std::move(reply));
}

SchemeResponse Application::own_scheme_response(const Window* window, std::string_view uri) const {
  // When the window is gone, the origin of the app's base address stands in for the page's.
  std::string origin = window != nullptr ? window->origin() : origin_of(base_url_);
  return answer_own_scheme(uri, origin, context_.assets);
}

void Application::on_menu_action(PredefinedAction action, Window* target) {
  if (target == nullptr) target = active_window();
  // May stay null when no window is open. Editing and window commands then do nothing, while About
  // is still shown, without a parent window.
  NativeWindow* native = target != nullptr ? target->native() : nullptr;
  const MenuAction* entry = find_action(action);
  if (entry != nullptr && entry->edit) {
    if (native != nullptr) platform_->edit_command(*native, *entry->edit);
    return;
  }
  if (entry != nullptr && entry->command) {
    if (native != nullptr) platform_->window_command(*native, *entry->command);
    return;
  }
  // The application's own; Hide Others and Services act through the platforms that have them.
  if (action == PredefinedAction::Hide) {
    platform_->hide_application();
  } else if (action == PredefinedAction::CloseWindow) {
    // Through the close request, exactly like the window's close button.
    if (target != nullptr) target->on_close_request();
  } else if (action == PredefinedAction::Quit) {
    quit();
  } else if (action == PredefinedAction::About) {
    if (const AboutData* about = find_about(menu_)) {
      platform_->show_about(*about, context_.icon, native);
    }
  }
}

void Application::on_network_available() {
  for (const std::shared_ptr<Window>& window : windows_.all()) window->on_network_available();
}

void Application::quit() {
  // A repeated call is dropped, so the platform is not asked to stop again.
  if (quitting_) return;
  quitting_ = true;
  if (platform_ != nullptr) platform_->quit();
}

void Application::fail(std::string message) {
  // Keeps the first failure and drops later ones. Unlike quit() there is no early return, so a
  // failure during a quit is still recorded.
  if (!failure_) failure_ = std::move(message);
  quitting_ = true;
  if (platform_ != nullptr) platform_->quit();
}

// Needs platform_ to be set, so call it only during a run. Windows without a native object are
// passed over, and null means none is left.
Window* Application::active_window() {
  // The window with the keyboard focus, or the first one.
  if (Window* active = platform_->active_window(); active != nullptr && active->native()) {
    return active;
  }
  for (const std::shared_ptr<Window>& window : windows_.all()) {
    if (window->native() != nullptr) return window.get();
  }
  return nullptr;
}

void Application::raise(std::string_view event, const boost::json::value& payload,
                        const EventScope& scope) {
  for (EventDelivery& delivery : listeners_.raise(event, payload, scope)) {
    // A delivery names a web view, so its window is looked up first. If either lookup finds
    // nothing, the script is dropped without an error.
    std::optional<std::string> label = windows_.window_of_webview(delivery.webview_label);
    if (Window* window = label ? windows_.find(*label) : nullptr) {
      window->evaluate(std::move(delivery.script));
    }
  }
}

void Application::raise_for_pages(const std::string& label, const WindowEvent& event) {
  if (const auto* close = std::get_if<CloseRequested>(&event)) {
    // Sent before the event is raised, so the close is already held back when the page's listener
    // hears of it.
    if (listeners_.close_request_held(label)) close->hold_back.send();
  }
  raise(page_event_name(event), nullptr, {EventScope::Kind::Window, label});
}

}  // namespace quillo
