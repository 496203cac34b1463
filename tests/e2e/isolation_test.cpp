// Shared memory and cross-origin isolation in the default build: what pages with and without the
// isolation headers can reach of SharedArrayBuffer, and the bridge in an isolated page. This build
// gives SharedArrayBuffer to no page (see "Linux notes" in README.md); these tests hold that no
// page gets a shared-memory timer in any other way either. A build for an app served isolated is
// tested by app_isolation_test.cpp.

#include <signal.h>

#include <optional>
#include <string>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

// What a page reaches of shared memory: whether it is isolated, the SharedArrayBuffer
// constructor, and whether a shared WebAssembly memory, which the engine makes even without the
// constructor, reaches a worker of its own on any road: its buffer, the memory itself (as
// compilers of threaded code send it), or its buffer over a port handed to the worker.
constexpr const char* kProbeScript = R"(
window.probeSharedMemory = async () => {
  const seen = {isolated: self.crossOriginIsolated, constructor: typeof SharedArrayBuffer};
  const memory = new WebAssembly.Memory({shared: true, initial: 1, maximum: 1});
  seen.buffer = memory.buffer.constructor.name;
  const roads = {
    buffer: (worker) => worker.postMessage(memory.buffer),
    memory: (worker) => worker.postMessage(memory),
    port: (worker, answer) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => answer(event.data);
      worker.postMessage(channel.port2, [channel.port2]);
      channel.port1.postMessage(memory.buffer);
    },
  };
  seen.roads = {};
  for (const [road, send] of Object.entries(roads)) {
    const worker = new Worker('probe-worker.js');
    seen.roads[road] = await new Promise((answer) => {
      worker.onmessage = (event) => answer(event.data);
      worker.onerror = () => answer('the worker failed');
      setTimeout(() => answer('no answer'), 5000);
      try {
        send(worker, answer);
      } catch (error) {
        answer(error.name);
      }
    });
    worker.terminate();
  }
  seen.shared = new Int32Array(memory.buffer)[0] === 42;
  return seen;
};)";

// Writes to what it is given, and says so where it came from.
constexpr const char* kProbeWorker = R"(
const write = (data, answer) => {
  new Int32Array(data instanceof WebAssembly.Memory ? data.buffer : data)[0] = 42;
  answer.postMessage('written');
};
onmessage = (event) => {
  if (event.data instanceof MessagePort) {
    const port = event.data;
    port.onmessage = (message) => write(message.data, port);
  } else {
    write(event.data, self);
  }
};)";

// A page that reports what it reaches under its name, then goes on to the next page.
constexpr const char* kStepPage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script src="probe.js"></script>
<script>
  const name = '__NAME__';
  const next = '__NEXT__';
  probeSharedMemory()
    .then((seen) => report(name, seen), (error) => report(name, String(error)))
    .then(() => { if (next) location.href = next; });
</script>)";

// The isolated page: what it reaches, then calls over the ipc scheme and, once a header that
// fetch refuses has made the bridge switch, over the message channel; then, once its
// cross-origin frame has reported, on to a page without the headers.
constexpr const char* kIsolatedPage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script src="probe.js"></script>
<iframe src="__FRAME__"></iframe>
<script>
  const frameDone = new Promise((resolve) => addEventListener('message', (event) => {
    if (event.data === 'frame reported') resolve();
  }));
  const outcome = (call) => call.then((value) => ({resolved: value}), (error) => String(error));
  (async () => {
    await report('isolated', await probeSharedMemory());
    const warnings = [];
    const warn = console.warn;
    console.warn = (...args) => {
      warnings.push(String(args[0]));
      warn.apply(console, args);
    };
    const internals = window.__KORVO_INTERNALS__;
    const calls = {scheme: await outcome(internals.invoke('quillo_unknown'))};
    calls.warnedBeforeSwitch = warnings.length;
    internals.invoke('quillo_switch_probe', {}, {headers: {'X-Probe': '\u20ac'}}).catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 500));
    calls.switched = warnings.length === 1;
    calls.channel = await outcome(internals.invoke('quillo_unknown'));
    await report('bridge', calls);
    await frameDone;
    location.href = 'after.html';
  })();
</script>)";

constexpr const char* kFramePage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script src="probe.js"></script>
<script>
  probeSharedMemory()
    .then((seen) => report('frame', seen), (error) => report('frame', String(error)))
    .then(() => parent.postMessage('frame reported', '*'));
</script>)";

const Headers kOpener{{"Cross-Origin-Opener-Policy", "same-origin"}};
const Headers kEmbedder{{"Cross-Origin-Embedder-Policy", "require-corp"}};
const Headers kIsolation{{"Cross-Origin-Opener-Policy", "same-origin"},
                         {"Cross-Origin-Embedder-Policy", "require-corp"}};
// Loadable by every page, isolated ones and the cross-origin frame included.
const Headers kEmbeddable{{"Cross-Origin-Embedder-Policy", "require-corp"},
                          {"Cross-Origin-Resource-Policy", "cross-origin"}};

const std::uint16_t kFramePort = spare_port(1);

class IsolationTest : public ShellFixture {};

// One shell walks through every kind of page: none of them gets the constructor, and no shared
// memory reaches a worker. The isolated page is isolated as far as the engine goes (so the headers
// did reach it), and the page reached after it is not.
TEST_F(IsolationTest, NoPageGetsSharedMemoryAndTheBridgeWorksInIsolatedPages) {
  auto step = [](const char* name, const char* next) {
    return replaced(replaced(kStepPage, "__NAME__", name), "__NEXT__", next);
  };
  if (kAppIsolated) {
    GTEST_SKIP() << "this shell is built for an app served isolated (QUILLO_APP_ISOLATED): "
                    "app_isolation_test.cpp tests it";
  }
  start_server({}, kFramePort);
  if (IsSkipped() || HasFatalFailure()) return;
  server_.add_page("/app/", {step("plain", "coop.html")});
  server_.add_page("/app/coop.html", {step("opener only", "coep.html"), "text/html", kOpener});
  server_.add_page("/app/coep.html",
                   {step("embedder only", "isolated.html"), "text/html", kEmbedder});
  server_.add_page("/app/isolated.html",
                   {replaced(kIsolatedPage, "__FRAME__", server_.second_url("/app/frame.html")),
                    "text/html", kIsolation});
  server_.add_page("/app/frame.html", {kFramePage, "text/html", kEmbeddable});
  server_.add_page("/app/after.html", {step("after isolated", "")});
  server_.add_page("/app/probe.js", {kProbeScript, "text/javascript", kEmbeddable});
  server_.add_page("/app/probe-worker.js", {kProbeWorker, "text/javascript", kEmbeddable});
  auto shell = start_shell();
  ASSERT_TRUE(shell);

  struct Case {
    const char* report;
    std::optional<bool> isolated;  // none: whatever the engine says
  };
  // The engine counts a cross-origin frame of an isolated page as isolated too (it shares the
  // page's process), which browsers that follow the frame's permissions do not.
  for (const Case& page :
       {Case{"plain", false}, Case{"opener only", false}, Case{"embedder only", false},
        Case{"isolated", true}, Case{"frame", std::nullopt}, Case{"after isolated", false}}) {
    SCOPED_TRACE(page.report);
    ASSERT_TRUE(wait_report(*shell, page.report));
    ASSERT_TRUE(last_report_.is_object()) << last_report_;
    if (page.isolated) {
      EXPECT_EQ(last_report_.at("isolated"), *page.isolated) << last_report_;
    }
    EXPECT_EQ(last_report_.at("constructor"), "undefined") << last_report_;
    EXPECT_EQ(last_report_.at("buffer"), "SharedArrayBuffer") << last_report_;
    for (const char* road : {"buffer", "memory", "port"}) {
      EXPECT_EQ(last_report_.at("roads").at(road), "DataCloneError")
          << road << ": " << last_report_;
    }
    EXPECT_EQ(last_report_.at("shared"), false) << last_report_;
  }

  // Isolation breaks no call, on either road to the host.
  ASSERT_TRUE(wait_report(*shell, "bridge"));
  EXPECT_EQ(last_report_.at("scheme"), "Command quillo_unknown not found") << last_report_;
  EXPECT_EQ(last_report_.at("warnedBeforeSwitch"), 0) << "the ipc scheme failed: " << last_report_;
  EXPECT_EQ(last_report_.at("switched"), true) << last_report_;
  EXPECT_EQ(last_report_.at("channel"), "Command quillo_unknown not found") << last_report_;

  shell->signal(SIGTERM);
  EXPECT_TRUE(shell->wait_exit(kExitTimeout).ok());
}

}  // namespace
}  // namespace quillo::e2e
