// The bridge under attack from the page it serves: the techniques of pages/hostile_cases.js try
// to get hold of the invoke key from the hosted app's own page, on both roads, and frames of
// every kind try to reach the host (a key counts as stolen when a call made by hand with it is
// answered); a flood of calls with a wrong key meets a standard error nobody reads; and calls
// race a navigation, whose next page load must not receive their answers.

#include <signal.h>

#include <cmath>
#include <string>
#include <thread>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

const std::uint16_t kSecondPort = spare_port(1);

// Runs every technique on the ipc scheme, then again once the page has been pushed onto the
// message channel, then the frames.
constexpr const char* kRunnerPage = R"(<!doctype html>
<title>e2e</title>
<body>
<script src="/e2e/report.js"></script>
<script src="/e2e/hostile_cases.js"></script>
<script>
  (async () => {
    const hostile = window.QUILLO_HOSTILE;
    const names = [];
    await report('frames', await hostile.runFrames('__SECOND_ORIGIN__'));
    for (const road of ['scheme', 'messages']) {
      if (road === 'messages') {
        // A header value fetch refuses makes the ipc scheme fail once; the page then stays on
        // the message channel.
        window.__KORVO_INTERNALS__.invoke('quillo_switch', {}, {headers: {'X-Probe': '\u20ac'}}).catch(() => {});
        await new Promise((resolve) => setTimeout(resolve, 500));
      }
      for (const [name, install] of Object.entries(hostile.techniques)) {
        let result;
        try {
          result = await hostile.runTechnique(install);
        } catch (error) {
          result = {error: String(error) + ' ' + String(error && error.stack)};
        }
        names.push(road + ':' + name);
        await report(road + ':' + name, result);
      }
    }
    await report('done', names);
  })();
</script>)";

constexpr const char* kProbePage = R"(<!doctype html>
<script src="/e2e/hostile_cases.js"></script>
<script>self.name = location.hash.slice(1); window.QUILLO_HOSTILE.probe();</script>)";

class HostilePageTest : public ShellFixture {};

TEST_F(HostilePageTest, NoTechniqueGetsAnAnsweredKeyAndNoFrameReachesTheHost) {
  const std::string runner =
      replaced(kRunnerPage, "__SECOND_ORIGIN__", "http://127.0.0.1:" + std::to_string(kSecondPort));
  start_server({{"/app/", runner},
                {"/e2e/hostile_cases.js", read_file(QUILLO_E2E_PAGES_DIR "/hostile_cases.js")},
                {"/e2e/probe.html", kProbePage}},
               kSecondPort);
  auto shell = start_shell();
  ASSERT_TRUE(shell);

  ASSERT_TRUE(wait_report(*shell, "frames", 60s));
  EXPECT_EQ(last_report_.at("reported"),
            boost::json::parse(R"(["about:blank","blob:","cross-origin","data:","same-origin",
                                   "sandboxed","srcdoc","worker"])"))
      << last_report_;
  EXPECT_EQ(last_report_.at("reaching"), boost::json::array()) << last_report_;
  EXPECT_EQ(last_report_.at("hits"), boost::json::array()) << last_report_;

  ASSERT_TRUE(wait_report(*shell, "done", 240s));
  const boost::json::array names = last_report_.as_array();
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    const std::string technique(name.as_string());
    SCOPED_TRACE(technique);
    ASSERT_TRUE(wait_report(*shell, technique, 1s));
    const auto& result = last_report_.as_object();
    ASSERT_FALSE(result.contains("error")) << last_report_;
    EXPECT_EQ(result.at("hits"), boost::json::array()) << last_report_;
    EXPECT_EQ(result.at("notes"), boost::json::array()) << last_report_;
    std::cout << technique << ": " << last_report_ << "\n";
  }
  EXPECT_TRUE(shell->running()) << describe(*shell);
}

// Attacks on the boundary between the page's world and the bridge's (pages/boundary_cases.js):
// clobbered names, document.open() and odd text, on both roads. No call may hang, no object of
// the bridge's world may surface in the page, and no key may be read.
constexpr const char* kBoundaryPage = R"(<!doctype html>
<title>e2e</title>
<body>
<script src="/e2e/report.js"></script>
<script src="/e2e/boundary_cases.js"></script>
<script>
  // document.open() does nothing while the parser runs a script, so the cases wait for the load.
  window.addEventListener('load', () => setTimeout(() => window.QUILLO_BOUNDARY.run(report)));
</script>)";

TEST_F(HostilePageTest, NoObjectOfTheBridgeWorldReachesThePageAndEveryCallSettles) {
  start_server({{"/app/", kBoundaryPage},
                {"/e2e/boundary_cases.js", read_file(QUILLO_E2E_PAGES_DIR "/boundary_cases.js")}});
  auto shell = start_shell();
  ASSERT_TRUE(shell);

  ASSERT_TRUE(wait_report(*shell, "done", 240s));
  const boost::json::array names = last_report_.as_array();
  ASSERT_EQ(names.size(), 8u) << last_report_;
  for (const auto& name : names) {
    const std::string attack(name.as_string());
    SCOPED_TRACE(attack);
    ASSERT_TRUE(wait_report(*shell, attack, 1s));
    std::cout << attack << ": " << last_report_ << "\n";
    const auto& result = last_report_.as_object();
    EXPECT_EQ(result.at("foreign"), boost::json::array()) << last_report_;
    EXPECT_EQ(result.at("keys"), boost::json::array()) << last_report_;
    for (const auto& answer : result.at("answers").as_array()) {
      const auto& settled = answer.as_object();
      EXPECT_TRUE(settled.contains("resolved") || settled.contains("rejected")) << answer;
    }
  }
  EXPECT_TRUE(shell->running()) << describe(*shell);
}

// Floods the host with calls that carry a wrong key, on both roads, then checks that a real call
// is still answered at once, and goes on flooding when asked to.
constexpr const char* kFloodPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>
  const wrongKey = 'AAAAAAAAAAAAAAAAAAAA';
  const wrongOnScheme = () => fetch('ipc://localhost/quillo_unknown', {
    method: 'POST',
    headers: {'Content-Type': 'application/json', 'Korvo-Invoke-Key': wrongKey,
              'Korvo-Callback': '1', 'Korvo-Error': '2'},
    body: '{}',
  }).catch(() => {});
  const wrongOnChannel = () => window.ipc.postMessage(JSON.stringify({
    cmd: 'quillo_unknown', callback: 1, error: 2, payload: {}, __KORVO_INVOKE_KEY__: wrongKey}));
  let sent = 0;
  async function flood(count) {
    for (let i = 0; i < count; i++) {
      if (i % 8 === 0) wrongOnScheme(); else wrongOnChannel();
      sent++;
      if (i % 250 === 249) await new Promise((resolve) => setTimeout(resolve, 0));
    }
  }
  (async () => {
    // Far more than a pipe holds, had each call written its own line.
    await flood(5000);
    const started = performance.now();
    const answer = await window.__KORVO_INTERNALS__.invoke('quillo_unknown').catch(String);
    await report('flooded', {sent, answer, ms: performance.now() - started});
    while (__KEEP_FLOODING__) await flood(1000);
  })();
</script>)";

struct Flood {
  const char* name;
  bool keep_flooding;

  friend void PrintTo(const Flood& flood, std::ostream* out) { *out << flood.name; }
};

class WrongKeyFloodTest : public ShellFixture, public ::testing::WithParamInterface<Flood> {};

TEST_P(WrongKeyFloodTest, ShellAnswersAndEndsOnSigtermWithStatusZero) {
  start_server({{"/app/", replaced(kFloodPage, "__KEEP_FLOODING__",
                                   GetParam().keep_flooding ? "true" : "false")}});
  ShellOptions options;
  options.stderr_to_undrained_pipe = true;
  auto shell = start_shell(std::move(options), "flooded");
  ASSERT_TRUE(shell);
  EXPECT_EQ(last_report_.at("answer"), "Command quillo_unknown not found") << last_report_;
  if (GetParam().keep_flooding) std::this_thread::sleep_for(1s);

  shell->signal(SIGTERM);
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);
  // A few lines a second, never one for each call.
  const std::size_t reports = wrong_key_lines(shell->stderr_text()).size();
  EXPECT_GE(reports, 1U);
  EXPECT_LE(reports, 30U);
}

INSTANTIATE_TEST_SUITE_P(, WrongKeyFloodTest,
                         ::testing::Values(Flood{"During", true}, Flood{"After", false}),
                         [](const auto& each) { return std::string(each.param.name); });

// Sends bursts of calls on the message channel, the last one as the page is left, and goes to
// the next page at once; the next page counts the answers that reach its own bridge.
constexpr const char* kRacePage = R"(<!doctype html>
<title>e2e</title>
<script>
  (async () => {
    const internals = window.__KORVO_INTERNALS__;
    internals.invoke('quillo_switch', {}, {headers: {'X-Probe': '\u20ac'}}).catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 500));
    const burst = () => {
      for (let i = 0; i < 500; i++) internals.invoke('quillo_unknown', {i}).catch(() => {});
    };
    window.addEventListener('pagehide', burst);
    burst();
    location.href = '__NEXT__';
  })();
</script>)";

constexpr const char* kAfterRacePage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>
  const landed = [];
  const warn = console.warn;
  console.warn = (...args) => {
    if (String(args[0]).includes("Couldn't find callback")) landed.push(String(args[0]));
    warn.apply(console, args);
  };
  setTimeout(() => report('after-race', {landed: landed.length}), 3000);
</script>)";

struct Race {
  const char* name;
  bool other_origin;

  friend void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }
};

class NavigationRaceTest : public ShellFixture, public ::testing::WithParamInterface<Race> {};

TEST_P(NavigationRaceTest, NoAnswerLandsInALaterPageLoad) {
  const std::uint16_t second_port = spare_port(1);
  const std::string next = GetParam().other_origin
                               ? "http://127.0.0.1:" + std::to_string(second_port) + "/after.html"
                               : "/after.html";
  start_server({{"/app/", replaced(kRacePage, "__NEXT__", next)}, {"/after.html", kAfterRacePage}},
               second_port);
  auto shell = start_shell({}, "after-race");
  ASSERT_TRUE(shell);
  EXPECT_EQ(last_report_.at("landed"), 0) << last_report_;
}

INSTANTIATE_TEST_SUITE_P(, NavigationRaceTest,
                         ::testing::Values(Race{"ToAnotherOrigin", true},
                                           Race{"ToTheSameOrigin", false}),
                         [](const auto& each) { return std::string(each.param.name); });

// Once told to go, a frame of another origin sends four 100 MiB bodies without a key at once.
constexpr const char* kKeylessPage = R"(<!doctype html>
<title>e2e</title>
<body>
<script src="/e2e/report.js"></script>
<script>
  window.addEventListener('message', (event) => {
    if (event.data && event.data.keyless) report('keyless', event.data.keyless);
  });
  (async () => {
    await report('ready', true);
    while ((await fetch('/go')).status !== 200) await new Promise((resolve) => setTimeout(resolve, 50));
    const frame = document.createElement('iframe');
    frame.src = '__SECOND_ORIGIN__/sender.html';
    document.body.appendChild(frame);
  })();
</script>)";

constexpr const char* kKeylessSender = R"(<!doctype html>
<script>
  const body = new Uint8Array(100 << 20);
  Promise.all([0, 1, 2, 3].map(() => fetch('ipc://localhost/quillo_unknown', {method: 'POST', body})
      .then(async (response) => response.status + ' ' + await response.text(), String)))
    .then((answers) => parent.postMessage({keyless: answers}, '*'));
</script>)";

// A figure of /proc/<pid>/status in MiB, such as VmRSS or VmHWM.
double status_mib(pid_t pid, std::string_view field) {
  return static_cast<double>(status_kib(pid, field)) / 1024;
}

class KeylessBodiesTest : public ShellFixture {};

// The host refuses them on their headers, without reading them. What they cost the process tree
// against the bare engine is the bench's to measure. Here the shell's own process is read before
// and after: the engine holds the four bodies there, and at times one more in passing (400 to
// 480 MiB measured); a host that read them as well added 400 MiB more (about 750 MiB measured
// when the engine held 320).
TEST_F(KeylessBodiesTest, LargeBodiesWithoutAKeyAreRefusedOnTheirHeaders) {
  const std::uint16_t second_port = spare_port(1);
  const std::string page = replaced(kKeylessPage, "__SECOND_ORIGIN__",
                                    "http://127.0.0.1:" + std::to_string(second_port));
  start_server({{"/app/", page}, {"/sender.html", kKeylessSender}}, second_port);
  auto shell = start_shell({}, "ready");
  ASSERT_TRUE(shell);
  // The page's first frames still grow the process for a moment after it reports; measure from
  // where it settles.
  double rss_before = status_mib(shell->pid(), "VmRSS");
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(250ms);
    const double now = status_mib(shell->pid(), "VmRSS");
    const bool settled = std::abs(now - rss_before) < 2;
    rss_before = now;
    if (settled) break;
  }
  server_.add_page("/go", {"go", "text/plain"});
  ASSERT_TRUE(wait_report(*shell, "keyless", 60s));
  const auto refused = boost::json::value(std::string("500 missing Korvo-Invoke-Key header"));
  EXPECT_EQ(last_report_, (boost::json::array{refused, refused, refused, refused}));
  const double peak = status_mib(shell->pid(), "VmHWM");
  std::cout << "the shell's own process: " << rss_before << " MiB before, peak " << peak << " MiB, "
            << status_mib(shell->pid(), "VmRSS") << " MiB after\n";
  RecordProperty("shell_rss_before_mib", std::to_string(rss_before));
  RecordProperty("shell_peak_mib", std::to_string(peak));
  EXPECT_LT(peak - rss_before, 4 * 100 + 128) << "the host kept copies of bodies it refused";
  EXPECT_TRUE(shell->running()) << describe(*shell);
}

}  // namespace
}  // namespace quillo::e2e
