/*
 * Turns the events of one window's page into platform actions. Most methods first pass the event
 * to watch_, which updates its state, and then act on the result: a network failure shows the
 * offline page and starts a retry timer, and a window key offered to the page starts a wait for an
 * answer. Both timers come back through a weak reference; a live page's commit cancels the retry,
 * and an answer from the page cancels the wait.
 */
#include "host/page_recovery.hpp"

#include <utility>

#include "host/menu_actions.hpp"
#include "host/own_pages.hpp"

namespace quillo {

PageRecovery::PageRecovery(Platform& platform, NativeWindow& window, RunAction run_action)
    : platform_(platform), window_(window), run_action_(std::move(run_action)) {}

PageRecovery::~PageRecovery() {
  cancel(retry_);
  cancel(answer_);
}

// Zeroes the caller's field through the reference, so cancelling the same timer twice does nothing
// the second time.
void PageRecovery::cancel(TimerId& timer) {
  if (timer != 0) platform_.cancel_timer(timer);
  timer = 0;
}

void PageRecovery::committed() {
  watch_.committed();
  // The state is still Offline here when the commit was the offline page's own, and the retry
  // timer has to survive that.
  if (watch_.state() != PageWatch::State::Live) return;
  cancel(retry_);
  platform_.hide_ended_page_notice(window_);
}

bool PageRecovery::load_failed(std::string_view url, LoadFailure failure) {
  const auto pause = watch_.load_failed(failure);
  if (!pause) return false;
  failed_url_ = std::string(url);
  platform_.show_own_page(window_, failed_url_, offline_page(failed_url_));
  cancel(retry_);
  retry_ = platform_.start_timer(*pause, [self = std::weak_ptr(self_)] {
    const auto alive = self.lock();
    if (!alive) return;
    PageRecovery& recovery = **alive;
    // Cleared before try_again(), whose cancel() would otherwise pass on the id of a timer that
    // has already run.
    recovery.retry_ = 0;
    if (recovery.watch_.state() == PageWatch::State::Offline) recovery.try_again();
  });
  return true;
}

void PageRecovery::try_again() {
  cancel(retry_);
  platform_.load(window_, failed_url_);
}

void PageRecovery::process_ended() {
  watch_.process_ended();
  cancel(retry_);
  platform_.show_ended_page_notice(window_);
}

void PageRecovery::reload_requested() {
  watch_.reload_requested();
  platform_.hide_ended_page_notice(window_);
  platform_.reload(window_);
}

bool PageRecovery::reload_key() {
  if (watch_.state() != PageWatch::State::Gone) return false;
  // This moves the state from Gone to Live, so a second press returns false above.
  reload_requested();
  return true;
}

void PageRecovery::responsiveness_changed(bool responsive) {
  watch_.responsiveness_changed(responsive);
}

void PageRecovery::network_available() {
  if (watch_.network_available()) try_again();
}

void PageRecovery::page_answered() {
  watch_.page_answered();
  cancel(answer_);
  waiting_ = nullptr;
}

bool PageRecovery::window_shortcut(PredefinedAction action) {
  const MenuAction* entry = find_action(action);
  if (entry == nullptr || !entry->past_page) return false;
  return window_key([this, action] { run_action_(action); });
}

bool PageRecovery::window_key(std::function<void()> act) {
  if (watch_.shortcuts_skip_page()) {
    act();  // May close the window and this with it: nothing after.
    return true;
  }
  // The key goes to the page first, as always; if neither it nor an answer comes back in time,
  // the page is taken not to answer and the window acts anyway.
  watch_.key_offered();
  // A second key pressed during the wait replaces the first, whose action is dropped, and the full
  // wait starts again.
  waiting_ = std::move(act);
  cancel(answer_);
  answer_ = platform_.start_timer(PageWatch::kAnswerTimeout, [self = std::weak_ptr(self_)] {
    const auto alive = self.lock();
    if (!alive) return;
    PageRecovery& recovery = **alive;
    recovery.answer_ = 0;
    // Taken out first: acting may close the window and this with it.
    const std::function<void()> waiting = std::exchange(recovery.waiting_, nullptr);
    if (recovery.watch_.answer_timed_out() && waiting) waiting();
  });
  platform_.check_page_answers(window_);
  return false;
}

void PageRecovery::closing() {
  if (watch_.state() == PageWatch::State::Unresponsive) platform_.end_page_process(window_);
}

}  // namespace quillo
