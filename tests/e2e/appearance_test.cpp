// The desktop's dark preference, read from the settings portal at start.

#include <signal.h>

#include <ostream>
#include <string>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

// Reports the colour scheme as soon as the page prefers dark, or what it has after a while.
constexpr const char* kSchemePage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>
  const dark = matchMedia('(prefers-color-scheme: dark)');
  let sent = false;
  const send = () => {
    if (sent) return;
    sent = true;
    report('scheme', dark.matches ? 'dark' : 'light');
  };
  if (dark.matches) send();
  dark.addEventListener('change', () => { if (dark.matches) send(); });
  setTimeout(send, 5000);
</script>)";

struct PortalCase {
  const char* name;
  int version;       // 1 has Read only; 2 has ReadOne as well.
  int color_scheme;  // 1 prefers dark, 2 prefers light.
  const char* expected;

  // googletest finds this by argument-dependent lookup and prints the case's name in its messages
  // instead of the struct's raw bytes.
  friend void PrintTo(const PortalCase& portal, std::ostream* out) { *out << portal.name; }
};

class PortalTest : public ShellFixture, public ::testing::WithParamInterface<PortalCase> {};

TEST_P(PortalTest, PageFollowsTheDesktopsColourSchemeFromTheStart) {
  const PortalCase& portal = GetParam();
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "no session bus for a stand-in portal; scripts/test.sh starts one";
  }
  start_server({{"/app/", kSchemePage}});
  // A skip or fatal failure raised inside a called function ends only that function, so the test
  // has to look for both and return by itself.
  if (IsSkipped() || HasFatalFailure()) return;

  // The portal has to be up before the shell, because the preference under test is the one read at
  // start.
  ShellOptions stand_in;
  stand_in.program = "/usr/bin/python3";
  stand_in.arguments = {QUILLO_E2E_SUPPORT_DIR "/stand_in_portal.py",
                        std::to_string(portal.version), std::to_string(portal.color_scheme)};
  auto started = ShellProcess::start(stand_in);
  ASSERT_TRUE(started.ok()) << started.error().message;
  std::unique_ptr<ShellProcess> portal_process = std::move(*started);
  // An early exit of the script ends the wait as well, instead of using up the ten seconds; the
  // comparison after it tells the two outcomes apart and shows the script's standard error.
  ASSERT_TRUE(poll_until(
      [&] { return portal_process->stdout_text() == "ready\n" || !portal_process->running(); },
      10s));
  ASSERT_EQ(portal_process->stdout_text(), "ready\n") << portal_process->stderr_text();

  auto shell = start_shell({}, "scheme");
  ASSERT_TRUE(shell);
  // A dark page reports as soon as the query matches, while "light" is sent only by the page's
  // five-second timer, so the light case takes at least that long.
  EXPECT_EQ(last_report_, portal.expected);

  shell->signal(SIGTERM);
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);
}

// The last argument turns each name into the test's suffix, as in .../DarkOnVersion1, so names
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, PortalTest,
                         ::testing::Values(PortalCase{"DarkOnVersion1", 1, 1, "dark"},
                                           PortalCase{"DarkOnVersion2", 2, 1, "dark"},
                                           PortalCase{"LightOnVersion1", 1, 2, "light"}),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace quillo::e2e
