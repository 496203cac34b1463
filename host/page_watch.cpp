/*
 * Tracks one page's state as events arrive, with a failure count that sets the retry pause and
 * flags that decide how the next commit or timeout is taken.
 */
#include "host/page_watch.hpp"

#include <algorithm>

namespace quillo {

void PageWatch::committed() {
  if (offline_page_loading_) {
    offline_page_loading_ = false;
    return;
  }
  state_ = State::Live;
  failures_ = 0;
}

std::optional<std::chrono::milliseconds> PageWatch::load_failed(LoadFailure failure) {
  if (failure != LoadFailure::Network) return std::nullopt;
  state_ = State::Offline;
  offline_page_loading_ = true;
  // Doubling from the first pause; the shift is bounded so that it cannot overflow.
  const auto shift = std::min<std::uint32_t>(failures_, 16);
  ++failures_;
  // Successive failures give 5, 10, 20 and 40 seconds, then 60, since 80 exceeds kLongestRetry.
  const auto pause = std::min<std::chrono::seconds>(kFirstRetry * (1LL << shift), kLongestRetry);
  return pause;
}

void PageWatch::process_ended() {
  state_ = State::Gone;
  // Left set, it would make the commit after a reload pass for the offline page's and be ignored.
  offline_page_loading_ = false;
}

void PageWatch::reload_requested() {
  if (state_ == State::Gone) state_ = State::Live;
}

void PageWatch::responsiveness_changed(bool responsive) {
  if (responsive && state_ == State::Unresponsive) state_ = State::Live;
  if (!responsive && state_ == State::Live) state_ = State::Unresponsive;
}

void PageWatch::page_answered() {
  key_waiting_ = false;
  if (state_ == State::Unresponsive) state_ = State::Live;
}

bool PageWatch::answer_timed_out() {
  if (!key_waiting_) return false;
  // A page that is Gone or Offline keeps its state, yet the waiting key still acts.
  if (state_ == State::Live) state_ = State::Unresponsive;
  key_waiting_ = false;
  return true;
}

}  // namespace quillo
