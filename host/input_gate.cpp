#include "host/input_gate.hpp"

#include <algorithm>
#include <iterator>

namespace quillo {

InputGate::~InputGate() {
  for (const Kept& event : held_) queue_.drop(event.id);
  forget_returned();
  for (EventId id : key_presses_) queue_.drop(id);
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
  // A key press the page left unhandled, which the engine puts back for the window's shortcuts: it
  // reached the page already, and goes on (key_to_page() does not count it again).
  if (event.kind == Kind::KeyPress &&
      std::ranges::find(key_presses_, event.id) != key_presses_.end()) {
    return false;
  }
  const bool ours = note_returned(event);
  // Events put back are older than anything else held or on its way: they wait only for keys and
  // presses sent before them, and behind those of them held again. Anything else waits behind
  // whatever is held or on its way back.
  const bool behind = ours ? held_returning_ != 0 : !held_.empty() || !returned_.empty();
  const bool key = event.kind == Kind::KeyPress || event.kind == Kind::KeyRelease;
  const bool press = event.kind == Kind::PointerPress && event.on_page;
  if (behind || (press && keys_.waiting()) || (key && press_awaited())) {
    hold(event, ours);
    // Held only to keep its place behind events on their way: it follows them at once.
    release_if_done();
    return true;
  }
  if (press && counting()) presses_.push_back({now, ours});
  return false;
}

void InputGate::key_to_page(EventId id, Kind kind, Clock::time_point now) {
  if (kind == Kind::KeyPress) {
    if (auto it = std::ranges::find(key_presses_, id); it != key_presses_.end()) {
      queue_.drop(*it);
      key_presses_.erase(it);
      return;
    }
    remember_press(id);
  }
  if (counting()) keys_.sent(now);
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
  key_presses_.push_back(id);
  if (key_presses_.size() > kRememberedPresses) {
    queue_.drop(key_presses_.front());
    key_presses_.pop_front();
  }
}

void InputGate::set_stalled(bool stalled) {
  if (stalled_ == stalled) return;
  stalled_ = stalled;
  queue_.page_stalled(stalled);
}

void InputGate::stop_waiting() {
  keys_.clear();
  presses_.clear();
}

void InputGate::key_handed(Clock::time_point now) {
  // Only a frame that runs the shell's script tells of keys: it has them, and answers.
  unheard_ = false;
  set_stalled(false);
  keys_.handed(now);
  release_if_done();
}

bool InputGate::press_awaited() const { return std::ranges::any_of(presses_, &PressSent::awaited); }

void InputGate::press_handed(Clock::time_point) {
  set_stalled(false);
  if (!presses_.empty()) presses_.pop_front();
  release_if_done();
}

void InputGate::focus_left(Clock::time_point now) {
  if (!window_active_ || focus_left_) return;
  focus_left_ = now;
  asked_ = false;
}

void InputGate::focus_entered() {
  focus_left_.reset();
  unheard_ = false;
  set_stalled(false);
}

void InputGate::window_active(bool active) {
  window_active_ = active;
  if (!active) focus_left_.reset();
}

void InputGate::page_answered() {
  // The page is not busy, and still no frame has said that it took the focus: the keys go where
  // nothing tells of them.
  if (!focus_left_ || !asked_) return;
  focus_left_.reset();
  unheard_ = true;
  stop_waiting();
  release_if_done();
}

void InputGate::page_gone() {
  stop_waiting();
  focus_left_.reset();
  set_stalled(false);
  release_if_done();
}

void InputGate::tick(Clock::time_point now) {
  // Stamped at the first tick after they went back: the toolkit has had its chance to deliver them.
  if (returned_.empty()) {
    returned_at_.reset();
  } else if (!returned_at_) {
    returned_at_ = now;
  } else if (now - *returned_at_ > kReturnTimeout) {
    forget_returned();
  }
  // A press whose release no frame told of went where nothing tells (a frame without scripts).
  while (!presses_.empty() && now - presses_.front().at >= KeyBacklog::kStallTimeout) {
    presses_.pop_front();
  }
  if (focus_left_ && !asked_ && now - *focus_left_ >= kSilentFrame) {
    asked_ = true;
    queue_.ask_page();
  }
  if (keys_.stalled(now)) {
    stop_waiting();
    set_stalled(true);
  }
  release_if_done();
}

bool InputGate::busy() const {
  return !held_.empty() || !returned_.empty() || keys_.waiting() || !presses_.empty() ||
         (focus_left_ && !asked_);
}

void InputGate::release_if_done() {
  if (held_.empty() || keys_.waiting() || press_awaited()) return;
  // Behind whatever is on its way back already, which is older.
  std::deque<Kept> events;
  events.swap(held_);
  held_returning_ = 0;
  // The reference kept while an event was held keeps it on its way back.
  returned_.insert(returned_.end(), events.begin(), events.end());
  returned_at_.reset();
  for (const Kept& event : events) queue_.put_back(event.id);
}

}  // namespace quillo
