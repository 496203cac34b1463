#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "host/key_backlog.hpp"

namespace quillo {

// The toolkit's side of an InputGate: it keeps events alive and hands them back to its own
// delivery. An event is known by its address, which stays its own while it is kept.
class EventQueue {
 public:
  using EventId = const void*;

  virtual ~EventQueue() = default;
  // Takes a reference to `event`, so that it lives (and keeps its address) until drop().
  virtual void keep(EventId event) = 0;
  // Gives back a reference taken by keep().
  virtual void drop(EventId event) = 0;
  // Appends `event` to the end of the toolkit's queue, from which it is delivered once more.
  virtual void put_back(EventId event) = 0;
};

// Keeps a window's clicks behind the keys typed before them (KeyBacklog tells when the page has
// been handed them). A button press or a touch that comes while keys are on their way is taken out
// of the toolkit's delivery, and so is every input event after it; once the page has the keys,
// they go back, in order, at the end of the toolkit's queue, and come through here once more. The
// keys that went back behind such a press wait in turn until the page has been handed the press
// and its release: the engine would send them on at once, to the frame that had the focus before
// it, or lose one that comes between the two.
//
// The toolkit's queue is first in, first out, except that it merges a pointer motion into the
// next one; the engine puts a key press back on it too, once the page has left it unhandled, so
// that the window's shortcuts see it. So an event seen again is known by its address: one that the
// gate put back goes on, together with the events it put back before it, which the toolkit
// dropped; a motion that carries the time of a motion put back has absorbed it; a key press that
// went to the page before is the engine's and is not counted again. No window system inside; main
// thread only.
class InputGate {
 public:
  using Clock = KeyBacklog::Clock;
  using EventId = EventQueue::EventId;

  enum class Kind {
    KeyPress,
    KeyRelease,
    Press,   // A button press or a touch's start: what may change the focus.
    Motion,  // A pointer motion, which the toolkit may merge into the next one.
    Other,   // Any other input: releases, scrolls, gestures.
  };

  // An input event on its way to the page.
  struct Event {
    EventId id = nullptr;
    Kind kind = Kind::Other;
    std::uint32_t time = 0;  // The toolkit's time stamp, in milliseconds.
    // The time stamps of the earlier motions the toolkit merged into this one.
    std::span<const std::uint32_t> merged = {};
  };

  // How long events put back may take to come through again; one that has not by then was
  // dropped (a safety net: the rules above account for the ways the toolkit drops them).
  static constexpr std::chrono::milliseconds kReturnTimeout{500};
  // How many key presses handed to the engine are remembered, to know the ones it puts back.
  static constexpr std::size_t kRememberedPresses = 256;
  // How long after the focus left a frame the frame that took it has to tell so. A frame tells
  // in the same turn of the page's event loop as the one it left; the rest is slack for a busy
  // shell. It costs only a click made within it after typing into a frame that never tells.
  static constexpr std::chrono::milliseconds kSilentFrame{500};

  // Borrows `queue`, which outlives the gate.
  explicit InputGate(EventQueue& queue) : queue_(queue) {}
  ~InputGate();
  InputGate(const InputGate&) = delete;
  InputGate& operator=(const InputGate&) = delete;

  // `event` is on its way to the page, at `now`: true when the gate holds it and it must go no
  // further now; a key that goes on counts as handed to the engine for the page.
  bool capture(const Event& event, Clock::time_point now);
  // The page has been handed a key event.
  void key_handed(Clock::time_point now);
  // The page has been handed a button press or a touch, and its release.
  void press_handed(Clock::time_point now);
  // The focus left a frame of the page, for another frame or for outside the page. Unless a frame
  // tells within kSilentFrame that it has the focus, the keys go where nothing tells of them (a
  // frame that may run no script): from then on they are not waited for, nor those on their way,
  // which went after the focus moved.
  void focus_left(Clock::time_point now);
  // A frame that tells of the keys it is handed has the focus.
  void focus_entered();
  // The page has gone, or another process took it over: nothing is waited for, and whatever is
  // held goes back now.
  void page_gone(Clock::time_point now);
  // Puts back what is held once the keys before it have reached the page, or stalled. The toolkit
  // calls it from a timer for as long as holding() is true.
  void release_if_done(Clock::time_point now);

  bool holding() const { return !held_.empty(); }
  const KeyBacklog& keys() const { return keys_; }

 private:
  struct Kept {
    EventId id;
    Kind kind;
    std::uint32_t time;
  };

  void settle_focus(Clock::time_point now);
  void hold(const Event& event, bool returning);
  bool note_returned(const Event& event);
  bool press_waiting(Clock::time_point now) const;
  void forget_returned();
  void remember_press(EventId id);

  EventQueue& queue_;
  KeyBacklog keys_;
  bool unheard_ = false;  // The keys go where nothing tells of them.
  // When the focus left a frame, while no frame has told that it took it.
  std::optional<Clock::time_point> focus_left_;
  // When a press that was held went on to the page; the keys after it wait until the page has it.
  std::optional<Clock::time_point> press_sent_;
  // Kept: held events, oldest first. The first held_returning_ of them were put back before and
  // are older than the rest.
  std::deque<Kept> held_;
  std::size_t held_returning_ = 0;
  // Kept: events put back and not yet seen again, oldest first.
  std::deque<Kept> returned_;
  Clock::time_point returned_at_{};  // When the events in returned_ were put back.
  // Kept: the latest key presses handed to the engine, oldest first.
  std::deque<EventId> presses_;
};

}  // namespace quillo
