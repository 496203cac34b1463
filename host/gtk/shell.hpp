#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/gtk/toolkit.hpp"

#include "host/gtk/appearance.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/menu.hpp"
#include "host/gtk/page_recovery.hpp"
#include "host/platform.hpp"

namespace quillo {

class Application;

namespace gtk {

// The GTK and WebKitGTK backend, on GTK 3 or GTK 4 (toolkit.hpp): performs the platform
// operations, each through the file of its concern (web_view, menu, page_recovery, ...), and turns
// the application's and its windows' GTK signals into their native events. Lives on the main
// thread's stack inside run_platform().
class Shell final : public Platform {
 public:
  explicit Shell(Application& app);
  ~Shell() override;

 private:
  friend struct ShellCallbacks;

  int do_run_loop() override;
  void do_install_menu(const MenuBar& menu) override;
  Result<NativeWindowPtr> do_create_window(const WindowSpec& window_config, Window& host) override;
  Result<NativeContextPtr> do_create_web_context(const WebContext& context) override;
  Result<void> do_create_web_view(NativeWindow& window, NativeContext& context,
                                  const WindowSpec& window_config,
                                  const WebViewSetup& setup) override;
  void do_load(NativeWindow& window, const std::string& url) override;
  void do_evaluate_script(NativeWindow& window, std::string_view script,
                          ScriptWorld world) override;
  bool do_raise_if_visible(NativeWindow& window) override;
  Window* do_active_window() override;
  void do_window_command(NativeWindow& window, WindowCommand command) override;
  void do_edit_command(NativeWindow& window, EditCommand command) override;
  void do_hide_application() override;
  void do_show_about(const AboutData& about, const DefaultIcon& icon,
                     NativeWindow* parent) override;
  TimerId do_start_timer(std::chrono::milliseconds delay, std::function<void()> task) override;
  void do_cancel_timer(TimerId timer) override;
  void do_show_ended_page_notice(NativeWindow& window) override;
  void do_hide_ended_page_notice(NativeWindow& window) override;
  void do_reload(NativeWindow& window) override;
  void do_show_own_page(NativeWindow& window, const std::string& url,
                        const std::string& html) override;
  int do_steps_back_past(NativeWindow& window, std::string_view url) override;
  void do_check_page_answers(NativeWindow& window) override;
  void do_end_page_process(NativeWindow& window) override;
  void do_quit() override;
  void do_finish() override;

  Application& app_;  // Borrowed: outlives the shell.
  Ref<GtkApplication> gtk_app_;
  std::vector<Shortcut> shortcuts_;       // The menu's keys, filled when the menu is installed.
  std::vector<std::string> menu_titles_;  // The menu bar's titles, for the accessibility names.
  std::optional<AppearanceFollower> appearance_;
  std::optional<NetworkWatch> network_;
};

}  // namespace gtk
}  // namespace quillo
