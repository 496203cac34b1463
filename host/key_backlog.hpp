#pragma once

#include <chrono>
#include <cstddef>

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
// A key the page is never handed (one the engine keeps for itself) leaves the count short: the
// keys then count as dealt with once nothing has been heard for kStallTimeout. No window system
// inside; main thread only.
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
  // The page has gone (its process ended, or a new one took over): nothing is waited for.
  void clear() { pending_ = 0; }

  // Whether a click at `now` must wait for keys the page has not yet been handed.
  bool waiting(Clock::time_point now) const;
  // The keys not yet known to have been handed to the page.
  std::size_t pending() const { return pending_; }

 private:
  std::size_t pending_ = 0;
  Clock::time_point progress_{};  // When the page was last handed a key, or the first waiting went.
};

}  // namespace quillo
