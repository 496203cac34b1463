#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quillo {

// How many key events a window has handed to its page that the page has not yet been handed, so
// that a click can wait for the keys typed before it.
//
// The engine hands a page its key events one at a time, in order, each once the page has dealt
// with the one before; the others wait in the window's process meanwhile. Its clicks travel in a
// queue of their own, so a click can reach the page before keys typed earlier. A script of the
// shell's in every frame of the page tells the shell of each key event the page is handed; when
// it has told of as many as were sent, the page has dealt with every key before the click.
//
// A page that is handed no key for kStallTimeout while keys wait has stalled: it hangs, or the
// keys went where nothing tells of them. Whether it has is asked by the one who can tell that
// the shell had the chance to hear the page meanwhile (see stalled()). No window system inside;
// main thread only.
class KeyBacklog {
 public:
  using Clock = std::chrono::steady_clock;

  // How long the keys may go without a sign of progress before they are no longer waited for:
  // the time the window's shortcuts wait for a page to answer.
  static constexpr std::chrono::milliseconds kStallTimeout{1000};

  // A key event was handed to the engine for the page at `now`.
  void sent(Clock::time_point now);
  // The page has been handed a key event, at `now`. More of these than keys sent (keys the
  // shell did not see go) change nothing.
  void handed(Clock::time_point now);
  // Nothing sent so far is waited for any more (the page has gone or stalled).
  void clear() { handed_ = sent_; }

  // Whether keys sent have not yet been handed to the page.
  bool waiting() const { return sent_ != handed_; }
  // Whether the keys have waited kStallTimeout at `now` without a sign of progress. Only a caller
  // that has read every message of the page up to `now` may take that for a stall: a shell too
  // busy to read the page's messages hears no progress either.
  bool stalled(Clock::time_point now) const {
    return waiting() && now - progress_ >= kStallTimeout;
  }
  // The keys not yet known to have been handed to the page.
  std::size_t pending() const { return static_cast<std::size_t>(sent_ - handed_); }
  // Every key sent so far, and every key handed or no longer waited for: a key sent as the n-th
  // has reached the page once handed_total() is n or more.
  std::uint64_t sent_total() const { return sent_; }
  std::uint64_t handed_total() const { return handed_; }

 private:
  std::uint64_t sent_ = 0;
  std::uint64_t handed_ = 0;
  Clock::time_point progress_{};  // When the page was last handed a key, or the first waiting went.
};

}  // namespace quillo
