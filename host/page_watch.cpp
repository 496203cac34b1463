#include "host/page_watch.hpp"

#include <algorithm>
#include <utility>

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
  const auto pause = std::min<std::chrono::seconds>(kFirstRetry * (1LL << shift), kLongestRetry);
  return pause;
}

void PageWatch::process_ended() {
  state_ = State::Gone;
  offline_page_loading_ = false;
}

void PageWatch::reload_requested() {
  if (state_ == State::Gone) state_ = State::Live;
}

void PageWatch::responsiveness_changed(bool responsive) {
  if (responsive && state_ == State::Unresponsive) state_ = State::Live;
  if (!responsive && state_ == State::Live) state_ = State::Unresponsive;
}

void PageWatch::shortcut_offered(PredefinedAction action) { waiting_shortcut_ = action; }

void PageWatch::page_answered() {
  waiting_shortcut_.reset();
  if (state_ == State::Unresponsive) state_ = State::Live;
}

std::optional<PredefinedAction> PageWatch::answer_timed_out() {
  if (!waiting_shortcut_) return std::nullopt;
  if (state_ == State::Live) state_ = State::Unresponsive;
  return std::exchange(waiting_shortcut_, std::nullopt);
}

}  // namespace quillo
