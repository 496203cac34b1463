#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/menu_model.hpp"
#include "host/page_watch.hpp"
#include "host/platform.hpp"

namespace quillo {

// What one window does when its page ends, hangs or cannot be reached. The rules are PageWatch's;
// this carries them out through the platform: the notice of an ended page, the offline page and
// its retries, and the window shortcuts that act without a page that does not answer. Owned by
// the window, on the main thread; its pending timers go with it, and one that fires all the same
// finds it gone and does nothing.
class PageRecovery {
 public:
  // Runs a menu action as choosing its item does.
  using RunAction = std::function<void(PredefinedAction)>;

  // Borrows `platform` and `window`, which outlive it.
  PageRecovery(Platform& platform, NativeWindow& window, RunAction run_action);
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  const PageWatch& watch() const { return watch_; }

  // A load of the page committed: a page other than the offline one is back, so the notice goes
  // and the pending retry with it.
  void committed();
  // A main-frame load of `url` failed. True when the window shows the offline page in its place
  // (and tries again later); false leaves the failure to the engine.
  bool load_failed(std::string_view url, LoadFailure failure);
  // The page's process ended by itself: the notice offers a reload, and nothing reloads meanwhile.
  void process_ended();
  // The user chose Reload on the notice.
  void reload_requested();
  // The user pressed a reload key. True when it reloaded: only while the notice of an ended page
  // is shown, since the hosted app has no reload otherwise.
  bool reload_key();
  // The engine's report on whether the page's process answers.
  void responsiveness_changed(bool responsive);
  // The network came back: an offline page is tried again at once.
  void network_available();
  // The page answered: it took or returned a key, or answered the check behind one.
  void page_answered();
  // The window's shortcut for `action` was pressed with the keyboard focus in the page. True when
  // it has acted already (the page is gone or does not answer), and the key must not reach the
  // page; false when the key goes to the page first, as always. Actions whose shortcuts are not
  // the window's own (MenuAction::past_page: Quit, Close Window, Full Screen) are left to the page.
  bool window_shortcut(PredefinedAction action);
  // A key the window acts on when the page leaves it unhandled (a window shortcut, a menu's
  // mnemonic) was pressed with the keyboard focus in the page. As window_shortcut(): true when
  // `act` has run already; false when the key goes to the page first, and `act` runs if the page
  // does not answer in time.
  bool window_key(std::function<void()> act);
  // The window is about to be released: a page that does not answer is ended rather than waited
  // for.
  void closing();

 private:
  void try_again();
  void cancel(TimerId& timer);

  Platform& platform_;
  NativeWindow& window_;
  RunAction run_action_;
  PageWatch watch_;
  std::string failed_url_;         // The address the offline page stands in for.
  TimerId retry_ = 0;              // The next try of an unreachable page.
  TimerId answer_ = 0;             // The end of the wait for the page to answer a window key.
  std::function<void()> waiting_;  // What that key does if the page does not answer.
  // Expires with this object; the timers hold it weakly.
  std::shared_ptr<PageRecovery*> self_ = std::make_shared<PageRecovery*>(this);
};

}  // namespace quillo
