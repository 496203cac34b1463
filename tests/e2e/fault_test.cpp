// What the shell survives: the engine's web process dying under a busy page.

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

// Reports whether the bridge warned that it left the ipc scheme, then keeps calls in flight
// without pause: on the ipc scheme, or, after a header value fetch refuses has made the scheme
// fail once, on the message channel.
constexpr const char* kBusyPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>
  const internals = window.__KORVO_INTERNALS__;
  let switched = false;
  const warn = console.warn;
  console.warn = (...args) => {
    switched = true;
    warn.apply(console, args);
  };
  (async () => {
    if (__MESSAGE_CHANNEL__) {
      // The host may refuse this call's message; only its effect on the road matters.
      internals.invoke('quillo_switch', {}, {headers: {'X-Probe': '\u20ac'}}).catch(() => {});
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
    await report('busy', switched);
    for (;;) {
      const batch = [];
      for (let i = 0; i < 20; i++) {
        batch.push(internals.invoke('quillo_unknown', {text: 'x'.repeat(i * 50)}).catch(() => {}));
      }
      await Promise.all(batch);
    }
  })();
</script>)";

struct BusyRoad {
  const char* name;
  bool message_channel;

  friend void PrintTo(const BusyRoad& road, std::ostream* out) { *out << road.name; }
};

class WebProcessKilledTest : public ShellFixture, public ::testing::WithParamInterface<BusyRoad> {};

TEST_P(WebProcessKilledTest, ShellKeepsItsWindowAndStillClosesWithStatusZero) {
  start_server({{"/app/", replaced(kBusyPage, "__MESSAGE_CHANNEL__",
                                   GetParam().message_channel ? "true" : "false")}});
  auto shell = start_shell({}, "busy");
  ASSERT_TRUE(shell);
  ASSERT_EQ(last_report_, GetParam().message_channel) << "the page is not on the road it should be";

  std::vector<pid_t> victims;
  poll_until([&] { return !(victims = web_processes_under(shell->pid())).empty(); }, 5s);
  ASSERT_FALSE(victims.empty()) << "no WebKitWebProcess among the shell's descendants";
  // Let the page's calls pile up on both sides first.
  std::this_thread::sleep_for(300ms);
  for (const pid_t pid : victims) ASSERT_EQ(::kill(pid, SIGKILL), 0) << "pid " << pid;
  const auto gone = [&] {
    const auto now = web_processes_under(shell->pid());
    return std::ranges::none_of(victims,
                                [&](pid_t pid) { return std::ranges::count(now, pid) > 0; });
  };
  ASSERT_TRUE(poll_until(gone, 5s)) << "the killed web process is still there";

  // Answers to the calls that were in flight now have nowhere to go.
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(shell->running()) << describe(*shell);
  if (display_) {
    const auto window = display_->wait_for_window(WindowQuery::with_pid(shell->pid()), 0ms);
    ASSERT_TRUE(window.ok()) << window.error().message;
    EXPECT_EQ(*window, window_);
    ASSERT_TRUE(display_->request_close(window_).ok());
  } else {
    shell->signal(SIGTERM);  // Nothing outside a Wayland compositor can press the close button.
  }
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0) << shell->stderr_text();
  // GLib's warnings and criticals are how a handler left on a finalised object shows. Under
  // Wayland, GDK in the engine's page process warns once that the test session has no settings
  // portal; that line says nothing about the shell.
  const std::string errors = shell_complaints(shell->stderr_text());
  EXPECT_EQ(errors.find("WARNING"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(, WebProcessKilledTest,
                         ::testing::Values(BusyRoad{"OnTheIpcScheme", false},
                                           BusyRoad{"OnTheMessageChannel", true}),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace quillo::e2e
