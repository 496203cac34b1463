// Many calls from one page over both roads to the host, in the real engine: every call that must
// be answered is answered with the right text, none that must not be is, and the shell's memory
// stays flat once warmed up.
//
// QUILLO_SOAK_CALLS sets how many calls the page makes (default 4000; scripts/soak.sh runs
// 100000). The first half go over the ipc scheme; the page then switches to the message channel
// for the second half.

#include <sys/types.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

constexpr long kDefaultCalls = 4000;
constexpr long kMinimumCalls = 100;
// Progress reports over the whole run; the fifth falls after the first tenth of the calls.
constexpr int kSteps = 50;
constexpr long kAllowedGrowthKib = 5 * 1024;
constexpr auto kStepTimeout = 60s;

// Reports "ready" once the page has settled, then makes __CALLS__ calls in __STEPS__ steps, at most
// 25 in flight at a time, and reports progress after each step. Call i is one of five kinds whose
// rejection text is known, or, one in a thousand, a call with a wrong invoke key that must never
// be answered. Halfway through, a header value fetch refuses makes the ipc scheme fail once,
// which moves the page to the message channel for the rest of its life.
constexpr const char* kSoakPage = R"(<!doctype html>
<title>soak</title>
<script src="/e2e/report.js"></script>
<script>
  const internals = window.__KORVO_INTERNALS__;
  const total = __CALLS__;
  const steps = __STEPS__;
  const inFlight = 25;
  const wrongKey = 'AAAAAAAAAAAAAAAAAAAA';

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const state = {done: 0, answered: 0, failures: [], stuck: 0, wrongKeySent: 0,
                 wrongKeyAnswered: 0, warnings: [], onScheme: true, ms: 0};
  const originalWarn = console.warn;
  console.warn = (...args) => {
    state.warnings.push(String(args[0]));
    originalWarn.apply(console, args);
  };

  // [command, payload, options, the rejection text]
  function kind(i) {
    switch (i % 5) {
      case 0: return ['quillo_unknown', undefined, undefined, 'Command quillo_unknown not found'];
      case 1: return ['plugin:__KORVO_CHANNEL__|fetch', {}, {headers: {'Korvo-Channel-Id': '0'}},
                      'data not found'];
      case 2: return ['plugin:window|start_dragging', undefined, undefined,
                      'Command plugin:window|start_dragging not allowed by ACL'];
      case 3: return ['quillo_soak', {index: i, text: 'a\u00e9\u20ac\ud83d\ude00'.repeat(i % 64)},
                      undefined, 'Command quillo_soak not found'];
      default: return ['quillo_soak', new Uint8Array(i % 512).fill(i % 256), undefined,
                       'Command quillo_soak not found'];
    }
  }

  function fail(i, what) {
    if (state.failures.length < 10) state.failures.push(`call ${i}: ${what}`);
  }

  function call(i) {
    const [cmd, payload, options, want] = kind(i);
    return internals.invoke(cmd, payload, options).then(
      (value) => fail(i, `${cmd} resolved with ${JSON.stringify(value)}`),
      (error) => {
        if (error === want) state.answered++;
        else fail(i, `${cmd} rejected with ${JSON.stringify(String(error))}, wanted ${want}`);
      });
  }

  // Never answered: the host drops it and writes one line on its standard error. Made by hand,
  // they take either road at any time: the first, on the message channel, falls in the warm-up.
  function wrongKeyCall() {
    const answered = () => state.wrongKeyAnswered++;
    if (state.wrongKeySent++ % 2 === 1) {
      fetch('ipc://localhost/quillo_unknown', {
        method: 'POST',
        headers: {'Content-Type': 'application/json', 'Korvo-Invoke-Key': wrongKey,
                  'Korvo-Callback': '1', 'Korvo-Error': '2'},
        body: '{}',
      }).then(answered, answered);
    } else {
      const id = internals.transformCallback(answered, true);
      window.ipc.postMessage(JSON.stringify({
        cmd: 'quillo_unknown', callback: id, error: id, options: {}, payload: {},
        __KORVO_INVOKE_KEY__: wrongKey,
      }));
    }
  }

  async function switchToMessageChannel() {
    // The host may refuse this call's message; only its effect on the road matters.
    internals.invoke('quillo_switch', {}, {headers: {'X-Probe': '\u20ac'}}).catch(() => {});
    for (let waited = 0; state.warnings.length === 0 && waited < 5000; waited += 50) {
      await sleep(50);
    }
    state.onScheme = false;
  }

  (async () => {
    // The shell's memory grows for a moment after the first paint, whatever the page does.
    await new Promise((resolve) => addEventListener('load', resolve, {once: true}));
    await sleep(1000);
    await report('ready', true);
    const started = performance.now();
    for (let step = 1; step <= steps; step++) {
      const end = Math.round(total * step / steps);
      if (state.onScheme && state.done >= total / 2) await switchToMessageChannel();
      while (state.done < end) {
        const batch = [];
        for (; state.done < end && batch.length < inFlight; state.done++) {
          if (state.done % 1000 === 100) wrongKeyCall();
          else batch.push(call(state.done));
        }
        const settled = [];
        batch.forEach((promise, n) => promise.then(() => (settled[n] = true)));
        await Promise.race([Promise.all(batch), sleep(20000)]);
        state.stuck += batch.length - settled.filter(Boolean).length;
        if (state.stuck > 0) break;
      }
      state.ms = Math.round(performance.now() - started);
      await report('progress', state);
      if (state.stuck > 0) return;
    }
    // The last wrong-key calls get as long as a slow answer would need.
    await sleep(1500);
    await report('final', state);
  })();
</script>)";

// The number of calls to make, from QUILLO_SOAK_CALLS or the default.
Result<long> soak_calls() {
  const char* text = std::getenv("QUILLO_SOAK_CALLS");
  if (text == nullptr || *text == '\0') return kDefaultCalls;
  long calls = 0;
  const std::string_view view(text);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), calls);
  if (error != std::errc{} || end != view.data() + view.size() || calls < kMinimumCalls) {
    return Error{"QUILLO_SOAK_CALLS must be a whole number of at least " +
                 std::to_string(kMinimumCalls) + ", not \"" + std::string(view) + "\""};
  }
  return calls;
}

// Standard error lines that the environment of a virtual display makes GTK write.
bool environmental(const std::string& line) {
  for (const char* known : {"accessibility bus", "Unable to acquire session bus"}) {
    if (line.find(known) != std::string::npos) return true;
  }
  return false;
}

class SoakTest : public ShellFixture {};

TEST_F(SoakTest, ManyCallsOverBothRoadsSettleRightAndMemoryStaysFlat) {
  const auto calls = soak_calls();
  ASSERT_TRUE(calls.ok()) << calls.error().message;
  std::string page = replaced(kSoakPage, "__CALLS__", std::to_string(*calls));
  page = replaced(page, "__STEPS__", std::to_string(kSteps));
  start_server({{"/app/", page}});
  auto shell = start_shell({}, "ready");
  ASSERT_TRUE(shell);
  const long ready_kib = status_kib(shell->pid(), "VmRSS");

  long warm_kib = -1;
  long peak_kib = 0;
  long end_kib = -1;
  std::string trail;  // every tenth of the run
  for (int step = 1; step <= kSteps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_TRUE(wait_report(*shell, "progress", kStepTimeout));
    const long kib = status_kib(shell->pid(), "VmRSS");
    ASSERT_GT(kib, 0) << "cannot read the shell's resident memory";
    const auto& state = last_report_.as_object();
    ASSERT_EQ(state.at("stuck"), 0) << "calls that were never answered: " << state;
    ASSERT_TRUE(state.at("failures").as_array().empty()) << state;
    ASSERT_EQ(state.at("wrongKeyAnswered"), 0) << state;
    if (warm_kib < 0 && state.at("done").as_int64() >= *calls / 10) warm_kib = kib;
    if (step % (kSteps / 10) == 0) trail += " " + std::to_string(kib);
    peak_kib = std::max(peak_kib, kib);
    end_kib = kib;
  }
  ASSERT_TRUE(wait_report(*shell, "final"));
  const auto& state = last_report_.as_object();
  const auto wrong_key_sent = state.at("wrongKeySent").as_int64();
  EXPECT_EQ(state.at("answered").as_int64() + wrong_key_sent, *calls) << state;
  EXPECT_EQ(wrong_key_sent, *calls / 1000 + (*calls % 1000 > 100 ? 1 : 0)) << state;
  EXPECT_EQ(state.at("wrongKeyAnswered"), 0) << state;
  // One warning, at the switch: the scheme worked until then and the page stayed on the channel.
  EXPECT_EQ(
      boost::json::serialize(state.at("warnings")),
      R"(["IPC custom protocol failed, Korvo will now use the postMessage interface instead"])");

  const double seconds = static_cast<double>(state.at("ms").as_int64()) / 1000.0;
  std::cout << "[ soak     ] " << *calls << " calls (" << wrong_key_sent << " with a wrong key) in "
            << seconds << " s, " << static_cast<long>(static_cast<double>(*calls) / seconds)
            << " calls/s\n[ soak     ] shell VmRSS in KiB: " << ready_kib << " before the calls, "
            << warm_kib << " after warm-up, " << end_kib << " at the end (growth "
            << end_kib - warm_kib << "), " << peak_kib << " at most; every tenth:" << trail
            << std::endl;
  EXPECT_LT(end_kib - warm_kib, kAllowedGrowthKib)
      << "the shell grew from " << warm_kib << " KiB after warm-up to " << end_kib << " KiB";

  ASSERT_TRUE(display_->request_close(window_).ok());
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);

  // One line per wrong-key call and nothing else, apart from what the environment writes (GLib
  // sets its messages apart with empty lines).
  std::istringstream lines(shell->stderr_text());
  long wrong_key_lines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (reports_wrong_key(line)) {
      ++wrong_key_lines;
    } else if (!line.empty() && !environmental(line)) {
      ADD_FAILURE() << "unexpected line on standard error: " << line;
    }
  }
  EXPECT_EQ(wrong_key_lines, wrong_key_sent);
}

}  // namespace
}  // namespace quillo::e2e
