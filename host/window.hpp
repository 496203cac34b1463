#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/invoke.hpp"
#include "bridge/scheme_handler.hpp"
#include "host/events.hpp"
#include "host/isolation.hpp"
#include "host/page_recovery.hpp"
#include "host/platform.hpp"

namespace quillo {

class Window;

enum class PageLoadStage { Started, Finished };

// What becomes of a document that a response brings to a window's main frame.
enum class PageResponse {
  Show,      // It is shown.
  Stay,      // It is not shown, and the window's page stays where it was.
  Replaced,  // It is not shown: the window shows a page of its own in its place.
};

// What a window needs of the application that owns it, and no more: the bridge's dispatcher, the
// application's observer, its pages' listeners, the menu's actions, and word of its closing.
class WindowOwner {
 public:
  // The dispatcher that answers the calls of every window's page.
  virtual Dispatcher& dispatcher() = 0;
  // The application's own observer of window events.
  virtual const AppCallback& observer() const = 0;
  // Raises `event` of window `label` for the page listeners.
  virtual void raise_for_pages(const std::string& label, const WindowEvent& event) = 0;
  // Runs the menu's `action` for `window`, as choosing its item there does.
  virtual void run_menu_action(PredefinedAction action, Window& window) = 0;
  // `window` has closed and leaves the application.
  virtual void window_closed(Window& window) = 0;
  // Whether the hosted app is served cross-origin isolated, so that every page process has
  // shared memory: windows then show isolated documents only.
  virtual bool app_isolated() const = 0;

 protected:
  ~WindowOwner() = default;
};

// One open window, the host's half of it: its native window and web view, what it does when its
// page ends, hangs or cannot be reached, its host-side listeners, the scripts it holds back until
// its first committed load, its page's origin, scale and theme, and its close. The backend's
// native window points back to it from creation to release, so each native event reaches it
// directly. Owned by the application's window table, reached through WindowOwner; used on the main
// thread only.
class Window : public std::enable_shared_from_this<Window> {
 public:
  // A window labelled `label`, hosting one web view of the same label, whose page has `origin`.
  // Borrows `owner` and `platform`, which outlive it. Its native state comes with attach().
  Window(WindowOwner& owner, Platform& platform, std::string label, std::string origin);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  const std::vector<std::string>& webviews() const { return webviews_; }
  const std::string& origin() const { return origin_; }
  // The native window with its web view; null before attach() and once the window is closing.
  NativeWindow* native() const { return native_.get(); }

  // Takes the native window, whose web view exists and loads the page.
  void attach(NativeWindowPtr native);

  // Native events, reported by the backend on the main thread.

  // The user asked to close the window (close button, shortcut, Close Window): the listeners and
  // the application may hold it back; otherwise it goes, and the application hears that it has.
  void on_close_request();
  // A window event other than a close request, a scale or a theme change.
  void on_window_event(const WindowEvent& event);
  // The window's display scale; raises a scale change when the factor really changed.
  void on_scale_factor(double factor, int width, int height);
  // The theme the window shows; raises a theme change when it changed.
  void on_theme(Theme theme);
  // A page load committed (Started) or finished. The first commit runs the scripts held back.
  // In an isolated app, a document at an address other than http(s) (about:blank, say), which no
  // response brought, is replaced as on_page_response() replaces one.
  void on_page_load(std::string_view url, PageLoadStage stage);
  // A response with `status` and `headers` brings the document at `url` to the main frame, and
  // nothing of it is shown yet. Every document is shown, unless the app is isolated; then only
  // isolated documents are. Of the others, a "204 No Content" or "205 Reset Content", and a page
  // of another http(s) site (which goes where new windows go: nowhere), leave the page where it
  // was; anything else is replaced, once its refused load has failed (on_load_failed), with a
  // page that says why and leads back.
  PageResponse on_page_response(std::string_view url, unsigned status,
                                const IsolationHeaders& headers);
  // One request of the `ipc` scheme from the window's web view. `reply` runs at most once, and
  // never for a call with a wrong key or once the window is gone.
  void on_ipc_request(SchemeRequest request, SchemeReply reply);
  // One text posted through the message channel from the main frame at `frame_url`, by the page
  // load `document` (the token its relay drew), with the call's failure id when the page's bridge
  // made it. The answers run in the bridge's own world, unless the window is gone by then.
  void on_ipc_message(std::string_view text, std::string_view frame_url, std::string_view document,
                      std::optional<CallbackId> reject);

  // The page's fate, for what the window does about it (PageRecovery decides).

  // The engine's page process ended by itself (a crash, say): the window shows the notice.
  void on_page_process_ended();
  // The user chose Reload on the notice of an ended page.
  void on_reload_request();
  // The user pressed a reload key (F5, Control+R). True when it reloaded the page, which only an
  // ended page's notice does; false lets the key go on to the page, which has no reload of its own.
  bool on_reload_key();
  // A main-frame load of `url` failed. True when the window shows its own page for it (the offline
  // page, or the page in place of a document it refused), so the engine must not show its error
  // page; false leaves the failure to the engine.
  bool on_load_failed(std::string_view url, LoadFailure failure);
  // The engine's report on whether the page's process answers.
  void on_page_responsive(bool responsive);
  // The page answered: a key came back from it unhandled, or the check of check_page_answers().
  void on_page_answered();
  // A menu shortcut was pressed with the keyboard focus in the page, before the page sees it.
  // True when it has acted already and the key must stop there; false when the key goes on to
  // the page (whose unhandled keys come back as menu shortcuts).
  bool on_page_shortcut(PredefinedAction action);
  // A menu's mnemonic was pressed with the keyboard focus in the page, before the page sees it.
  // True when `open` (which opens the menu) has run already and the key must stop there; false
  // when the key goes on to the page, and `open` runs if the page does not answer in time (a key
  // it leaves unhandled opens the menu on its way back).
  bool on_page_menu_key(std::function<void()> open);
  // The network became available again.
  void on_network_available();
  // A menu item was chosen in this window's menu bar, or its shortcut pressed there.
  void on_menu_action(PredefinedAction action);

  // Runs `script` in the window's page, held back until its first load has committed.
  void evaluate(std::string script);

  // Takes the window off the screen without a close request or a destroyed event (Quit), ending
  // a page that does not answer rather than waiting for it.
  void release();

 private:
  // Shows the window's own page in place of the document at `url`, which is not isolated.
  void replace_not_isolated(std::string_view url);

  WindowOwner& owner_;  // Borrowed: owns this window.
  Platform& platform_;  // Borrowed: outlives every window.
  std::string label_;
  std::vector<std::string> webviews_;  // The labels of its web views: one, of the same label.
  std::string origin_;                 // The page's origin, allowed by the own scheme's answers.
  std::vector<WindowEventListener> listeners_;
  double scale_factor_ = 1.0;
  Theme theme_ = Theme::Light;
  // Scripts held back until the first load has committed; empty (no queue) from then on.
  std::optional<std::vector<std::string>> queued_scripts_ = std::vector<std::string>{};
  // The address of the document last refused by on_page_response(), until its load has failed.
  std::optional<std::string> refused_url_;
  // The address at which the window's own page for a document not shown is loading, until its
  // commit.
  std::optional<std::string> not_isolated_url_;
  NativeWindowPtr native_;  // Owned; null before attach() and once closing.
  // Borrows the native state, so it is declared after it and goes first.
  std::unique_ptr<PageRecovery> recovery_;
};

}  // namespace quillo
