#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/listeners.hpp"
#include "bridge/scheme_handler.hpp"
#include "core/startup.hpp"
#include "host/menu_model.hpp"
#include "host/platform.hpp"
#include "host/web_context.hpp"
#include "host/window.hpp"
#include "host/window_table.hpp"

namespace quillo {

// A window about to be created: what the platform needs once the label and address are settled.
struct WindowPlan {
  std::string label;
  boost::urls::url url;              // The page address to load.
  std::string origin;                // The page's origin, allowed by the own scheme's answers.
  std::vector<std::string> scripts;  // Page scripts in installation order.
};

// The one running application and its rules: configuration, identity, permissions, the order in
// which windows are created, the second start, quit and the exit status, the menu actions, the web
// contexts, and the bridge's dispatcher and listener registry. Each open window is a Window of its
// own (host/window.hpp), which hears its own native events. Free of any window system: it drives
// one through Platform, whose backend reports the application's events through the on_ methods.
// Used on the main thread only.
class Application final : public WindowOwner {
 public:
  // Builds the dispatcher with the built-in command groups (in registration order) and the
  // default menu after the platform's conventions. `invoke_script` is the rendered invoke script
  // shared by every page; `relay_event` names the events on which the page's bridge and the
  // relay, the one script that holds `invoke_key`, talk; `automation_variable` is the value of
  // KORVO_WEBVIEW_AUTOMATION, if set; `app_commands` are the application's own commands, none in
  // this program.
  Application(CompiledContext context, PlatformTraits traits, std::string invoke_key,
              std::string invoke_script, std::string relay_event,
              const std::optional<std::string>& automation_variable = std::nullopt,
              AppCommandHandler app_commands = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const AppConfig& config() const { return context_.config; }
  const PackageInfo& package() const { return context_.package; }
  const DefaultIcon& icon() const { return context_.icon; }
  const boost::urls::url& base_url() const { return base_url_; }
  const MenuBar& menu() const { return menu_; }
  // Whether the hosted app is served cross-origin isolated (CompiledContext::app_isolated).
  bool app_isolated() const override { return context_.app_isolated; }

  // Runs the application on `platform` until it ends; returns the exit status. A failure recorded
  // meanwhile ends the process through fatal() (status 101) once the loop has stopped.
  int run(Platform& platform);
  // The same, handing a recorded failure back as an error instead of ending the process.
  Result<int> run_until_exit(Platform& platform);

  // The first creation steps of a window, before any native object exists: the label rule,
  // uniqueness, the page address and the page scripts. Fails with the text the user sees.
  Result<WindowPlan> plan_window(const WindowSpec& window_config) const;

  // Creates a window with its web view, in order: plan, native window (shown), web context, web
  // view, page load, table entry, then "korvo://webview-created" and "korvo://window-created".
  // Fails with the text the user sees, leaving nothing behind.
  Result<void> create_window(const WindowSpec& window_config);

  // Application events, reported by the backend on the main thread.

  // The application was activated: the first time is the ready signal (menu, configured
  // windows); later ones are a second start (raise what is visible, open nothing).
  void on_activate();
  // The desktop's theme; each window whose theme it changes raises a theme change.
  void on_theme(Theme theme);
  // A menu item was chosen, by pointer or shortcut, in `window`'s menu bar or for it. Window and
  // editing actions act on that window, or on the active window when none is given.
  void on_menu_action(PredefinedAction action, Window* window = nullptr);
  // The network became available again.
  void on_network_available();
  // A request of the `ipc` scheme from a web view whose window is gone: it gets the answer for a
  // web view that no longer exists.
  void on_ipc_request_without_window(SchemeRequest request, SchemeReply reply);
  // The answer to a request of the shell's own scheme from `window`'s web view (null when that
  // window is gone).
  SchemeResponse own_scheme_response(const Window* window, std::string_view uri) const;

  // Ends the application through its own path: no close request and no destroyed events.
  void quit();
  // Records a failure inside a callback; the loop stops and the run fails with `message`.
  void fail(std::string message);

 private:
  // What its windows see of the application (WindowOwner).
  Dispatcher& dispatcher() override { return dispatcher_; }
  const AppCallback& observer() const override { return app_callback_; }
  void run_menu_action(PredefinedAction action, Window& window) override {
    on_menu_action(action, &window);
  }
  // `window` has closed: it leaves the table, and the application ends with the last one.
  void window_closed(Window& window) override;

  Result<NativeContext*> attach_context(const WindowSpec& window_config, const std::string& label);
  Window* active_window();
  void raise(std::string_view event, const boost::json::value& payload, const EventScope& scope);
  // Raises a window event for the page listeners of window `label`; for a close request it first
  // holds the close back when a page listens for it.
  void raise_for_pages(const std::string& label, const WindowEvent& event) override;

  CompiledContext context_;
  PlatformTraits traits_;
  std::string invoke_key_;
  std::string invoke_script_;
  std::string relay_script_;
  boost::urls::url base_url_;
  MenuBar menu_;
  PendingChannelData pending_;
  ListenerRegistry listeners_;
  Dispatcher dispatcher_;
  AppCallback app_callback_;  // The application's own observer: none in this build.

  // Declared after everything the windows' callbacks use, so they go first.
  WebContextTable contexts_;
  WindowTable windows_;

  Platform* platform_ = nullptr;  // Borrowed while run_until_exit() runs.
  bool started_ = false;
  bool quitting_ = false;
  int exit_status_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace quillo
