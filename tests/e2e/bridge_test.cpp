// The page bridge in the real engine: the in-page cases of pages/bridge_cases.js, run one after
// the other in one shell, and how the host classifies pages of other origins.

#include <signal.h>

#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

// Runs every case in the order the file lists them (the last one switches the page to the
// message channel for good) and reports each result, then goes on to a page of the hosted site
// outside the app's folder.
constexpr const char* kRunnerPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script src="/e2e/page_globals.js"></script>
<script src="/e2e/bridge_cases.js"></script>
<script>
  (async () => {
    for (const [name, run] of Object.entries(window.QUILLO_CASES)) {
      let result;
      try {
        result = await run();
      } catch (error) {
        result = {ok: false, detail: 'threw ' + String(error && error.stack || error)};
      }
      await report('case:' + name, result);
    }
    await report('done', Object.keys(window.QUILLO_CASES));
    location.href = '/outside/origin.html';
  })();
</script>)";

// Reports how the host answers a command of no group, which tells local from remote callers,
// then goes on to the same page on the second origin.
constexpr const char* kOriginPage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script>
  const name = 'origin:' + location.port;
  window.__KORVO_INTERNALS__.invoke('quillo_unknown').then(
    (value) => report(name, {resolved: value}),
    (error) => report(name, {rejected: String(error)}),
  ).then(() => {
    if (location.port === '__FIRST_PORT__') location.href = '__SECOND_URL__';
  });
</script>)";

const std::uint16_t kSecondPort = spare_port(1);

class BridgeTest : public ShellFixture {};

TEST_F(BridgeTest, InPageCasesPassAndOriginsAreClassified) {
  auto address = compiled_app_address();
  ASSERT_TRUE(address.ok());
  const std::string origin_page = replaced(
      replaced(kOriginPage, "__FIRST_PORT__", std::to_string(address->port)), "__SECOND_URL__",
      "http://127.0.0.1:" + std::to_string(kSecondPort) + "/outside/origin.html");
  start_server({{"/app/", kRunnerPage},
                {"/e2e/bridge_cases.js", read_file(QUILLO_E2E_PAGES_DIR "/bridge_cases.js")},
                {"/e2e/page_globals.js", read_file(QUILLO_E2E_PAGES_DIR "/page_globals.js")},
                {"/outside/origin.html", origin_page}},
               kSecondPort);
  auto shell = start_shell();
  ASSERT_TRUE(shell);

  ASSERT_TRUE(wait_report(*shell, "done", 120s));
  const boost::json::array names = last_report_.as_array();
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    const std::string case_name(name.as_string());
    SCOPED_TRACE(case_name);
    ASSERT_TRUE(wait_report(*shell, "case:" + case_name, 1s));
    EXPECT_EQ(last_report_.at("ok"), true) << last_report_.at("detail");
  }

  // A page of the hosted site outside the app's folder is local; another origin is remote.
  ASSERT_TRUE(wait_report(*shell, "origin:" + std::to_string(address->port)));
  EXPECT_EQ(last_report_.at("rejected"), "Command quillo_unknown not found") << last_report_;
  ASSERT_TRUE(wait_report(*shell, "origin:" + std::to_string(kSecondPort)));
  EXPECT_EQ(last_report_.at("rejected"), "Command quillo_unknown not allowed by ACL")
      << last_report_;

  shell->signal(SIGTERM);
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);

  // The two calls with a wrong key left one line each on standard error, naming neither key;
  // nothing else was written there.
  const std::vector<std::string> reports = wrong_key_lines(shell->stderr_text());
  for (const std::string& line : reports) {
    EXPECT_EQ(line.find("AAAAAAAAAAAAAAAAAAAA"), std::string::npos) << line;
  }
  EXPECT_EQ(reports.size(), 2U) << shell->stderr_text();
}

}  // namespace
}  // namespace quillo::e2e
