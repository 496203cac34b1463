/*
 * Keeps diagnostics from holding up their caller and from flooding the output. WrongKeyLog counts
 * reports in windows of at least a second and passes lines to its sink. The sink made here only
 * queues a line under a mutex; a detached thread takes lines out one by one and writes them to
 * standard error. WrongKeyLog has no lock of its own, so its calls must not overlap.
 */
#include "bridge/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace quillo {
namespace {

constexpr std::size_t kMaxQueuedLines = 64;

class StderrWriter {
 public:
  StderrWriter() {
    std::thread([this] { run(); }).detach();
  }

  void write(std::string line) {
    {
      std::lock_guard lock(mutex_);
      // When the queue is full the new line is dropped and the older ones stay.
      if (queue_.size() >= kMaxQueuedLines) return;
      queue_.push_back(std::move(line));
    }
    ready_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    for (;;) {
      std::string line;
      {
        // The lock ends with this block, before the write, so callers can still queue lines while
        // the write blocks.
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        line = std::move(queue_.front());
        queue_.pop_front();
      }
      // This thread alone may block here, for as long as the reader of the pipe takes.
      for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Gives up the rest of this line only; the thread goes on with the next one.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
};

}  // namespace

DiagnosticSink stderr_without_blocking() {
  // Never destroyed: its thread may still be blocked in a write when the process exits.
  static StderrWriter* writer = new StderrWriter();
  return [](std::string line) { writer->write(std::move(line)); };
}

WrongKeyLog::WrongKeyLog(DiagnosticSink sink, int lines_per_second)
    : sink_(std::move(sink)), lines_per_second_(lines_per_second) {}

WrongKeyLog::~WrongKeyLog() { summarise(); }

void WrongKeyLog::report(Clock::time_point now) {
  // A window opens at a report, not on a clock tick. With a limit of 3, five reports within one
  // second write three lines; the next report after that second first writes "2 more" and then its
  // own line.
  if (now - window_start_ >= std::chrono::seconds(1)) {
    summarise();
    window_start_ = now;
    lines_in_window_ = 0;
  }
  if (lines_in_window_ < lines_per_second_) {
    ++lines_in_window_;
    sink_("quillo: dropped a page call that carried a wrong invoke key\n");
  } else {
    ++unreported_;
  }
}

void WrongKeyLog::summarise() {
  if (unreported_ == 0) return;
  sink_("quillo: dropped " + std::to_string(unreported_) +
        " more page calls that carried a wrong invoke key\n");
  unreported_ = 0;
}

}  // namespace quillo
