#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "core/app_config.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/native_handle.hpp"
#include "host/rendering.hpp"
#include "host/web_context.hpp"

namespace quillo {
class Application;
}

namespace quillo::gtk {

// One open window and its web view, as the backend sees them.
struct NativeWindow {
  std::string label;
  // Borrowed: GTK keeps toplevel windows alive until gtk_window_destroy(); the web view is the
  // window's child and goes with it.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // Scripts to run once the first load has committed; std::nullopt once it has.
  std::optional<std::vector<std::string>> queued_scripts = std::vector<std::string>{};
  double scale_factor = 1.0;
};

// One web context with the network session that keeps its website data.
struct WebContext {
  Ref<WebKitWebContext> context;
  Ref<WebKitNetworkSession> session;
};

// A menu item's key: an accelerator in GTK syntax and the action it runs ("app.quit").
struct Shortcut {
  std::string accelerator;
  std::string action;
};

// The backend's state for the whole run. Lives on the main thread's stack inside platform::run().
class Shell {
 public:
  // `rendering` is the path chosen for the display (see rendering.hpp).
  Shell(Application& app, RenderingPath rendering);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the GtkApplication's loop and returns the exit status.
  int run();

  Application& app() { return app_; }
  std::vector<Shortcut>& shortcuts() { return shortcuts_; }
  GtkApplication* gtk_app() { return gtk_app_.get(); }

  // The window record behind a native window or web view; nullptr once it is gone.
  NativeWindow* find(GtkWindow* window);
  NativeWindow* find(WebKitWebView* view);
  NativeWindow* find(std::string_view webview_label);
  // The window with keyboard focus, or the first one.
  NativeWindow* active_window();

  // Runs `script` in the page of `window` (queued until the first committed load).
  void evaluate(NativeWindow& window, std::string script);

  // Runs `task` on the main thread: at once when called there, else from the main loop. The task
  // must not be run twice; it is destroyed unrun if the loop ends first.
  void post(std::function<void()> task);
  // Runs `task` on the main thread from the main loop, never at once.
  void post_later(std::function<void()> task);

  // Quits through the application's own path: no close request and no destroyed events.
  void quit();
  // Closes a window through the close request, as the close button does.
  void request_close(NativeWindow& window);
  // Records a failure inside a callback; the loop stops and the process ends with status 101.
  void fail(std::string message);

  // Runs `f` as an exception firewall for a GTK or WebKit callback: nothing may unwind through C,
  // so an exception becomes a failure of the run.
  template <class F>
  void guard(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      fail(e.what());
    } catch (...) {
      fail("unknown exception");
    }
  }

 private:
  friend struct ShellCallbacks;

  Result<void> create_window(const WindowSpec& window_config);
  WebKitWebView* create_web_view(const WindowSpec& window_config, NativeWindow& window,
                                 const std::vector<std::string>& scripts);
  WebContext& web_context_for(const WindowSpec& window_config, const std::string& label);
  void on_ready();
  void on_reopen();
  void on_destroyed(GtkWindow* window);
  void tear_down();

  Application& app_;
  const RenderingPath rendering_;
  Ref<GtkApplication> gtk_app_;
  WebContextTable context_table_;
  std::map<NativeHandle, WebContext> native_contexts_;  // The engine's side of context_table_.
  std::vector<std::unique_ptr<NativeWindow>> windows_;
  std::vector<Shortcut> shortcuts_;  // Filled when the menu is installed.
  bool started_ = false;
  bool quitting_ = false;
  int exit_status_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace quillo::gtk
