#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace quillo::gtk {

// Records a failure inside a callback with the running application, which stops the loop and
// ends the process with status 101; without a running loop it ends the process at once.
void report_failure(std::string message) noexcept;

// The exception firewall that the body of every GTK, GLib and WebKit callback runs through when it
// calls anything that may throw: nothing may unwind through C, so an exception becomes a failure
// of the run and the callback returns `fallback`.
template <class R, class F>
R guarded(R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    report_failure(e.what());
  } catch (...) {
    report_failure("unknown exception");
  }
  return fallback;
}

template <class F>
void guarded(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    report_failure(e.what());
  } catch (...) {
    report_failure("unknown exception");
  }
}

}  // namespace quillo::gtk
