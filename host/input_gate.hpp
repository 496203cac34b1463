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
// delivery, and asks the page for a sign of life. An event is known by its address, which stays
// its own while it is kept.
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
  // Asks the page for a sign of life that comes only after everything the page has posted so
  // far; the answer is InputGate::page_answered(). No answer comes from a page that hangs.
  virtual void ask_page() = 0;
  // The page has stopped taking keys (true: the window's own keys need not wait for it), or has
  // taken one again (false).
  virtual void page_stalled(bool stalled) = 0;
};

// Keeps a window's clicks behind the keys typed before them (KeyBacklog tells when the page has
// been handed them). A pointer press that lands on the page while keys are on their way is taken
// out of the toolkit's delivery, and so is every input event after it; once the page has the
// keys, they go back, in order, at the end of the toolkit's queue, and come through here once
// more. The keys that went back behind such a press wait in turn until the page has been handed
// the press and its release: the engine would send them on at once, to the frame that had the
// focus before it, or lose one that comes between the two.
//
// The toolkit's queue is first in, first out, except that it merges a pointer motion into the
// next one; the engine puts a key press back on it too, once the page has left it unhandled, so
// that the window's shortcuts see it. So an event seen again is known by its address: one that the
// gate put back goes on, together with the events it put back before it, which the toolkit
// dropped; a motion that carries the time of a motion put back has absorbed it; a key press that
// went to the page before is the engine's and is not counted again.
//
// Every wait ends. Time is judged only in tick(), which the toolkit runs when it has read every
// event and every message of the page waiting for it: a shell busy with a flood of input hears no
// progress from the page either, and must not take that for a stall. A page that has taken no
// key for KeyBacklog::kStallTimeout has stalled: nothing waits for it from then on, until it
// shows a sign of life again, so waits never add up. No window system inside; main thread only.
class InputGate {
 public:
  using Clock = KeyBacklog::Clock;
  using EventId = EventQueue::EventId;

  enum class Kind {
    KeyPress,
    KeyRelease,
    PointerPress,  // A button press or a touch's start: what may change the focus.
    Motion,        // A pointer motion, which the toolkit may merge into the next one.
    Other,         // Any other input: releases, scrolls, gestures.
  };

  // An input event on its way into the window.
  struct Event {
    EventId id = nullptr;
    Kind kind = Kind::Other;
    std::uint32_t time = 0;  // The toolkit's time stamp, in milliseconds.
    // The time stamps of the earlier motions the toolkit merged into this one.
    std::span<const std::uint32_t> merged = {};
    // Whether a pointer press lands on the page rather than on the window's own widgets (the
    // menu bar, the title bar, a notice), which take it at once.
    bool on_page = true;
  };

  // How long events put back may take to come through again; one that has not by then was
  // dropped (a safety net: the rules above account for the ways the toolkit drops them).
  static constexpr std::chrono::milliseconds kReturnTimeout{500};
  // How many key presses handed to the engine are remembered, to know the ones it puts back.
  static constexpr std::size_t kRememberedPresses = 256;
  // How long after the focus left a frame, with no frame telling that it took it, the page is
  // asked whether it is busy: a frame tells in the same turn of the page's event loop as the one
  // it left, so a page that answers without that word put the focus where nothing tells.
  static constexpr std::chrono::milliseconds kSilentFrame{500};

  // Borrows `queue`, which outlives the gate.
  explicit InputGate(EventQueue& queue) : queue_(queue) {}
  ~InputGate();
  InputGate(const InputGate&) = delete;
  InputGate& operator=(const InputGate&) = delete;

  // `event` comes into the window, before any of its widgets: true when the gate holds it and it
  // must go no further now.
  bool capture(const Event& event, Clock::time_point now);
  // The page's view is handed a key event (one that none of the window's own handlers took): it
  // counts as on its way to the page, unless it is a press the engine handed back.
  void key_to_page(EventId id, Kind kind, Clock::time_point now);
  // The page has been handed a key event.
  void key_handed(Clock::time_point now);
  // The page has been handed a pointer press and its release: the oldest press not yet told of.
  void press_handed(Clock::time_point now);
  // The focus left a frame of the page, for another frame or for outside the page. Unless a frame
  // tells that it has the focus before the page answers the question kSilentFrame later, the keys
  // go where nothing tells of them (a frame that may run no script): from then on they are not
  // waited for, nor those on their way, which went after the focus moved.
  void focus_left(Clock::time_point now);
  // A frame that tells of the keys it is handed has the focus.
  void focus_entered();
  // The window became active or inactive: while another window has the focus, the page's frames
  // lose it and get it back without the user moving it, and no frame is taken to be silent.
  void window_active(bool active);
  // The page answered EventQueue::ask_page().
  void page_answered();
  // The page has gone, or another process took it over: nothing is waited for, and whatever is
  // held goes back now.
  void page_gone();
  // Judges what time decides: stalled keys, presses never told of, silent frames, events put back
  // that never came through; puts back what no longer waits. The toolkit calls it from a timer,
  // behind the page's messages, for as long as busy() is true.
  void tick(Clock::time_point now);

  bool holding() const { return !held_.empty(); }
  bool busy() const;
  // Whether the keys the page is handed are counted: not while it has stalled, or while the focus
  // is where nothing tells of keys.
  bool counting() const { return !unheard_ && !stalled_; }
  const KeyBacklog& keys() const { return keys_; }

 private:
  struct Kept {
    EventId id;
    Kind kind;
    std::uint32_t time;
  };
  // A pointer press on the page, not yet told of.
  struct PressSent {
    Clock::time_point at;
    bool awaited;  // Held before: the keys behind it wait until the page has it.
  };

  void release_if_done();
  void hold(const Event& event, bool returning);
  bool note_returned(const Event& event);
  bool press_awaited() const;
  void forget_returned();
  void remember_press(EventId id);
  void set_stalled(bool stalled);
  void stop_waiting();

  EventQueue& queue_;
  KeyBacklog keys_;
  bool unheard_ = false;  // The keys go where nothing tells of them.
  bool stalled_ = false;  // The page took no key for a stall timeout and has not since.
  bool window_active_ = true;
  // When the focus left a frame, while no frame has told that it took it; whether the page has
  // been asked since.
  std::optional<Clock::time_point> focus_left_;
  bool asked_ = false;
  // Pointer presses on the page not yet told of, oldest first: each report is the oldest's.
  std::deque<PressSent> presses_;
  // Kept: held events, oldest first. The first held_returning_ of them were put back before and
  // are older than the rest.
  std::deque<Kept> held_;
  std::size_t held_returning_ = 0;
  // Kept: events put back and not yet seen again, oldest first.
  std::deque<Kept> returned_;
  // When a tick first saw the events in returned_ waiting to come through.
  std::optional<Clock::time_point> returned_at_;
  // Kept: the latest key presses handed to the engine, oldest first.
  std::deque<EventId> key_presses_;
};

}  // namespace quillo
