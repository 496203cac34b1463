/*
 * Keeps the fake's records of windows, contexts and timers in step with what its callers create
 * and release. A new window is owned by the returned NativeWindowPtr, while `windows` holds a
 * plain pointer that the release functor removes before deleting the object. Both release functors
 * reach the platform through a reference stored in the object, so the FakePlatform must outlive
 * its windows and contexts. A creation told to fail returns before anything is logged or counted.
 */
#include "fake_platform.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/application.hpp"
#include "host/window.hpp"

namespace quillo {

NativeWindow& FakePlatform::window(const std::string& title) {
  auto it = std::ranges::find(windows, title, &NativeWindow::title);
  if (it == windows.end()) throw std::runtime_error("no live window " + title);
  return **it;
}

int FakePlatform::do_run_loop() {
  // Activation comes first, so `during_loop` can use the windows it created. `app_` is
  // dereferenced unchecked, so a platform built without an application must not run the loop.
  app_->on_activate();
  if (during_loop) during_loop();
  return 0;
}

void FakePlatform::answer_page_checks() {
  // The list is emptied before the calls, so a check started by on_page_answered() waits for the
  // next round instead of changing the list being walked.
  for (NativeWindow* window : std::exchange(page_checks, {})) window->host.on_page_answered();
}

void FakePlatform::run_timer(TimerId timer) {
  // Taking the entry out first means the task can start or cancel timers freely, while the node
  // keeps the task alive as it runs. Cancelling its own id from inside the task counts as a cancel
  // of no timer.
  auto node = timers.extract(timer);
  if (node.empty()) throw std::runtime_error("no pending timer " + std::to_string(timer));
  node.mapped().task();
}

TimerId FakePlatform::only_timer(std::chrono::milliseconds delay) const {
  if (timers.size() != 1) {
    throw std::runtime_error(std::to_string(timers.size()) + " timers pending, not one");
  }
  if (timers.begin()->second.delay != delay) {
    throw std::runtime_error("the timer waits " +
                             std::to_string(timers.begin()->second.delay.count()) + " ms");
  }
  return timers.begin()->first;
}

TimerId FakePlatform::do_start_timer(std::chrono::milliseconds delay, std::function<void()> task) {
  // Ids count up from 1 and are not reused after a timer ends.
  timers.emplace(++last_timer_, Timer{delay, std::move(task)});
  return last_timer_;
}

void FakePlatform::do_cancel_timer(TimerId timer) {
  if (timers.erase(timer) == 0) ++cancels_of_no_timer;
}

void FakePlatform::do_show_own_page(NativeWindow& window, const std::string& url,
                                    const std::string& html) {
  const auto start = html.find("<title>");
  const auto end = html.find("</title>");
  // A missing opening tag gives npos, the largest value, so `start < end` fails; the second test
  // covers a missing closing tag. The 7 is the length of "<title>": for "<title>Oops</title>",
  // start is 0 and end is 11, giving the 4 characters from position 7.
  const std::string title = start < end && end != std::string::npos
                                ? html.substr(start + 7, end - start - 7)
                                : std::string("(no title)");
  log.push_back("own page " + window.title + " " + url + ": " + title);
}

Result<NativeWindowPtr> FakePlatform::do_create_window(const WindowSpec& window_config,
                                                       Window& host) {
  if (refuse_window) return Error{*refuse_window};
  log.push_back("create window " + window_config.label);
  NativeWindowPtr window(new NativeWindow{*this, window_config.label, host});
  windows.push_back(window.get());
  ++live_windows;
  return window;
}

Result<NativeContextPtr> FakePlatform::do_create_web_context(const WebContext&) {
  if (refuse_context) return Error{*refuse_context};
  log.push_back("create context");
  ++live_contexts;
  return NativeContextPtr(new NativeContext{*this});
}

Result<void> FakePlatform::do_create_web_view(NativeWindow& window, NativeContext&,
                                              const WindowSpec&, const WebViewSetup&) {
  if (refuse_web_view) return Error{*refuse_web_view};
  log.push_back("create web view " + window.title);
  return {};
}

void NativeWindowRelease::operator()(NativeWindow* window) const noexcept {
  FakePlatform& platform = window->platform;
  platform.log.push_back("release window " + window->title);
  // The hook runs while the window is still listed and counted. The erasures must follow it, so
  // that a page check added by the hook does not leave a dangling pointer behind.
  if (platform.while_releasing) platform.while_releasing(*window);
  std::erase(platform.windows, window);
  // As the window system cancels them, the checks of the page go with its window.
  std::erase(platform.page_checks, window);
  --platform.live_windows;
  delete window;
}

void NativeContextRelease::operator()(NativeContext* context) const noexcept {
  context->platform.log.push_back("release context");
  --context->platform.live_contexts;
  delete context;
}

}  // namespace quillo
