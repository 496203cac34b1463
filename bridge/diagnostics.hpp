#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace quillo {

// Where a diagnostic line goes: one complete line, with its line end.
using DiagnosticSink = std::function<void(std::string line)>;

// Writes lines to standard error from a thread of its own, so that a caller never waits on a
// pipe that nobody reads. At most `kMaxQueuedLines` wait; lines beyond them are dropped. The
// writer lives until the process ends, and lines still queued then are lost.
DiagnosticSink stderr_without_blocking();

// Reports page calls that carried a wrong invoke key: one line each for the first few in each
// second, then one line that counts the rest, written when the next call of a later second is
// reported or when the log is destroyed. No line names a key. Used on the main thread.
class WrongKeyLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WrongKeyLog(DiagnosticSink sink, int lines_per_second = 3);
  ~WrongKeyLog();
  WrongKeyLog(const WrongKeyLog&) = delete;
  WrongKeyLog& operator=(const WrongKeyLog&) = delete;

  void report(Clock::time_point now = Clock::now());

 private:
  void summarise();

  DiagnosticSink sink_;
  int lines_per_second_;
  Clock::time_point window_start_{};
  int lines_in_window_ = 0;
  std::size_t unreported_ = 0;
};

}  // namespace quillo
