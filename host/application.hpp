#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/listeners.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/scheme_handler.hpp"
#include "core/startup.hpp"
#include "host/close_protocol.hpp"
#include "host/menu_model.hpp"
#include "host/native_handle.hpp"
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

// The one running application: configuration, identity, permissions, the window table, the
// bridge's dispatcher and listener registry. Platform-free: the backend calls in with native
// events and hands its answers back out. Used on the main thread, except for the bridge's
// answers, which may come from any thread.
class Application {
 public:
  // Builds the dispatcher with the built-in command groups (in registration order) and the
  // default menu. `invoke_script` is the rendered invoke script shared by every page;
  // `relay_event` names the event on which pages hand their calls to the relay, the one script
  // that holds `invoke_key`.
  Application(CompiledContext context, std::string invoke_key, std::string invoke_script,
              std::string relay_event);

  const AppConfig& config() const { return context_.config; }
  const PackageInfo& package() const { return context_.package; }
  const DefaultIcon& icon() const { return context_.icon; }
  const boost::urls::url& base_url() const { return base_url_; }
  const MenuBar& menu() const { return menu_; }
  // The relay every web view runs in the bridge's own script world; it holds the invoke key.
  const std::string& relay_script() const { return relay_script_; }

  // The first creation steps of a window, before any native object exists: the label rule,
  // uniqueness, the page address and the page scripts. Fails with the text the user sees.
  Result<WindowPlan> plan_window(const WindowSpec& window_config) const;

  // The settings of the configured window with this label, or null.
  const WindowSpec* window_spec(std::string_view label) const;

  // Enters a created window (hosting one web view of the same label) and raises
  // "korvo://webview-created" then "korvo://window-created".
  void add_window(const WindowPlan& plan, NativeHandle window);

  // Runs the close request of a window: true when it should close now.
  bool request_close(NativeHandle window);

  // A window is gone. Returns the exit status when it was the last one and nothing held the exit
  // back.
  std::optional<int> window_destroyed(NativeHandle window);

  // Hands a window event to the application and the window's listeners. Events of windows no
  // longer in the table are dropped.
  void window_event(NativeHandle window, const WindowEvent& event);
  // Raises a scale change when the factor really changed.
  void scale_factor_changed(NativeHandle window, double factor, int width, int height);
  // Raises a theme change when the theme differs from the one recorded for the window.
  void theme_changed(NativeHandle window, Theme theme);

  // The user started the application again while it runs.
  void reopen(bool has_visible_windows);
  // A page load started (committed) or finished in a web view.
  void page_load(std::string_view webview_label, std::string_view url, PageLoadStage stage);

  // One request of the `ipc` scheme from web view `webview_label` (empty when that web view is
  // gone). `reply` may run later, from any thread, or never for a call with a wrong key.
  void handle_ipc_request(const std::optional<std::string>& webview_label, SchemeRequest request,
                          SchemeReply reply);
  // One text posted through the message channel from the main frame at `frame_url`, by the page
  // load `document`; the answer scripts are for the bridge's own script world.
  void handle_ipc_message(const std::string& webview_label, std::string_view text,
                          std::string_view frame_url, std::string_view document,
                          ScriptSink evaluate);
  // The answer to a request of the shell's own scheme.
  SchemeResponse own_scheme_response(std::string_view webview_label, std::string_view uri) const;

  // How event deliveries reach pages: the backend evaluates `script` in web view `label`.
  using ScriptRunner = std::function<void(std::string_view label, std::string script)>;
  void set_script_runner(ScriptRunner runner) { run_script_ = std::move(runner); }

 private:
  struct WindowState {
    std::string origin;
    double scale_factor = 1.0;
    Theme theme = Theme::Light;
  };

  void raise(std::string_view event, const boost::json::value& payload, const EventScope& scope);
  WindowEventListener emitter(std::string label);
  std::optional<WebviewRef> webview_ref(std::string_view webview_label) const;

  CompiledContext context_;
  std::string invoke_key_;
  std::string invoke_script_;
  std::string relay_event_;
  std::string relay_script_;
  boost::urls::url base_url_;
  MenuBar menu_;
  PendingChannelData pending_;
  ListenerRegistry listeners_;
  Dispatcher dispatcher_;
  WindowTable windows_;
  std::map<std::string, WindowState, std::less<>> window_states_;
  AppCallback app_callback_;  // The application's own observer: none in this build.
  ScriptRunner run_script_;
};

}  // namespace quillo
