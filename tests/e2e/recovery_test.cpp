// What the window does when its page stops: the engine's page process ends, the page hangs, or
// the hosted app cannot be reached at start.

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

constexpr const char* kLoadPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>report('load', true);</script>)";

// Reports how a call fares in each new page: the bridge works again after a reload.
constexpr const char* kCallingPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>
  window.__KORVO_INTERNALS__.invoke('quillo_after_load').then(
    (value) => report('load', {value}), (error) => report('load', {error: String(error)}));
</script>)";

// Reports, then blocks its own thread for good.
constexpr const char* kHangingPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>
  report('load', true).then(() => setTimeout(() => { for (;;) {} }, 200));
</script>)";

class RecoveryTest : public ShellFixture {
 protected:
  // Kills the engine's web processes under the shell and waits until they are gone.
  void kill_page_processes(ShellProcess& shell) {
    std::vector<pid_t> victims;
    poll_until([&] { return !(victims = web_processes_under(shell.pid())).empty(); }, 5s);
    ASSERT_FALSE(victims.empty()) << "no WebKitWebProcess among the shell's descendants";
    for (const pid_t pid : victims) ASSERT_EQ(::kill(pid, SIGKILL), 0) << "pid " << pid;
    ASSERT_TRUE(poll_until(
        [&] {
          const auto now = web_processes_under(shell.pid());
          return std::ranges::none_of(victims,
                                      [&](pid_t pid) { return std::ranges::count(now, pid) > 0; });
        },
        5s));
  }

  // The buttons called `name` on the accessibility bus.
  std::size_t buttons_called(ShellProcess& shell, const std::string& name) {
    auto tree = accessibility_tree(shell.pid());
    EXPECT_TRUE(tree.ok()) << tree.error().message;
    return tree.ok() ? find_nodes(tree->at("tree"), "push button", name).size() : 0;
  }

  // The requests for the hosted app's page so far.
  std::size_t page_requests() {
    const auto requests = server_.requests();
    return std::ranges::count_if(requests,
                                 [&](const RecordedRequest& r) { return r.path == address_.path; });
  }

  // Starts the shell on `page`, which hangs once it has reported "load", and gives its window the
  // keyboard once the page is stuck; null when the test is to stop.
  std::unique_ptr<ShellProcess> start_hung(const std::string& page = kHangingPage) {
    start_server({{"/app/", page}});
    if (IsSkipped() || HasFatalFailure() || skip_without_x11("pressing keys")) return nullptr;
    auto shell = start_shell({}, "load");
    EXPECT_TRUE(shell);
    if (!shell) return nullptr;
    std::this_thread::sleep_for(500ms);  // The page is stuck by now.
    EXPECT_TRUE(display_->focus(window_).ok());
    return shell;
  }

  void expect_exit_zero(ShellProcess& shell, std::chrono::milliseconds timeout = kExitTimeout) {
    const auto status = shell.wait_exit(timeout);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(*status, 0) << shell.stderr_text();
  }
};

TEST_F(RecoveryTest, EndedPageShowsANoticeAndReloadsOnlyWhenAsked) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "the notice is found through the accessibility bus, which needs a session bus";
  }
  start_server({{"/app/", kLoadPage}});
  if (IsSkipped() || HasFatalFailure()) return;
  auto shell = start_shell({}, "load");
  ASSERT_TRUE(shell);
  EXPECT_EQ(buttons_called(*shell, "Reload"), 0U) << "a notice before anything went wrong";

  kill_page_processes(*shell);
  ASSERT_TRUE(poll_until([&] { return buttons_called(*shell, "Reload") == 1; }, 10s))
      << "no notice with a Reload button after the page's process ended: "
      << boost::json::serialize(*accessibility_tree(shell->pid())) << describe(*shell);
  // Nothing reloads by itself.
  EXPECT_FALSE(server_.wait_for_report("load", 2s).ok());

  // Reload, pressed as a screen reader user would, brings the page back and the notice goes.
  ASSERT_TRUE(accessibility_tree(shell->pid(), "Reload").ok());
  ASSERT_TRUE(wait_report(*shell, "load"));
  EXPECT_TRUE(poll_until([&] { return buttons_called(*shell, "Reload") == 0; }, 5s));

  // With the page gone again, the window's own shortcuts still work (where keys can be sent).
  kill_page_processes(*shell);
  ASSERT_TRUE(poll_until([&] { return buttons_called(*shell, "Reload") == 1; }, 10s));
  if (display_) {
    ASSERT_TRUE(display_->focus(window_).ok());
    ASSERT_TRUE(display_->press_keys("Control+q").ok());
  } else {
    shell->signal(SIGTERM);
  }
  expect_exit_zero(*shell);
  const std::string errors = shell_complaints(shell->stderr_text());
  EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
}

struct KeyCase {
  const char* name;
  const char* keys;

  friend void PrintTo(const KeyCase& hang, std::ostream* out) { *out << hang.name; }
};

class HungPageTest : public RecoveryTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HungPageTest, WindowShortcutsStillEndTheShell) {
  auto shell = start_hung();
  if (!shell) return;
  ASSERT_TRUE(display_->press_keys(GetParam().keys).ok());
  // A second or so for the page to answer, then the shell acts; the stuck page process is ended
  // rather than waited for.
  expect_exit_zero(*shell, 5s);
}

INSTANTIATE_TEST_SUITE_P(, HungPageTest,
                         ::testing::Values(KeyCase{"ControlQ", "Control+q"},
                                           KeyCase{"ControlW", "Control+w"}),
                         [](const auto& each) { return std::string(each.param.name); });

// Once a hung page has been taken not to answer, the window's shortcuts act at once. Keys that the
// window's own menu leaves unhandled reach the window as the page's do, but show nothing of the
// page: they must not make it count as answering again, and the next shortcut waiting for it.
TEST_F(RecoveryTest, KeysInTheMenuDoNotMakeAHungPageAnswer) {
  auto shell = start_hung();
  if (!shell) return;
  // Offered to the page, which does not answer within a second: from then on the page is taken
  // not to answer.
  ASSERT_TRUE(display_->press_keys("F11").ok());
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(display_->press_keys("F10").ok());
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(display_->press_keys("z").ok());
  ASSERT_TRUE(display_->press_keys("Escape").ok());
  std::this_thread::sleep_for(300ms);
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(display_->press_keys("Control+q").ok());
  expect_exit_zero(*shell, 5s);
  // Taken to answer again, the page got the key, and the shell had not quit 5 s later.
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 800ms);
}

// A page that never takes a key leaves the menus to the keyboard all the same, a field of it
// focused.
TEST_F(RecoveryTest, MnemonicsOpenMenusOverAHungPage) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "no session bus, so no accessibility bus; scripts/test.sh starts one";
  }
  auto shell = start_hung(replaced(kHangingPage, "<title>e2e</title>",
                                   "<title>e2e</title><textarea autofocus></textarea>"));
  if (!shell) return;
  ASSERT_TRUE(display_->press_keys("Alt+e").ok());
  EXPECT_TRUE(poll_until([&] { return menu_open(shell->pid(), "Edit"); }, 5s))
      << "the Edit menu did not open";
  // Shut again, the menu leaves the keys to the window, whose shortcuts now skip the page.
  ASSERT_TRUE(display_->press_keys("Escape").ok());
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(display_->press_keys("Control+q").ok());
  EXPECT_TRUE(shell->wait_exit(5s).ok());
}

// A field that hangs at its first key, and another field to click.
constexpr const char* kHangingFieldPage = R"(<!doctype html>
<title>e2e</title>
<body style="margin:0">
<textarea autofocus style="position:absolute;left:20px;top:20px;width:600px;height:200px">
</textarea>
<input style="position:absolute;left:20px;top:300px;width:600px;height:40px">
<script src="/e2e/report.js"></script>
<script>
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Control') return;
    if (event.ctrlKey && event.key === 'q') {
      // Busy in its key handler for 6 s, then it lets the key pass.
      const until = performance.now() + 6000;
      while (performance.now() < until) {}
      return;
    }
    for (;;) {}
  });
  report('load', true);
</script></body>)";

// The page hangs at a key; two more keys and a click wait behind it. The window's shortcut still
// acts within a second of its key: the waits for the keys, the click and the shortcut's answer do
// not add up.
TEST_F(RecoveryTest, ShortcutActsWithinASecondAfterTypingAndAClickOnAHungPage) {
  auto shell = start_hung(kHangingFieldPage);
  if (!shell) return;
  const auto geometry = display_->geometry(window_);
  ASSERT_TRUE(geometry.ok());
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(display_->press_keys(key).ok());
  ASSERT_TRUE(display_->click(geometry->x + 300, geometry->y + 350, 1).ok());
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(display_->press_keys("Control+q").ok());
  expect_exit_zero(*shell, 10s);
  // It took 2.3 to 2.5 s when each wait began when the one before it ended.
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1500ms);
}

// A page busy for 6 s in its handler of the shortcut's key: the question whether the page answers
// goes behind the key, not ahead of it, where the page answered it before it even had the key.
TEST_F(RecoveryTest, ShortcutActsWithinASecondOnAPageBusyInItsKeyHandler) {
  start_server({{"/app/", kHangingFieldPage}});
  if (IsSkipped() || HasFatalFailure() || skip_without_x11("pressing keys")) return;
  auto shell = start_shell({}, "load");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(display_->focus(window_).ok());
  std::this_thread::sleep_for(300ms);
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(display_->press_keys("Control+q").ok());
  expect_exit_zero(*shell, 10s);
  // It took 6 s: the page's answer to the question sent ahead of the key came at once.
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2000ms);
}

class ReloadKeyTest : public RecoveryTest, public ::testing::WithParamInterface<KeyCase> {};

// The keys every user tries first reload an ended page; on a live one they are the page's. The
// reloaded page's calls are answered.
TEST_P(ReloadKeyTest, ReloadsAnEndedPageOnly) {
  start_server({{"/app/", kCallingPage}});
  if (IsSkipped() || HasFatalFailure() || skip_without_x11("pressing keys")) return;
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "the notice is found through the accessibility bus, which needs a session bus";
  }
  auto shell = start_shell({}, "load");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(display_->focus(window_).ok());
  ASSERT_TRUE(display_->press_keys(GetParam().keys).ok());
  EXPECT_FALSE(server_.wait_for_report("load", 1500ms).ok()) << "a live page was reloaded";

  kill_page_processes(*shell);
  ASSERT_TRUE(poll_until([&] { return buttons_called(*shell, "Reload") == 1; }, 10s))
      << describe(*shell);
  ASSERT_TRUE(display_->focus(window_).ok());
  ASSERT_TRUE(display_->press_keys(GetParam().keys).ok());
  ASSERT_TRUE(wait_report(*shell, "load", 10s));
  EXPECT_EQ(last_report_, boost::json::parse(R"({"error":"Command quillo_after_load not found"})"));
  EXPECT_TRUE(poll_until([&] { return buttons_called(*shell, "Reload") == 0; }, 5s));

  shell->signal(SIGTERM);
  expect_exit_zero(*shell);
}

INSTANTIATE_TEST_SUITE_P(, ReloadKeyTest,
                         ::testing::Values(KeyCase{"F5", "F5"}, KeyCase{"ControlR", "Control+r"}),
                         [](const auto& each) { return std::string(each.param.name); });

TEST_F(RecoveryTest, OfflineStartLoadsTheAppOnceTheServerIsUp) {
  if (!open_display() || IsSkipped()) return;
  // Nothing listens at the app's address yet: the connection is refused.
  auto shell = start_shell({});
  ASSERT_TRUE(shell);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(shell->running()) << describe(*shell);

  // The server comes up and the app appears, without any key.
  start_server({{"/app/", kLoadPage}});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_report(*shell, "load", 30s));

  shell->signal(SIGTERM);
  expect_exit_zero(*shell);
}

TEST_F(RecoveryTest, OfflinePageTriesAgainAtOnceWhenAsked) {
  start_server({});
  if (IsSkipped() || HasFatalFailure() || skip_without_x11("pressing Return")) return;
  server_.add_page(address_.path, Page::dropped());
  auto shell = start_shell({});
  ASSERT_TRUE(shell);
  // The first try and the shell's own first retry fail; the next retry is ten seconds away.
  ASSERT_TRUE(poll_until([&] { return page_requests() >= 2; }, 20s)) << describe(*shell);
  server_.add_page(address_.path, {kLoadPage});
  std::this_thread::sleep_for(500ms);  // The offline page is back in place.

  // Its Try Again button has the focus: Return presses it.
  ASSERT_TRUE(display_->focus(window_).ok());
  ASSERT_TRUE(display_->press_keys("Return").ok());
  ASSERT_TRUE(wait_report(*shell, "load", 8s));
  EXPECT_EQ(page_requests(), 3U);

  shell->signal(SIGTERM);
  expect_exit_zero(*shell);
}

}  // namespace
}  // namespace quillo::e2e
