#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/listeners.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/scheme_handler.hpp"
#include "core/startup.hpp"
#include "host/close_protocol.hpp"
#include "host/menu_model.hpp"
#include "host/page_watch.hpp"
#include "host/platform.hpp"
#include "host/web_context.hpp"
#include "host/window_table.hpp"

namespace quillo {

// A window about to be created: what the platform needs once the label and address are settled.
struct WindowPlan {
  std::string label;
  boost::urls::url url;              // The page address to load.
  std::string origin;                // The page's origin, allowed by the own scheme's answers.
  std::vector<std::string> scripts;  // Page scripts in installation order.
};

enum class PageLoadStage { Started, Finished };

// The one running application and the window host's rules: configuration, identity, permissions,
// the window table (one record per window, owning its native state), the web contexts, the
// bridge's dispatcher and listener registry, the close protocol and the exit status. Free of any
// window system: it drives one through Platform, whose backend reports native events back through
// the on_ methods. Used on the main thread, except for the bridge's answers, which may come from
// any thread.
class Application {
 public:
  // Builds the dispatcher with the built-in command groups (in registration order) and the
  // default menu after the platform's conventions. `invoke_script` is the rendered invoke script
  // shared by every page; `relay_event` names the events on which the page's bridge and the
  // relay, the one script that holds `invoke_key`, talk; `automation_variable` is the value of
  // KORVO_WEBVIEW_AUTOMATION, if set.
  Application(CompiledContext context, PlatformTraits traits, std::string invoke_key,
              std::string invoke_script, std::string relay_event,
              const std::optional<std::string>& automation_variable = std::nullopt);

  const AppConfig& config() const { return context_.config; }
  const PackageInfo& package() const { return context_.package; }
  const DefaultIcon& icon() const { return context_.icon; }
  const boost::urls::url& base_url() const { return base_url_; }
  const MenuBar& menu() const { return menu_; }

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

  // Native events, reported by the backend on the main thread.

  // The application was activated: the first time is the ready signal (menu, configured
  // windows); later ones are a second start (raise what is visible, open nothing).
  void on_activate();
  // The user asked to close the window (close button, shortcut): the close protocol decides.
  void on_close_request(NativeWindow& window);
  // A window event other than a close request, a scale or a theme change.
  void on_window_event(NativeWindow& window, const WindowEvent& event);
  // The window's display scale; raises a scale change when the factor really changed.
  void on_scale_factor(NativeWindow& window, double factor, int width, int height);
  // The desktop's theme; raises a theme change for each window whose theme it changes.
  void on_theme(Theme theme);
  // A page load committed (Started) or finished in the window's web view. The first commit runs
  // the scripts held back until then.
  void on_page_load(NativeWindow& window, std::string_view url, PageLoadStage stage);
  // One request of the `ipc` scheme from the window's web view (null when that is gone). `reply`
  // may run later, from any thread, or never for a call with a wrong key.
  void on_ipc_request(const NativeWindow* window, SchemeRequest request, SchemeReply reply);
  // One text posted through the message channel from the main frame at `frame_url`, by the page
  // load `document` (the token its relay drew), with the call's failure id when the page's bridge
  // made it; the answers run in the bridge's own world.
  void on_ipc_message(NativeWindow& window, std::string_view text, std::string_view frame_url,
                      std::string_view document, std::optional<CallbackId> reject);
  // The answer to a request of the shell's own scheme from the window's web view (or none).
  SchemeResponse own_scheme_response(const NativeWindow* window, std::string_view uri) const;
  // A menu item was chosen, by pointer or shortcut.
  void on_menu_action(PredefinedAction action);

  // The page's fate, for what the window does about it (PageRecovery decides).

  // The engine's page process ended by itself (a crash, say): the window shows the notice.
  void on_page_process_ended(NativeWindow& window);
  // The user chose Reload on the notice of an ended page.
  void on_reload_request(NativeWindow& window);
  // A main-frame load of `url` failed. True when the host has shown its own page for it, so
  // the engine must not show its error page; false leaves the failure to the engine.
  bool on_load_failed(NativeWindow& window, std::string_view url, LoadFailure failure);
  // The engine's report on whether the page's process answers.
  void on_page_responsive(NativeWindow& window, bool responsive);
  // The page answered: a key came back from it unhandled, or the check of check_page_answers().
  void on_page_answered(NativeWindow& window);
  // A menu shortcut was pressed with the keyboard focus in the page, before the page sees it.
  // True when it has acted already and the key must stop there; false when the key goes on to
  // the page (whose unhandled keys come back as menu shortcuts).
  bool on_page_shortcut(NativeWindow& window, PredefinedAction action);
  // The network became available again.
  void on_network_available();

  // Runs `script` in the window's page, held back until its first load has committed.
  void evaluate(NativeWindow& window, std::string script);
  // Ends the application through its own path: no close request and no destroyed events.
  void quit();
  // Records a failure inside a callback; the loop stops and the run fails with `message`.
  void fail(std::string message);

 private:
  Result<NativeContext*> attach_context(const WindowSpec& window_config, const std::string& label);
  void request_close(std::string label);
  void window_gone(const std::string& label);
  void release_native(WindowRecord& window);
  PageRecovery* recovery_of(NativeWindow& window);
  void evaluate(WindowRecord& window, std::string script);
  NativeWindow* active_window();
  void raise(std::string_view event, const boost::json::value& payload, const EventScope& scope);
  WindowEventListener emitter(std::string label);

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
