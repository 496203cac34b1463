/*
 * Puts one thread check in front of every window-system operation. Each public method calls
 * check_thread() and then hands its arguments to the private virtual hook that the backend
 * implements, returning the hook's result unchanged where there is one. A new operation needs both
 * halves, since a hook called directly from inside a backend gets no check.
 */
#include "host/platform.hpp"

#include <utility>

#include "core/startup.hpp"

namespace quillo {

// Compares the caller with the thread id stored by the constructor, so the platform has to be
// constructed on the thread that will run the loop.
void Platform::check_thread() const {
  // Window systems and engines are single-threaded; a call from elsewhere corrupts them quietly.
  if (!on_main_thread()) fatal("a window-system operation ran off the main thread");
}

// The check covers only the entry to the loop; callbacks run from it are checked again whenever
// they call a public operation.
int Platform::run_loop() {
  check_thread();
  return do_run_loop();
}

void Platform::install_menu(const MenuBar& menu) {
  check_thread();
  do_install_menu(menu);
}

// On success the caller owns the window through a unique_ptr whose deleter is the backend's
// NativeWindowRelease, so dropping the result releases the window at once.
Result<NativeWindowPtr> Platform::create_window(const WindowSpec& window_config, Window& host) {
  check_thread();
  return do_create_window(window_config, host);
}

Result<NativeContextPtr> Platform::create_web_context(const WebContext& context) {
  check_thread();
  return do_create_web_context(context);
}

Result<void> Platform::create_web_view(NativeWindow& window, NativeContext& context,
                                       const WindowSpec& window_config, const WebViewSetup& setup) {
  check_thread();
  return do_create_web_view(window, context, window_config, setup);
}

void Platform::load(NativeWindow& window, const std::string& url) {
  check_thread();
  do_load(window, url);
}

void Platform::evaluate_script(NativeWindow& window, std::string_view script, ScriptWorld world) {
  check_thread();
  do_evaluate_script(window, script, world);
}

bool Platform::raise_if_visible(NativeWindow& window) {
  check_thread();
  return do_raise_if_visible(window);
}

Window* Platform::active_window() {
  check_thread();
  return do_active_window();
}

void Platform::window_command(NativeWindow& window, WindowCommand command) {
  check_thread();
  do_window_command(window, command);
}

void Platform::edit_command(NativeWindow& window, EditCommand command) {
  check_thread();
  do_edit_command(window, command);
}

void Platform::hide_application() {
  check_thread();
  do_hide_application();
}

void Platform::show_about(const AboutData& about, const DefaultIcon& icon, NativeWindow* parent) {
  check_thread();
  do_show_about(about, icon, parent);
}

// The task is taken by value and moved on, so whatever it captures must stay valid until it runs,
// or be held weakly as PageRecovery does.
TimerId Platform::start_timer(std::chrono::milliseconds delay, std::function<void()> task) {
  check_thread();
  return do_start_timer(delay, std::move(task));
}

void Platform::cancel_timer(TimerId timer) {
  check_thread();
  // Zero means no timer and stops here, so a backend's hook does not have to handle it.
  if (timer != 0) do_cancel_timer(timer);
}

void Platform::show_ended_page_notice(NativeWindow& window) {
  check_thread();
  do_show_ended_page_notice(window);
}

void Platform::hide_ended_page_notice(NativeWindow& window) {
  check_thread();
  do_hide_ended_page_notice(window);
}

void Platform::reload(NativeWindow& window) {
  check_thread();
  do_reload(window);
}

void Platform::show_own_page(NativeWindow& window, const std::string& url,
                             const std::string& html) {
  check_thread();
  do_show_own_page(window, url, html);
}

int Platform::steps_back_past(NativeWindow& window, std::string_view url) {
  check_thread();
  return do_steps_back_past(window, url);
}

void Platform::check_page_answers(NativeWindow& window) {
  check_thread();
  do_check_page_answers(window);
}

void Platform::end_page_process(NativeWindow& window) {
  check_thread();
  do_end_page_process(window);
}

void Platform::quit() {
  check_thread();
  do_quit();
}

void Platform::finish() {
  check_thread();
  do_finish();
}

}  // namespace quillo
