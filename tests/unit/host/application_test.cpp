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

// Twenty characters, the length of a generated key, and distinctive enough to be searched for in
// the window's scripts.
constexpr const char* kKey = "0123456789abcdefghij";

// Sets only the label, and the rest keeps the defaults of WindowSpec.
WindowSpec window_named(std::string label) {
  WindowSpec window_config;
  window_config.label = std::move(label);
  return window_config;
}

// Joins a real Application to a FakePlatform that records what it is asked to do as lines of text.
// A test calls configure, then run, and compares the log. Callbacks given to run act while the
// loop is running, which is where the windows exist and can receive events.
class ApplicationTest : public ::testing::Test {
 protected:
  // Builds the application with these windows instead of the compiled one, and with commands of
  // its own when given.
  void configure(std::optional<std::vector<WindowSpec>> windows = std::nullopt,
                 AppCommandHandler app_commands = {}) {
    auto context = build_compiled_context();
    ASSERT_TRUE(context.ok());
    if (windows) context->config.windows = *windows;
    app_.emplace(std::move(*context), PlatformTraits{{}, "testos"}, kKey, "/* invoke */",
                 "quillo-relay-test", std::nullopt, std::move(app_commands));
    // The platform gets the address of the application inside its optional, so it has to be made
    // second. Making both anew on each call gives every table case an empty log and fresh
    // counters.
    platform_.emplace(&*app_);
  }

  // Runs the application; `during_loop` acts while its loop runs.
  Result<int> run_app(std::function<void()> during_loop = {}) {
    // Set before the run starts, because run_until_exit does not return until the loop has ended.
    platform_->during_loop = std::move(during_loop);
    return app_->run_until_exit(*platform_);
  }

  // The exit status of a run that must not fail (-1 when it did).
  int run(std::function<void()> during_loop = {}) {
    // Adds a test failure when the run fails, so callers can compare the status with 0 and still
    // see the error text.
    Result<int> status = run_app(std::move(during_loop));
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().message);
    return status.ok() ? *status : -1;
  }

  // The platform's log from the first entry that starts with `first` on.
  std::vector<std::string> log_from(const std::string& first) const {
    const auto& log = platform_->log;
    // When no entry starts with the text, the iterator is the end and the result is empty; tests
    // use that to show that something did not happen.
    auto it = std::ranges::find_if(log, [&](const std::string& e) { return e.starts_with(first); });
    return {it, log.end()};
  }

  // Declared before platform_ so that it is destroyed after it; the platform holds a pointer to
  // the application.
  std::optional<Application> app_;
  std::optional<FakePlatform> platform_;
};

TEST_F(ApplicationTest, CreatesTheConfiguredWindowInOrder) {
  configure();
  ASSERT_EQ(run(), 0);
  const std::string url = std::string(app_->base_url().buffer());
  // The whole log is compared, so an extra step fails as well as a wrong order. The context comes
  // after the window but before its web view, and it is released only once the window has gone.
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
  // Page scripts could be read by code in the page, so the key may not turn up in any of them.
  for (const std::string& script : plan->scripts) {
    EXPECT_EQ(script.find(kKey), std::string::npos) << "the key outside the invoke script";
  }
}

// A failed creation at start fails the run with the text the user sees and leaves no window and
// no web context behind.
TEST_F(ApplicationTest, CreationFailuresLeaveNothingBehind) {
  // Each optional text makes one creation step of the platform fail with that message; an empty
  // one lets the step succeed. The cases fail one step later each time, so ever more has to be
  // undone.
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
    // With two windows the first may have loaded before the second failed, so only the cases with
    // a single window must show no load.
    EXPECT_TRUE(log_from("load").empty() || c.windows.size() > 1) << "a failed window loaded";
    // The platform must be finished after a failed start too, and nothing may be released after
    // that.
    EXPECT_EQ(platform_->log.back(), "finish");
  }
}

TEST_F(ApplicationTest, ScriptsWaitForTheFirstCommittedLoad) {
  configure();
  ASSERT_EQ(run([&] {
              Window& main = platform_->host("main");
              main.evaluate("a");
              main.evaluate("b");
              // Finished alone must not release the queue; only Started, the commit of a document,
              // does. Scripts run earlier would land in the document that is about to be replaced.
              main.on_page_load("http://x/", PageLoadStage::Finished);
              EXPECT_TRUE(log_from("evaluate").empty()) << "ran before the first commit";
              main.on_page_load("http://x/", PageLoadStage::Started);
              // After the commit a script runs directly, behind a and b, so the order of the calls
              // is kept.
              main.evaluate("c");
              main.on_page_load("http://x/next", PageLoadStage::Started);
            }),
            0);
  auto evaluated = log_from("evaluate");
  // The entries after the third belong to the shutdown. Had fewer scripts run, other entries or
  // empty strings would fill the places and the comparison would fail.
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
  // The order of "quit" tells the two ways out apart. When the last window closes, window and
  // context are released first and the quit follows; the menu's Quit comes first and the releases
  // happen as the loop ends. With a window left open there is no "quit" at all, since the fake
  // loop simply runs out.
  const Case cases[] = {
      {"the close button on the last window exits with 0",
       {"main"},
       [](Application&, FakePlatform& p) { p.host("main").on_close_request(); },
       {"release window main", "release context", "quit", "finish"}},
      {"a window left open keeps the application running",
       {"a", "b"},
       [](Application&, FakePlatform& p) { p.host("b").on_close_request(); },
       // The loop ends on its own here; the window left goes without a close request.
       {"release window b", "release window a", "release context", "finish"}},
      {"Close Window closes the active window",
       {"a", "b"},
       [](Application& app, FakePlatform& p) {
         // The platform reports which window is active; the menu action itself names none.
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
       [](Application&, FakePlatform& p) {
         p.host("a").on_close_request();
         p.host("b").on_close_request();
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
    // Cuts off the creation and load entries by starting at the first expected one. What stands
    // before it is not compared.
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
  // Called while a window is being released, it sends a focus event to the others and a theme
  // change to the application. Both reach into the window table, which would break if the table
  // were still being changed at that moment.
  platform_->while_releasing = [&](NativeWindow& going) {
    for (NativeWindow* other : platform_->windows) {
      // The window going away gets no event, as its host may already be partly taken down.
      if (other == &going) continue;
      other->host.on_window_event(Focused{});
      app_->on_theme(Theme::Dark);
      ++reported;
    }
  };
  // Covers both paths: the close request removes one window while three stay, and Quit then takes
  // the rest down one after another.
  ASSERT_EQ(run([&] {
              platform_->host("a").on_close_request();
              app_->on_menu_action(PredefinedAction::Quit);
            }),
            0);
  EXPECT_GT(reported, 0);
  EXPECT_EQ(platform_->live_windows, 0);
}

// What comes back after its window has gone reaches nothing: the answers of a command that answers
// later, on both roads, the window's timers and the page's answer to a check.
TEST_F(ApplicationTest, NothingReachesAWindowThatHasGone) {
  std::vector<Responder> held;
  // Moving the responder out keeps the call open after the handler has returned, and true tells
  // the application that the command was taken. The test can then answer at a moment of its
  // choice.
  configure(std::nullopt, [&](InvokeMessage&, const WebviewRef&, Responder& respond) {
    held.push_back(std::move(respond));
    return true;
  });
  const std::string page = std::string(app_->base_url().buffer());
  const auto request = [&] {
    SchemeRequest call{"POST", "ipc://localhost/later", {}, {'{', '}'}};
    call.headers = {{"Content-Type", "application/json"},
                    {"Korvo-Invoke-Key", kKey},
                    {"Origin", origin_of(app_->base_url())},
                    {"Korvo-Callback", "1"},
                    {"Korvo-Error", "2"}};
    return call;
  };
  // The same command on the message road, where ids and key travel in the JSON text instead of in
  // headers.
  const std::string message =
      std::string(R"({"cmd":"later","callback":1,"error":2,"payload":{},)") +
      R"("__KORVO_INVOKE_KEY__":")" + kKey + R"("})";
  int replies = 0;
  ASSERT_EQ(run([&] {
              Window& main = platform_->host("main");
              // Two rounds over two roads fill held in the order request, message, request,
              // message. Entries 0 and 1 are answered while the window lives, 2 and 3 after it has
              // closed.
              for (int i = 0; i < 2; ++i) {
                main.on_ipc_request(request(), [&](SchemeResponse) { ++replies; });
                main.on_ipc_message(message, page, "d0c", std::nullopt);
              }
              ASSERT_EQ(held.size(), 4U);
              // While the window is there, answers reach it.
              held[0](JsonResult{"1"});
              held[1](JsonResult{"1"});
              // Only the request road answers through the callback. The answer to the message goes
              // back as a script in the bridge world, so it shows in the log instead.
              EXPECT_EQ(replies, 1);
              // This failure starts the retry timer, and the shortcut below starts the wait for
              // the page's answer, which makes the two timers expected.
              main.on_load_failed(page, LoadFailure::Network);
              main.on_page_shortcut(PredefinedAction::Quit);
              std::vector<std::function<void()>> timers;
              // Copies the tasks, because closing the window cancels its timers. Running the
              // copies later acts out a timer whose task was already on its way when the window
              // went.
              for (const auto& [id, timer] : platform_->timers) timers.push_back(timer.task);
              ASSERT_EQ(timers.size(), 2U);

              main.on_close_request();
              // Marks the point after the close. In the expected log "finish" follows it directly,
              // so none of the late calls below had an effect that the platform could see.
              platform_->log.push_back("(gone)");
              held[2](JsonResult{"1"});
              held[3](JsonResult{"1"});
              for (const auto& timer : timers) timer();
              platform_->answer_page_checks();
            }),
            0);
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(log_from("evaluate"),
            (std::vector<std::string>{
                R"(evaluate in the bridge world main window.__quilloRelay.answer("d0c", 1, 1))",
                "own page main " + page + ": Not connected", "check answers main",
                "release window main", "release context", "quit", "(gone)", "finish"}));
}

// Activation during the run must bring the existing window forward, so there is one "raise main"
// and still only the one creation from the start.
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
                  app_->own_scheme_response(&platform_->host("main"), "korvo://localhost/");
              // The build has no assets compiled in, so even the root path, which maps to
              // index.html, ends in this error.
              EXPECT_EQ(answer.status, 500);
              EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()),
                        "asset not found: index.html");
              const std::string* origin =
                  find_header(answer.headers, "Access-Control-Allow-Origin");
              // Stops before the pointer is read when the header is absent. Inside a lambda it
              // leaves only the lambda, and the run still winds down.
              ASSERT_NE(origin, nullptr);
              // The header names the origin of the hosted app that the window shows, not the own
              // scheme of the request; without it the page could not read the answer, error or
              // not.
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
  // Events are sent straight to the window's host, and timers are run by hand, so no case waits
  // for real time. Expected logs hold only what happened during the callback; the creation before
  // it and the shutdown after it are left out.
  const Case cases[] = {
      {"an ended page shows the notice and reloads only when asked",
       [](Application& app, FakePlatform& p, NativeWindow& w) {
         // After the page has ended, returning network, late signs of life and answers must not
         // reload it or start a timer. Only the user's request below does.
         w.host.on_page_process_ended();
         app.on_network_available();
         w.host.on_page_responsive(true);
         w.host.on_page_answered();
         EXPECT_TRUE(p.timers.empty());
         p.log.push_back("(user)");
         w.host.on_reload_request();
         // The notice is hidden once for the reload request and again when the new page commits,
         // hence the two entries in the log.
         w.host.on_page_load("http://app.test/", PageLoadStage::Started);
       },
       {"show notice main", "(user)", "hide notice main", "reload main", "hide notice main"}},
      {"a reload key reloads an ended page, and no other",
       [](Application&, FakePlatform& p, NativeWindow& w) {
         EXPECT_FALSE(w.host.on_reload_key());
         // A hanging page still keeps its reload key; only an ended one gives it up, and the
         // commit of the new page ends that state.
         w.host.on_page_responsive(false);
         EXPECT_FALSE(w.host.on_reload_key());
         w.host.on_page_process_ended();
         p.log.push_back("(key)");
         EXPECT_TRUE(w.host.on_reload_key());
         w.host.on_page_load("http://app.test/", PageLoadStage::Started);
         EXPECT_FALSE(w.host.on_reload_key());
       },
       {"show notice main", "(key)", "hide notice main", "reload main", "hide notice main"}},
      {"an ended page lets the window's shortcuts act at once",
       [](Application&, FakePlatform&, NativeWindow& w) {
         w.host.on_page_process_ended();
         // The result says whether the window took the key. Copy belongs to the page even when the
         // page has ended, while Quit acts without waiting for an answer that cannot come.
         EXPECT_FALSE(w.host.on_page_shortcut(PredefinedAction::Copy));
         EXPECT_TRUE(w.host.on_page_shortcut(PredefinedAction::Quit));
       },
       {"show notice main", "quit"}},
      {"an unreachable page shows the offline page and retries at growing pauses",
       [&url](Application&, FakePlatform& p, NativeWindow& w) {
         // True means that the window shows its own offline page and the engine should not show an
         // error. The pauses double with each failure in a row: 5, 10, then 20 seconds. The commit
         // of the offline page in between must not count as success, or the next pause would be 5
         // again.
         EXPECT_TRUE(w.host.on_load_failed(url, LoadFailure::Network));
         w.host.on_page_load(url, PageLoadStage::Started);  // The offline page's commit.
         p.run_timer(p.only_timer(5s));
         EXPECT_TRUE(w.host.on_load_failed(url, LoadFailure::Network));
         w.host.on_page_load(url, PageLoadStage::Started);
         p.run_timer(p.only_timer(10s));
         EXPECT_TRUE(w.host.on_load_failed(url, LoadFailure::Network));
         // Leaves this timer pending on purpose; the checks after the run require that it went
         // with the window.
         p.only_timer(20s);
       },
       {"own page main " + url + ": Not connected", "load main " + url,
        "own page main " + url + ": Not connected", "load main " + url,
        "own page main " + url + ": Not connected"}},
      {"the network coming back tries the page again at once",
       [&url](Application& app, FakePlatform& p, NativeWindow& w) {
         w.host.on_load_failed(url, LoadFailure::Network);
         w.host.on_page_load(url, PageLoadStage::Started);
         // Cuts the pause short by loading now. The commit that follows this load is taken as the
         // app's page, because no new failure came before it, so the notice is hidden and the
         // pauses are reset.
         app.on_network_available();
         w.host.on_page_load(url, PageLoadStage::Started);  // The app's own page is back.
         EXPECT_TRUE(p.timers.empty());
         app.on_network_available();  // Nothing to do any more.
         EXPECT_TRUE(w.host.on_load_failed(url, LoadFailure::Network));
         p.only_timer(5s);  // The pauses start over.
       },
       {"own page main " + url + ": Not connected", "load main " + url, "hide notice main",
        "own page main " + url + ": Not connected"}},
      {"cancelled and other failures are left to the engine",
       [&url](Application& app, FakePlatform& p, NativeWindow& w) {
         EXPECT_FALSE(w.host.on_load_failed(url, LoadFailure::Cancelled));
         EXPECT_FALSE(w.host.on_load_failed(url, LoadFailure::Other));
         // Since neither failure put up the offline page, there is nothing to retry when the
         // network returns, and the log stays empty.
         app.on_network_available();
         EXPECT_TRUE(p.timers.empty());
       },
       {}},
      {"a page that does not answer a shortcut within a second lets it act",
       [](Application&, FakePlatform& p, NativeWindow& w) {
         // False lets the page have the key first. The window asks the page for a sign of life at
         // the same time and quits only if none comes within the second.
         EXPECT_FALSE(w.host.on_page_shortcut(PredefinedAction::Quit));
         p.run_timer(p.only_timer(1s));
       },
       {"check answers main", "quit"}},
      {"a page that answers keeps the shortcut",
       [](Application&, FakePlatform& p, NativeWindow& w) {
         EXPECT_FALSE(w.host.on_page_shortcut(PredefinedAction::CloseWindow));
         // The answer cancels the wait, so CloseWindow is left to the page and nothing closes.
         w.host.on_page_answered();
         EXPECT_TRUE(p.timers.empty());
         // Keys that are the page's own are never held.
         EXPECT_FALSE(w.host.on_page_shortcut(PredefinedAction::SelectAll));
       },
       {"check answers main"}},
      {"a menu's mnemonic opens its menu over a page that does not answer, once",
       [](Application&, FakePlatform& p, NativeWindow& w) {
         int opened = 0;
         const auto open = [&opened] { ++opened; };
         // The callback opens the menu and is held like a shortcut. An answer in time drops it, so
         // opened is still 0 at the next key press.
         EXPECT_FALSE(w.host.on_page_menu_key(open));
         w.host.on_page_answered();  // The page took it, or let it come back to open the menu.
         EXPECT_TRUE(p.timers.empty());
         EXPECT_FALSE(w.host.on_page_menu_key(open));
         p.run_timer(p.only_timer(1s));
         // The expired wait calls it once and also marks the page as not answering, which is why
         // the next press needs no second check and the log has only two.
         EXPECT_EQ(opened, 1);
         // Taken not to answer now: the next one opens at once.
         EXPECT_TRUE(w.host.on_page_menu_key(open));
         EXPECT_EQ(opened, 2);
       },
       {"check answers main", "check answers main"}},
      {"a page the engine reports unresponsive is ended when its window closes",
       [](Application&, FakePlatform&, NativeWindow& w) {
         // The engine's report replaces the wait, so both shortcuts act at once. The page process
         // is ended before the window is released, as a hanging page would not go by itself.
         w.host.on_page_responsive(false);
         EXPECT_TRUE(w.host.on_page_shortcut(PredefinedAction::Fullscreen));
         EXPECT_TRUE(w.host.on_page_shortcut(PredefinedAction::CloseWindow));
       },
       {"window command main", "end page process main", "release window main", "release context",
        "quit"}},
      {"a closing window takes its pending retry and answer wait with it",
       [&url](Application&, FakePlatform& p, NativeWindow& w) {
         w.host.on_load_failed(url, LoadFailure::Network);
         // Starts the second kind of timer beside the retry, so the close has to cancel both.
         w.host.on_page_shortcut(PredefinedAction::Quit);
         EXPECT_EQ(p.timers.size(), 2U);
         w.host.on_close_request();
         EXPECT_TRUE(p.timers.empty());
       },
       {"own page main " + url + ": Not connected", "check answers main", "release window main",
        "release context", "quit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure();
    std::vector<std::string> log;
    ASSERT_EQ(run([&] {
                // Drops the entries of the window's creation and first load, which are the same in
                // all cases.
                platform_->log.clear();
                c.act(*app_, *platform_, platform_->window("main"));
                // Copied inside the loop, because the release of the remaining windows would add
                // its own entries once the callback returns.
                log = platform_->log;
              }),
              0);
    EXPECT_EQ(log, c.log);
    EXPECT_TRUE(platform_->timers.empty()) << "a timer outlived its window";
    // A window must forget a timer that has run or been cancelled; cancelling it a second time
    // would count here.
    EXPECT_EQ(platform_->cancels_of_no_timer, 0);
  }
}

}  // namespace
}  // namespace quillo
