#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app_config.hpp"
#include "core/default_icon.hpp"
#include "core/result.hpp"
#include "host/menu_model.hpp"

namespace quillo {

class Application;
class Window;
struct WebContext;

// The seam between the window host and a window system with its web engine. The host holds every
// rule: the Application the application-wide ones (creation order, exit status, web contexts),
// each Window its own (script queue, close, page recovery). A backend (host/gtk today, chosen by
// QUILLO_PLATFORM) only performs the operations below and reports native events back: a window's
// to its Window, through the pointer its native state holds, the others to the Application.
// Everything runs on the main thread: each public operation is non-virtual and checks the thread;
// the backend implements the private hook of the same name prefixed with do_.

// The backend's state for one window and the web view in it; only the backend defines it. It
// points back to its Window from creation to release.
struct NativeWindow;
// The backend's state for one web context (the engine's context and its website-data store).
struct NativeContext;

// Releasing native state is the backend's: a released window disappears from the screen with its
// web view, and no event of it reaches the host afterwards. Defined by the backend.
struct NativeWindowRelease {
  void operator()(NativeWindow* window) const noexcept;
};
struct NativeContextRelease {
  void operator()(NativeContext* context) const noexcept;
};
using NativeWindowPtr = std::unique_ptr<NativeWindow, NativeWindowRelease>;
using NativeContextPtr = std::unique_ptr<NativeContext, NativeContextRelease>;

// The platform's conventions, as data for the platform-free code.
struct PlatformTraits {
  MenuConventions menu;  // What the default menu has and which keys it uses.
  std::string os_name;   // The operating-system name the page scripts get.
};

// What a new web view is given besides its window's settings.
struct WebViewSetup {
  std::vector<std::string> scripts;  // Page scripts: top frame only, at document start, in order.
  std::string relay_script;          // Runs in the bridge's own script world (the message relay).
};

// Where a script runs: the page's own world, or the bridge's, which no page script can reach.
enum class ScriptWorld { Page, Bridge };

// A timer started on the platform; 0 is none.
using TimerId = std::uint64_t;

// Window operations of the menu.
enum class WindowCommand { Minimize, ToggleMaximize, ToggleFullscreen };
// Editing operations of the menu, run on the focused web view.
enum class EditCommand { Copy, Cut, Paste, SelectAll, Undo, Redo };

class Platform {
 public:
  Platform() : main_thread_(std::this_thread::get_id()) {}
  virtual ~Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Runs the event loop until quit(); meanwhile the native events reach the Application and each
  // window's host side, the ready signal first. Returns the loop's own status (0 unless the window
  // system failed).
  int run_loop();

  // Installs the application menu bar once, before any window exists.
  void install_menu(const MenuBar& menu);

  // Creates a window from its settings and shows it when `visible` (in front and focused when
  // `focus` too), before its web view exists so that it maps while the engine starts. Its events,
  // and its web view's, go to `host` until it is released. Fails with the cause when the window
  // system refuses.
  Result<NativeWindowPtr> create_window(const WindowSpec& window_config, Window& host);

  // Creates the engine's web context and website-data store for `context` (its data-directory
  // key and automation mark) and registers the URL schemes it lists with it, each able to answer
  // secure pages. Fails with the cause (a refused scheme, say).
  Result<NativeContextPtr> create_web_context(const WebContext& context);

  // Creates the web view inside `window`, sharing `context`, configured from the window's
  // settings, with the page scripts and the message channel "ipc" installed; it takes the
  // keyboard focus when the window is visible and focused. Fails with the cause.
  Result<void> create_web_view(NativeWindow& window, NativeContext& context,
                               const WindowSpec& window_config, const WebViewSetup& setup);

  // Starts loading `url` in the window's web view.
  void load(NativeWindow& window, const std::string& url);

  // Runs `script` in the main frame of the window's page at once, in `world`; the result is not
  // waited for. (The host holds page scripts back until the first committed load.)
  void evaluate_script(NativeWindow& window, std::string_view script,
                       ScriptWorld world = ScriptWorld::Page);

  // Brings the window to the front when it is visible and not minimised; true when it was.
  bool raise_if_visible(NativeWindow& window);

  // The window with the keyboard focus, or null when no window of the application has it.
  Window* active_window();

  // Minimises, zooms or toggles full screen.
  void window_command(NativeWindow& window, WindowCommand command);

  // Runs an editing command on the window's web view (copy the page's selection, say).
  void edit_command(NativeWindow& window, EditCommand command);

  // Hides the application: every window goes out of sight (minimised where nothing else exists).
  void hide_application();

  // Shows the about panel with this data and the window icon, over `parent` when there is one.
  void show_about(const AboutData& about, const DefaultIcon& icon, NativeWindow* parent);

  // Runs `task` once on the main thread from the event loop after `delay`, unless cancelled
  // first. Returns the timer's id, never 0. A timer still pending when the loop ends is destroyed
  // unrun.
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> task);
  // Cancels a timer that has not run yet (0 is none); never one that has run, whose id the
  // window system may have given to another.
  void cancel_timer(TimerId timer);

  // Page recovery: what a window shows and does when its page ends, hangs or cannot be reached.
  // The host decides (PageRecovery); the backend reports the page's fate through the Window's
  // on_ methods and performs these.

  // Shows, above the page and whatever it left on screen, a native notice that the page stopped
  // working, with a Reload button that reports Window::on_reload_request(). The notice is
  // part of the window, not of the page, so it shows while the page's process is gone.
  void show_ended_page_notice(NativeWindow& window);
  // Hides that notice; nothing when it is hidden.
  void hide_ended_page_notice(NativeWindow& window);
  // Loads the page's current address again, with the keyboard focus in the page.
  void reload(NativeWindow& window);
  // Shows `html`, a page of the shell's own (the offline page, or the page in place of a document
  // not shown), in place of the page at `url`: the engine's history and its reload treat it as
  // that address, and it runs with no origin of its own. Its commit comes as a page load like any
  // other.
  void show_own_page(NativeWindow& window, const std::string& url, const std::string& html);
  // How many steps back the window's history goes from its current entry to the nearest one at
  // an address other than `url`, past any more at `url` (a reload of it, say); 0 when there is
  // none.
  int steps_back_past(NativeWindow& window, std::string_view url);
  // Asks the page's process for a sign of life that comes back only once it has dealt with the
  // input sent before: Window::on_page_answered() follows when it answers; nothing comes when it
  // does not, or when the window goes first. The page cannot see the question.
  void check_page_answers(NativeWindow& window);
  // Ends the page's process at once (a page that does not answer, as its window closes). The
  // end is not reported as the page process ending.
  void end_page_process(NativeWindow& window);

  // Ends the event loop: run_loop() returns once the current callback is done.
  void quit();

  // Called once after the loop has ended and every window and web context is released: gives
  // the engine's helper processes the moment they need to write out website data.
  void finish();

  // Whether the caller runs on the main thread (the thread that created the platform).
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

 private:
  void check_thread() const;

  virtual int do_run_loop() = 0;
  virtual void do_install_menu(const MenuBar& menu) = 0;
  virtual Result<NativeWindowPtr> do_create_window(const WindowSpec& window_config,
                                                   Window& host) = 0;
  virtual Result<NativeContextPtr> do_create_web_context(const WebContext& context) = 0;
  virtual Result<void> do_create_web_view(NativeWindow& window, NativeContext& context,
                                          const WindowSpec& window_config,
                                          const WebViewSetup& setup) = 0;
  virtual void do_load(NativeWindow& window, const std::string& url) = 0;
  virtual void do_evaluate_script(NativeWindow& window, std::string_view script,
                                  ScriptWorld world) = 0;
  virtual bool do_raise_if_visible(NativeWindow& window) = 0;
  virtual Window* do_active_window() = 0;
  virtual void do_window_command(NativeWindow& window, WindowCommand command) = 0;
  virtual void do_edit_command(NativeWindow& window, EditCommand command) = 0;
  virtual void do_hide_application() = 0;
  virtual void do_show_about(const AboutData& about, const DefaultIcon& icon,
                             NativeWindow* parent) = 0;
  virtual TimerId do_start_timer(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual void do_cancel_timer(TimerId timer) = 0;
  virtual void do_show_ended_page_notice(NativeWindow& window) = 0;
  virtual void do_hide_ended_page_notice(NativeWindow& window) = 0;
  virtual void do_reload(NativeWindow& window) = 0;
  virtual void do_show_own_page(NativeWindow& window, const std::string& url,
                                const std::string& html) = 0;
  virtual int do_steps_back_past(NativeWindow& window, std::string_view url) = 0;
  virtual void do_check_page_answers(NativeWindow& window) = 0;
  virtual void do_end_page_process(NativeWindow& window) = 0;
  virtual void do_quit() = 0;
  virtual void do_finish() = 0;

  std::thread::id main_thread_;
};

// The chosen backend's conventions.
PlatformTraits platform_traits();

// Opens the window system (a missing display is a fatal error), builds the chosen backend and runs
// `app` on it; returns the exit status once the application has ended.
int run_platform(Application& app);

}  // namespace quillo
