#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/platform.hpp"
#include "host/web_context.hpp"

namespace quillo {

class FakePlatform;

// A window of the fake backend: its title stands for it in the log; its events go to `host`.
struct NativeWindow {
  FakePlatform& platform;
  std::string title;
  Window& host;
};

struct NativeContext {
  FakePlatform& platform;
};

// A backend without a window system: it performs nothing, logs each operation in order and fails
// the ones it is told to. Its loop runs `during_loop` after the ready signal. What a window system
// does later stays pending until the test lets it happen: timers (run_timer()) and the answers to
// page checks (answer_page_checks()).
class FakePlatform final : public Platform {
 public:
  // `app` hears the ready signal when the loop runs; tests of the tables give none.
  explicit FakePlatform(Application* app) : app_(app) {}

  std::function<void()> during_loop;
  std::optional<std::string> refuse_window, refuse_context, refuse_web_view;  // With this cause.
  NativeWindow* active = nullptr;
  // Runs while a window is released, as a window system reports events meanwhile.
  std::function<void(NativeWindow&)> while_releasing;

  std::vector<std::string> log;
  int live_windows = 0;
  int live_contexts = 0;

  // Pending timers by id, with their delays; run_timer() runs one as the loop would.
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  std::map<TimerId, Timer> timers;
  int cancels_of_no_timer = 0;  // Cancels of timers that have run or never were: a fault.
  int steps_back = 1;           // What steps_back_past() answers.
  void run_timer(TimerId timer);
  // The one pending timer, whose delay must be `delay`; fails the test otherwise.
  TimerId only_timer(std::chrono::milliseconds delay) const;

  // Answers every page check still pending, as a page that has caught up does.
  void answer_page_checks();

  // The live window with this title, and its host.
  NativeWindow& window(const std::string& title);
  Window& host(const std::string& title) { return window(title).host; }
  std::vector<NativeWindow*> windows;
  std::vector<NativeWindow*> page_checks;  // Pending; a released window's go with it.

 private:
  int do_run_loop() override;
  void do_install_menu(const MenuBar&) override { log.push_back("install menu"); }
  Result<NativeWindowPtr> do_create_window(const WindowSpec& window_config, Window& host) override;
  Result<NativeContextPtr> do_create_web_context(const WebContext& context) override;
  Result<void> do_create_web_view(NativeWindow& window, NativeContext&, const WindowSpec&,
                                  const WebViewSetup&) override;
  void do_load(NativeWindow& window, const std::string& url) override {
    log.push_back("load " + window.title + " " + url);
  }
  void do_evaluate_script(NativeWindow& window, std::string_view script,
                          ScriptWorld world) override {
    log.push_back((world == ScriptWorld::Page ? "evaluate " : "evaluate in the bridge world ") +
                  window.title + " " + std::string(script));
  }
  bool do_raise_if_visible(NativeWindow& window) override {
    log.push_back("raise " + window.title);
    return true;
  }
  Window* do_active_window() override { return active != nullptr ? &active->host : nullptr; }
  void do_window_command(NativeWindow& window, WindowCommand) override {
    log.push_back("window command " + window.title);
  }
  void do_edit_command(NativeWindow& window, EditCommand) override {
    log.push_back("edit " + window.title);
  }
  void do_hide_application() override { log.push_back("hide"); }
  void do_show_about(const AboutData& about, const DefaultIcon&, NativeWindow*) override {
    log.push_back("about " + about.name + " " + about.version);
  }
  TimerId do_start_timer(std::chrono::milliseconds delay, std::function<void()> task) override;
  void do_cancel_timer(TimerId timer) override;
  void do_show_ended_page_notice(NativeWindow& window) override {
    log.push_back("show notice " + window.title);
  }
  void do_hide_ended_page_notice(NativeWindow& window) override {
    log.push_back("hide notice " + window.title);
  }
  void do_reload(NativeWindow& window) override { log.push_back("reload " + window.title); }
  int do_steps_back_past(NativeWindow&, std::string_view) override { return steps_back; }
  void do_show_own_page(NativeWindow& window, const std::string& url,
                        const std::string& html) override;
  void do_check_page_answers(NativeWindow& window) override {
    log.push_back("check answers " + window.title);
    page_checks.push_back(&window);
  }
  void do_end_page_process(NativeWindow& window) override {
    log.push_back("end page process " + window.title);
  }
  void do_quit() override { log.push_back("quit"); }
  void do_finish() override { log.push_back("finish"); }

  Application* app_;
  TimerId last_timer_ = 0;
};

}  // namespace quillo
