#include "host/input_gate.hpp"

#include <algorithm>
#include <iterator>

namespace quillo {

InputGate::~InputGate() {
  for (const Kept& event : held_) queue_.drop(event.id);
  forget_returned();
  for (EventId id : presses_) queue_.drop(id);
}

void InputGate::forget_returned() {
  for (const Kept& event : returned_) queue_.drop(event.id);
  returned_.clear();
}

bool InputGate::note_returned(const Event& event) {
  auto it = std::ranges::find(returned_, event.id, &Kept::id);
  if (it != returned_.end()) {
    // The queue is first in, first out: whatever went back before this and has not come through
    // was dropped on the way.
    const auto end = std::next(it);
    for (auto i = returned_.begin(); i != end; ++i) queue_.drop(i->id);
    returned_.erase(returned_.begin(), end);
    return true;
  }
  if (event.kind != Kind::Motion || event.merged.empty()) return false;
  // A motion that absorbed motions put back: they will not come through on their own.
  std::erase_if(returned_, [&](const Kept& r) {
    const bool absorbed =
        r.kind == Kind::Motion && std::ranges::find(event.merged, r.time) != event.merged.end();
    if (absorbed) queue_.drop(r.id);
    return absorbed;
  });
  return false;
}

bool InputGate::capture(const Event& event, Clock::time_point now) {
  if (!returned_.empty() && now - returned_at_ > kReturnTimeout) forget_returned();
  settle_focus(now);
  // A key press the page left unhandled, which the engine puts back for the window's shortcuts: it
  // reached the page already, and goes on without being counted again.
  if (event.kind == Kind::KeyPress) {
    if (auto it = std::ranges::find(presses_, event.id); it != presses_.end()) {
      queue_.drop(*it);
      presses_.erase(it);
      return false;
    }
  }
  const bool ours = note_returned(event);
  // Events put back are older than anything else held or on its way: they wait only for keys and
  // presses sent before them, and behind those of them held again. Anything else waits behind
  // whatever is held or on its way back.
  const bool behind = ours ? held_returning_ != 0 : !held_.empty() || !returned_.empty();
  const bool key = event.kind == Kind::KeyPress || event.kind == Kind::KeyRelease;
  if (behind || (event.kind == Kind::Press && keys_.waiting(now)) || (key && press_waiting(now))) {
    hold(event, ours);
    // Held only to keep its place behind events on their way: it follows them at once.
    release_if_done(now);
    return true;
  }
  if (key && !unheard_) keys_.sent(now);
  if (event.kind == Kind::Press && ours) press_sent_ = now;
  if (event.kind == Kind::KeyPress) remember_press(event.id);
  return false;
}

void InputGate::hold(const Event& event, bool returning) {
  queue_.keep(event.id);
  const Kept kept{event.id, event.kind, event.time};
  if (returning) {
    held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(held_returning_), kept);
    ++held_returning_;
  } else {
    held_.push_back(kept);
  }
}

void InputGate::remember_press(EventId id) {
  queue_.keep(id);
  presses_.push_back(id);
  if (presses_.size() > kRememberedPresses) {
    queue_.drop(presses_.front());
    presses_.pop_front();
  }
}

void InputGate::key_handed(Clock::time_point now) {
  keys_.handed(now);
  release_if_done(now);
}

bool InputGate::press_waiting(Clock::time_point now) const {
  return press_sent_ && now - *press_sent_ < KeyBacklog::kStallTimeout;
}

void InputGate::press_handed(Clock::time_point now) {
  press_sent_.reset();
  release_if_done(now);
}

void InputGate::focus_left(Clock::time_point now) {
  if (!focus_left_) focus_left_ = now;
}

void InputGate::focus_entered() {
  focus_left_.reset();
  unheard_ = false;
}

void InputGate::settle_focus(Clock::time_point now) {
  if (!focus_left_ || now - *focus_left_ < kSilentFrame) return;
  focus_left_.reset();
  unheard_ = true;
  keys_.clear();
  press_sent_.reset();
}

void InputGate::page_gone(Clock::time_point now) {
  keys_.clear();
  press_sent_.reset();
  release_if_done(now);
}

void InputGate::release_if_done(Clock::time_point now) {
  if (!returned_.empty() && now - returned_at_ > kReturnTimeout) forget_returned();
  settle_focus(now);
  if (held_.empty() || keys_.waiting(now) || press_waiting(now)) return;
  // Behind whatever is on its way back already, which is older.
  std::deque<Kept> events;
  events.swap(held_);
  held_returning_ = 0;
  returned_at_ = now;
  // The reference kept while an event was held keeps it on its way back.
  returned_.insert(returned_.end(), events.begin(), events.end());
  for (const Kept& event : events) queue_.put_back(event.id);
}

}  // namespace quillo
