// The window host's rules through a fake backend: creation order and its failures, the script
// queue until the first committed load, the close protocol and the exit status.

#include "host/application.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.hpp"

namespace quillo {
namespace {

constexpr const char* kKey = "0123456789abcdefghij";

WindowSpec window_named(std::string label) {
  WindowSpec window_config;
  window_config.label = std::move(label);
  return window_config;
}

class ApplicationTest : public ::testing::Test {
 protected:
  // Builds the application with these windows instead of the compiled one.
  void configure(std::optional<std::vector<WindowSpec>> windows = std::nullopt) {
    auto context = build_compiled_context();
    ASSERT_TRUE(context.ok());
    if (windows) context->config.windows = *windows;
    app_.emplace(std::move(*context), PlatformTraits{{}, "testos"}, kKey, "/* invoke */",
                 "quillo-relay-test");
    platform_.emplace(&*app_);
  }

  // Runs the application; `during_loop` acts while its loop runs.
  Result<int> run_app(std::function<void()> during_loop = {}) {
    platform_->during_loop = std::move(during_loop);
    return app_->run_until_exit(*platform_);
  }

  // The exit status of a run that must not fail (-1 when it did).
  int run(std::function<void()> during_loop = {}) {
    Result<int> status = run_app(std::move(during_loop));
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().message);
    return status.ok() ? *status : -1;
  }

  // The platform's log from the first entry that starts with `first` on.
  std::vector<std::string> log_from(const std::string& first) const {
    const auto& log = platform_->log;
    auto it = std::ranges::find_if(log, [&](const std::string& e) { return e.starts_with(first); });
    return {it, log.end()};
  }

  std::optional<Application> app_;
  std::optional<FakePlatform> platform_;
};

TEST_F(ApplicationTest, CreatesTheConfiguredWindowInOrder) {
  configure();
  ASSERT_EQ(run(), 0);
  const std::string url = std::string(app_->base_url().buffer());
  EXPECT_EQ(platform_->log,
            (std::vector<std::string>{"install menu", "create window main", "create context",
                                      "create web view main", "load main " + url,
                                      "release window main", "release context", "finish"}));
}

TEST_F(ApplicationTest, PlansTheConfiguredWindow) {
  configure();
  const WindowSpec& window_config = app_->config().windows.at(0);
  auto plan = app_->plan_window(window_config);
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  EXPECT_EQ(plan->label, "main");
  EXPECT_EQ(plan->url, app_->base_url());
  EXPECT_EQ(plan->origin, origin_of(app_->base_url()));
  ASSERT_FALSE(plan->scripts.empty());
  for (const std::string& script : plan->scripts) {
    EXPECT_EQ(script.find(kKey), std::string::npos) << "the key outside the invoke script";
  }
}

// A failed creation at start fails the run with the text the user sees and leaves no window and
// no web context behind.
TEST_F(ApplicationTest, CreationFailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::vector<WindowSpec> windows;
    std::optional<std::string> refuse_window, refuse_context, refuse_web_view;
    std::string error;
  };
  const std::string webview_error =
      "Failed to setup app: runtime error: failed to create webview: ";
  const Case cases[] = {
      {"bad label",
       {window_named("main window")},
       {},
       {},
       {},
       "Failed to setup app: runtime error: Window labels must only include alphanumeric "
       "characters, `-`, `/`, `:` and `_`."},
      {"taken label",
       {window_named("main"), window_named("main")},
       {},
       {},
       {},
       "Failed to setup app: a window with label `main` already exists"},
      {"window refused",
       {window_named("main")},
       "failed to create window",
       {},
       {},
       "Failed to setup app: runtime error: failed to create window"},
      {"context refused",
       {window_named("main")},
       {},
       "Failed to register URL scheme: ipc",
       {},
       webview_error + "Failed to register URL scheme: ipc"},
      {"web view refused",
       {window_named("main")},
       {},
       {},
       "the engine refused the web view",
       webview_error + "the engine refused the web view"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.windows);
    platform_->refuse_window = c.refuse_window;
    platform_->refuse_context = c.refuse_context;
    platform_->refuse_web_view = c.refuse_web_view;
    auto status = run_app();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, c.error);
    EXPECT_EQ(platform_->live_windows, 0);
    EXPECT_EQ(platform_->live_contexts, 0);
    EXPECT_TRUE(log_from("load").empty() || c.windows.size() > 1) << "a failed window loaded";
    EXPECT_EQ(platform_->log.back(), "finish");
  }
}

TEST_F(ApplicationTest, ScriptsWaitForTheFirstCommittedLoad) {
  configure();
  ASSERT_EQ(run([&] {
              NativeWindow& main = platform_->window("main");
              app_->evaluate(main, "a");
              app_->evaluate(main, "b");
              app_->on_page_load(main, "http://x/", PageLoadStage::Finished);
              EXPECT_TRUE(log_from("evaluate").empty()) << "ran before the first commit";
              app_->on_page_load(main, "http://x/", PageLoadStage::Started);
              app_->evaluate(main, "c");
              app_->on_page_load(main, "http://x/next", PageLoadStage::Started);
            }),
            0);
  auto evaluated = log_from("evaluate");
  evaluated.resize(3);
  EXPECT_EQ(evaluated,
            (std::vector<std::string>{"evaluate main a", "evaluate main b", "evaluate main c"}));
}

// How a window closes, and when the application ends: the log from the first window release on.
TEST_F(ApplicationTest, CloseProtocol) {
  struct Case {
    const char* name;
    std::vector<const char*> windows;
    std::function<void(Application&, FakePlatform&)> act;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"the close button on the last window exits with 0",
       {"main"},
       [](Application& app, FakePlatform& p) { app.on_close_request(p.window("main")); },
       {"release window main", "release context", "quit", "finish"}},
      {"a window left open keeps the application running",
       {"a", "b"},
       [](Application& app, FakePlatform& p) { app.on_close_request(p.window("b")); },
       // The loop ends on its own here; the window left goes without a close request.
       {"release window b", "release window a", "release context", "finish"}},
      {"Close Window closes the active window",
       {"a", "b"},
       [](Application& app, FakePlatform& p) {
         p.active = &p.window("b");
         app.on_menu_action(PredefinedAction::CloseWindow);
       },
       {"release window b", "release window a", "release context", "finish"}},
      {"Close Window without an active window closes the first",
       {"a", "b"},
       [](Application& app, FakePlatform&) { app.on_menu_action(PredefinedAction::CloseWindow); },
       {"release window a", "release window b", "release context", "finish"}},
      {"closing both ends the application once",
       {"a", "b"},
       [](Application& app, FakePlatform& p) {
         app.on_close_request(p.window("a"));
         app.on_close_request(p.window("b"));
       },
       {"release window a", "release window b", "release context", "quit", "finish"}},
      {"Quit closes nothing and raises no close request",
       {"main"},
       [](Application& app, FakePlatform&) { app.on_menu_action(PredefinedAction::Quit); },
       {"quit", "release window main", "release context", "finish"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WindowSpec> windows;
    for (const char* label : c.windows) windows.push_back(window_named(label));
    configure(windows);
    ASSERT_EQ(run([&] { c.act(*app_, *platform_); }), 0);
    std::vector<std::string> log = log_from(c.log.front());
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(platform_->live_windows, 0);
    EXPECT_EQ(platform_->live_contexts, 0);
  }
}

// A window system reports events for the other windows while one goes (focus moves on); the
// window table must stay sound meanwhile, at a close and at Quit alike.
TEST_F(ApplicationTest, EventsDuringAReleaseFindASoundTable) {
  configure(
      std::vector{window_named("a"), window_named("b"), window_named("c"), window_named("d")});
  int reported = 0;
  platform_->while_releasing = [&](NativeWindow& going) {
    for (NativeWindow* other : platform_->windows) {
      if (other == &going) continue;
      app_->on_window_event(*other, Focused{});
      app_->on_theme(Theme::Dark);
      ++reported;
    }
  };
  ASSERT_EQ(run([&] {
              app_->on_close_request(platform_->window("a"));
              app_->on_menu_action(PredefinedAction::Quit);
            }),
            0);
  EXPECT_GT(reported, 0);
  EXPECT_EQ(platform_->live_windows, 0);
}

TEST_F(ApplicationTest, SecondStartRaisesButOpensNothing) {
  configure();
  ASSERT_EQ(run([&] { app_->on_activate(); }), 0);
  EXPECT_EQ(std::ranges::count(platform_->log, std::string("create window main")), 1);
  EXPECT_EQ(std::ranges::count(platform_->log, std::string("raise main")), 1);
}

TEST_F(ApplicationTest, OwnSchemeAnswersWithTheWindowsOrigin) {
  configure();
  ASSERT_EQ(run([&] {
              SchemeResponse answer =
                  app_->own_scheme_response(&platform_->window("main"), "korvo://localhost/");
              EXPECT_EQ(answer.status, 500);
              EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()),
                        "asset not found: index.html");
              const std::string* origin =
                  find_header(answer.headers, "Access-Control-Allow-Origin");
              ASSERT_NE(origin, nullptr);
              EXPECT_EQ(*origin, origin_of(app_->base_url()));
            }),
            0);
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

using namespace std::chrono_literals;

// What a window does when its page ends, hangs or cannot be reached: the platform's log while the
// loop runs, from the first event on.
TEST_F(ApplicationTest, PageRecovery) {
  const std::string url = "http://app.test/";
  struct Case {
    const char* name;
    std::function<void(Application&, FakePlatform&, NativeWindow&)> act;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"an ended page shows the notice and reloads only when asked",
       [](Application& app, FakePlatform& p, NativeWindow& w) {
         app.on_page_process_ended(w);
         app.on_network_available();
         app.on_page_responsive(w, true);
         app.on_page_answered(w);
         EXPECT_TRUE(p.timers.empty());
         p.log.push_back("(user)");
         app.on_reload_request(w);
         app.on_page_load(w, "http://app.test/", PageLoadStage::Started);
       },
       {"show notice main", "(user)", "hide notice main", "reload main", "hide notice main"}},
      {"an ended page lets the window's shortcuts act at once",
       [](Application& app, FakePlatform&, NativeWindow& w) {
         app.on_page_process_ended(w);
         EXPECT_FALSE(app.on_page_shortcut(w, PredefinedAction::Copy));
         EXPECT_TRUE(app.on_page_shortcut(w, PredefinedAction::Quit));
       },
       {"show notice main", "quit"}},
      {"an unreachable page shows the offline page and retries at growing pauses",
       [&url](Application& app, FakePlatform& p, NativeWindow& w) {
         EXPECT_TRUE(app.on_load_failed(w, url, LoadFailure::Network));
         app.on_page_load(w, url, PageLoadStage::Started);  // The offline page's commit.
         p.run_timer(p.only_timer(5s));
         EXPECT_TRUE(app.on_load_failed(w, url, LoadFailure::Network));
         app.on_page_load(w, url, PageLoadStage::Started);
         p.run_timer(p.only_timer(10s));
         EXPECT_TRUE(app.on_load_failed(w, url, LoadFailure::Network));
         p.only_timer(20s);
       },
       {"offline page main " + url, "load main " + url, "offline page main " + url,
        "load main " + url, "offline page main " + url}},
      {"the network coming back tries the page again at once",
       [&url](Application& app, FakePlatform& p, NativeWindow& w) {
         app.on_load_failed(w, url, LoadFailure::Network);
         app.on_page_load(w, url, PageLoadStage::Started);
         app.on_network_available();
         app.on_page_load(w, url, PageLoadStage::Started);  // The app's own page is back.
         EXPECT_TRUE(p.timers.empty());
         app.on_network_available();  // Nothing to do any more.
         EXPECT_TRUE(app.on_load_failed(w, url, LoadFailure::Network));
         p.only_timer(5s);  // The pauses start over.
       },
       {"offline page main " + url, "load main " + url, "hide notice main",
        "offline page main " + url}},
      {"cancelled and other failures are left to the engine",
       [&url](Application& app, FakePlatform& p, NativeWindow& w) {
         EXPECT_FALSE(app.on_load_failed(w, url, LoadFailure::Cancelled));
         EXPECT_FALSE(app.on_load_failed(w, url, LoadFailure::Other));
         app.on_network_available();
         EXPECT_TRUE(p.timers.empty());
       },
       {}},
      {"a page that does not answer a shortcut within a second lets it act",
       [](Application& app, FakePlatform& p, NativeWindow& w) {
         EXPECT_FALSE(app.on_page_shortcut(w, PredefinedAction::Quit));
         p.run_timer(p.only_timer(1s));
       },
       {"check answers main", "quit"}},
      {"a page that answers keeps the shortcut",
       [](Application& app, FakePlatform& p, NativeWindow& w) {
         EXPECT_FALSE(app.on_page_shortcut(w, PredefinedAction::CloseWindow));
         app.on_page_answered(w);
         EXPECT_TRUE(p.timers.empty());
         // Keys that are the page's own are never held.
         EXPECT_FALSE(app.on_page_shortcut(w, PredefinedAction::SelectAll));
       },
       {"check answers main"}},
      {"a page the engine reports unresponsive is ended when its window closes",
       [](Application& app, FakePlatform&, NativeWindow& w) {
         app.on_page_responsive(w, false);
         EXPECT_TRUE(app.on_page_shortcut(w, PredefinedAction::Fullscreen));
         EXPECT_TRUE(app.on_page_shortcut(w, PredefinedAction::CloseWindow));
       },
       {"window command main", "end page process main", "release window main", "release context",
        "quit"}},
      {"a closing window takes its pending retry and answer wait with it",
       [&url](Application& app, FakePlatform& p, NativeWindow& w) {
         app.on_load_failed(w, url, LoadFailure::Network);
         app.on_page_shortcut(w, PredefinedAction::Quit);
         EXPECT_EQ(p.timers.size(), 2U);
         app.on_close_request(w);
         EXPECT_TRUE(p.timers.empty());
       },
       {"offline page main " + url, "check answers main", "release window main", "release context",
        "quit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure();
    std::vector<std::string> log;
    ASSERT_EQ(run([&] {
                platform_->log.clear();
                c.act(*app_, *platform_, platform_->window("main"));
                log = platform_->log;
              }),
              0);
    EXPECT_EQ(log, c.log);
    EXPECT_TRUE(platform_->timers.empty()) << "a timer outlived its window";
    EXPECT_EQ(platform_->cancels_of_no_timer, 0);
  }
}

}  // namespace
}  // namespace quillo
