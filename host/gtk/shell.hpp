#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "host/gtk/appearance.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/input_order.hpp"
#include "host/gtk/page_recovery.hpp"
#include "host/platform.hpp"

namespace quillo {

class Application;

namespace gtk {

// A menu item's key: an accelerator in GTK syntax and the action it runs ("quit" in "app.").
struct Shortcut {
  guint key = 0;                   // Lower case, as gdk_keyval_to_lower() gives it.
  GdkModifierType modifiers = {};  // Within gtk_accelerator_get_default_mod_mask().
  PredefinedAction kind;
};

// The GTK 4 and WebKitGTK backend: performs the platform operations and turns GTK signals into
// the Application's native events. Lives on the main thread's stack inside run_platform().
class Shell final : public Platform {
 public:
  explicit Shell(Application& app);
  ~Shell() override;

  Application& app() { return app_; }
  GtkApplication* gtk_app() { return gtk_app_.get(); }
  // The menu's shortcuts, filled when the menu is installed.
  const std::vector<Shortcut>& shortcuts() const { return shortcuts_; }

 private:
  friend struct ShellCallbacks;

  int do_run_loop() override;
  void do_install_menu(const MenuBar& menu) override;
  Result<NativeWindowPtr> do_create_window(const WindowSpec& window_config) override;
  Result<NativeContextPtr> do_create_web_context(const WebContext& context) override;
  Result<void> do_create_web_view(NativeWindow& window, NativeContext& context,
                                  const WindowSpec& window_config,
                                  const WebViewSetup& setup) override;
  void do_load(NativeWindow& window, const std::string& url) override;
  void do_evaluate_script(NativeWindow& window, std::string_view script,
                          ScriptWorld world) override;
  bool do_raise_if_visible(NativeWindow& window) override;
  NativeWindow* do_active_window() override;
  void do_window_command(NativeWindow& window, WindowCommand command) override;
  void do_edit_command(NativeWindow& window, EditCommand command) override;
  void do_hide_application() override;
  void do_show_about(const AboutData& about, const DefaultIcon& icon,
                     NativeWindow* parent) override;
  void do_post(std::function<void()> task) override;
  TimerId do_start_timer(std::chrono::milliseconds delay, std::function<void()> task) override;
  void do_cancel_timer(TimerId timer) override;
  void do_show_ended_page_notice(NativeWindow& window) override;
  void do_hide_ended_page_notice(NativeWindow& window) override;
  void do_reload(NativeWindow& window) override;
  void do_show_offline_page(NativeWindow& window, const std::string& url,
                            const std::string& html) override;
  void do_check_page_answers(NativeWindow& window) override;
  void do_end_page_process(NativeWindow& window) override;
  void do_quit() override;
  void do_finish() override;

  Application& app_;  // Borrowed: outlives the shell.
  Ref<GtkApplication> gtk_app_;
  std::vector<Shortcut> shortcuts_;
  std::vector<std::string> menu_titles_;  // The menu bar's titles, for the accessibility names.
  std::optional<AppearanceFollower> appearance_;
  std::optional<NetworkWatch> network_;
};

}  // namespace gtk

// One window and its web view as GTK sees them. Every signal handler the backend connects for the
// window carries this record as its data and is disconnected when the record is released.
struct NativeWindow {
  gtk::Shell& shell;                // Borrowed: outlives every window.
  const WindowSpec& window_config;  // Borrowed from the application's configuration.
  // Borrowed: GTK keeps a toplevel alive until gtk_window_destroy(), which the release calls.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;  // Borrowed: the window's child; null until created.
  // Borrowed: the objects whose signals carry this record (the window, its controllers, the web
  // view and its content manager); all live as long as the window.
  std::vector<gpointer> connected;
  // Borrowed: the notice of an ended page above the web view; null until the web view exists.
  GtkWidget* ended_notice = nullptr;
  // Owned: cancels the checks that the page answers when the window goes.
  gtk::Ref<GCancellable> answer_check;
  // Owned: keeps clicks behind the keys typed before them; null until the web view exists.
  std::unique_ptr<gtk::InputOrder> input_order;
};

namespace gtk {
// Connects `handler` to `signal` of `instance` with the window's record as its data, and notes
// the instance so that the release disconnects it.
void connect(NativeWindow& window, gpointer instance, const char* signal, GCallback handler);
}  // namespace gtk

// One web context with the network session that keeps its website data.
struct NativeContext {
  gtk::Ref<WebKitWebContext> context;
  gtk::Ref<WebKitNetworkSession> session;
};

}  // namespace quillo
