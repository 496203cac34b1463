// A shell built for an app served cross-origin isolated (quillo-desktop-isolated): its isolated
// pages get SharedArrayBuffer, and no document that is not isolated is shown or runs in it,
// whatever a page tries. The default shell's side of it is isolation_test.cpp.

#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include <boost/json/serialize.hpp>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

const Headers kIsolation{{"Cross-Origin-Opener-Policy", "same-origin"},
                         {"Cross-Origin-Embedder-Policy", "require-corp"}};
// Loadable by an isolated page of any origin, and isolated itself where it is a document.
const Headers kEmbeddable{{"Cross-Origin-Opener-Policy", "same-origin"},
                          {"Cross-Origin-Embedder-Policy", "require-corp"},
                          {"Cross-Origin-Resource-Policy", "cross-origin"}};

const std::uint16_t kOtherPort = spare_port(1);

ShellOptions isolated_shell() {
  ShellOptions options;
  options.program = QUILLO_ISOLATED_SHELL_PATH;
  return options;
}

// What a script reaches where it runs, as `probe()`: whether it counts as isolated, the
// SharedArrayBuffer constructor, and what a load from another origin (of the two the server
// serves, the one that is not the script's) gets without that origin's permission, which must not
// reach an isolated process, and with it.
constexpr const char* kProbe = R"(
const probe = async () => {
  const [first, second] = ['__FIRST__', '__SECOND__'];
  const other = self.origin === second ? first : second;
  const load = (path) => fetch(other + path, {mode: 'no-cors'}).then(() => 'loaded', () => 'refused');
  return {isolated: self.crossOriginIsolated, constructor: typeof SharedArrayBuffer,
          unpermitted: await load('/app/unpermitted.gif'), permitted: await load('/app/permitted.gif')};
};)";

// Sends what it reaches to whoever started it, and writes 42 into the memory it is given.
constexpr const char* kWorker = R"(
onmessage = async (event) => {
  new Int32Array(event.data)[0] = 42;
  postMessage({from: 'worker', seen: await probe()});
};)";

// Posts its name to its parent if it runs at all.
constexpr const char* kRunReport = R"(<!doctype html>
<script>parent.postMessage({from: '__NAME__', ran: true}, '*');</script>)";

// The isolated page: shared memory with a worker, then every kind of frame and worker, each
// reporting what it reaches; those that did not opt in must never run.
constexpr const char* kContextsPage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script src="probe.js"></script>
<body>
<script>
  const seen = {};
  const ran = [];
  addEventListener('message', (event) => {
    if (event.data.ran) ran.push(event.data.from); else seen[event.data.from] = event.data.seen;
  });
  const frame = (attributes) => {
    const element = document.createElement('iframe');
    Object.assign(element, attributes);
    document.body.append(element);
    return element;
  };
  // The probe as a script that runs it and posts the result to the parent.
  const probing = (name) => `<script>${probe.toString().replace(/^/, 'const probe = ')};
    probe().then((seen) => parent.postMessage({from: '${name}', seen}, '*'));<\/script>`;
  (async () => {
    const memory = new SharedArrayBuffer(4);
    const worker = new Worker('worker.js');
    worker.onmessage = (event) => { seen.worker = event.data.seen; };
    worker.postMessage(memory);
    seen.page = await probe();

    frame({srcdoc: probing('srcdoc frame')});
    frame({src: 'data:text/html,' + encodeURIComponent(probing('data frame'))});
    const blank = frame({});
    blank.contentWindow.eval(probe.toString().replace(/^/, 'var probe = ') + `;
      probe().then((seen) => parent.postMessage({from: 'about:blank frame', seen}, '*'));`);
    const rewritten = frame({src: 'isolated-frame.html'});
    await new Promise((loaded) => rewritten.onload = loaded);
    rewritten.contentDocument.open();
    rewritten.contentDocument.write(probing('document.open frame'));
    rewritten.contentDocument.close();
    frame({src: '__OTHER__/app/permitted-frame.html'});

    frame({src: 'plain-frame.html'});
    frame({src: '__OTHER__/app/plain-frame.html'});
    const plainWorker = new Worker('plain-worker.js');
    plainWorker.onmessage = () => ran.push('worker without the headers');

    const deadline = Date.now() + 5000;
    while (Date.now() < deadline && Object.keys(seen).length < 7) {
      await new Promise((later) => setTimeout(later, 50));
    }
    await new Promise((later) => setTimeout(later, 500));  // Time for what must not run.
    seen.shared = new Int32Array(memory)[0];
    seen.bridge = await window.__KORVO_INTERNALS__.invoke('quillo_unknown').then(
        (value) => ({resolved: value}), (error) => String(error));
    seen.ran = ran;
    await report('contexts', seen);
  })();
</script>)";

class AppIsolationTest : public ShellFixture {};

std::string escaped_for_script(std::string json) {
  for (auto at = json.find("</"); at != std::string::npos; at = json.find("</", at)) {
    json.replace(at, 2, "<\\/");
  }
  return json;
}

// Every page, frame and worker of an isolated page shares memory and loads nothing from another
// origin without its permission; frames and workers that did not opt in do not run. The bridge
// answers there as anywhere.
TEST_F(AppIsolationTest, EverythingInAnIsolatedPageSharesMemoryAndRefusesWhatDidNotOptIn) {
  start_server({}, kOtherPort);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string other = "http://127.0.0.1:" + std::to_string(kOtherPort);
  const std::string probe =
      replaced(replaced(kProbe, "__FIRST__", server_.url("")), "__SECOND__", other);
  server_.add_page("/app/",
                   {replaced(replaced(kContextsPage, "__OTHER__", other), "__OTHER__", other),
                    "text/html", kIsolation});
  server_.add_page("/app/probe.js", {probe, "text/javascript", kEmbeddable});
  server_.add_page("/app/worker.js", {probe + kWorker, "text/javascript", kIsolation});
  server_.add_page("/app/isolated-frame.html", {"<!doctype html>", "text/html", kIsolation});
  server_.add_page("/app/permitted-frame.html",
                   {R"(<!doctype html><script src="probe.js"></script><script>
                      probe().then((seen) => parent.postMessage({from: 'other origin frame', seen}, '*'));
                     </script>)",
                    "text/html", kEmbeddable});
  server_.add_page("/app/plain-frame.html",
                   {replaced(kRunReport, "__NAME__", "frame without the headers")});
  server_.add_page("/app/plain-worker.js", {"postMessage('ran')", "text/javascript"});
  server_.add_page("/app/unpermitted.gif", {"GIF89a", "image/gif"});
  server_.add_page("/app/permitted.gif", {"GIF89a", "image/gif", kEmbeddable});
  auto shell = start_shell(isolated_shell());
  ASSERT_TRUE(shell);
  ASSERT_TRUE(wait_report(*shell, "contexts"));

  EXPECT_EQ(last_report_.at("shared"), 42) << "the worker did not share the page's memory";
  EXPECT_EQ(last_report_.at("ran"), boost::json::array()) << last_report_;
  EXPECT_EQ(last_report_.at("bridge"), "Command quillo_unknown not found") << last_report_;
  for (const char* context : {"page", "worker", "srcdoc frame", "data frame", "about:blank frame",
                              "document.open frame", "other origin frame"}) {
    SCOPED_TRACE(context);
    const auto* seen = last_report_.as_object().if_contains(context);
    ASSERT_NE(seen, nullptr) << "no report: " << last_report_;
    EXPECT_EQ(seen->at("constructor"), "function") << *seen;
    EXPECT_EQ(seen->at("unpermitted"), "refused") << *seen;
    EXPECT_EQ(seen->at("permitted"), "loaded") << *seen;
    // A frame of no origin counts as isolated or not as the engine sees it; what it can load is
    // what matters.
    if (std::string_view(context) != "data frame") {
      EXPECT_EQ(seen->at("isolated"), true) << *seen;
    }
  }
  shell->signal(SIGTERM);
  EXPECT_TRUE(shell->wait_exit(kExitTimeout).ok());
}

// What becomes of a navigation of the main frame.
enum class Outcome {
  Shown,     // The target is shown: it reports "shown" and goes back.
  Stays,     // Nothing is shown and the page stays where it was.
  Replaced,  // The window's own page says why the target was not shown; Return goes back.
};

struct Navigation {
  const char* name;
  const char* go;  // A script statement in the isolated start page.
  Outcome outcome;
};

// The start page runs the navigations in turn, the next one once it is shown again; a target that
// runs at all reports "ran".
constexpr const char* kStartPage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script>
  const navigations = __NAVIGATIONS__;
  let stayed = 0;
  addEventListener('pagehide', () => clearTimeout(stayed));
  addEventListener('pageshow', async () => {
    const index = Number(sessionStorage.getItem('next') || 0);
    if (index >= navigations.length) return;
    sessionStorage.setItem('next', index + 1);
    const [name, go] = navigations[index];
    await report('navigation', {index, isolated: self.crossOriginIsolated,
                                constructor: typeof SharedArrayBuffer});
    stayed = setTimeout(() => report('stayed', name).then(() => {
      dispatchEvent(new PageTransitionEvent('pageshow'));
    }), 1000);
    eval(go);
  });
</script>)";

constexpr const char* kRanPage = R"(<!doctype html>
<script src="/e2e/report.js"></script><script>report('ran', location.href)</script>)";

// Every way a page might bring a document that is not isolated into the window: none is shown,
// none runs, and the user can always go back. An isolated page is shown wherever it comes from,
// and going back to the start page finds it isolated still.
TEST_F(AppIsolationTest, DocumentsThatAreNotIsolatedAreNeitherShownNorRun) {
  start_server({}, kOtherPort);
  if (IsSkipped() || HasFatalFailure() ||
      skip_without_x11("going back from the page shown instead"))
    return;
  const std::string other = "http://127.0.0.1:" + std::to_string(kOtherPort);
  // A beacon goes out even as its page is replaced.
  const std::string data_navigation =
      "location.href = 'data:text/html,<script>navigator.sendBeacon(\"" +
      server_.url("/report?name=ran") + "\", \"1\")</script>'";
  const std::string to_other = "location.href = '" + other + "/app/plain.html'";
  const std::string to_other_isolated = "location.href = '" + other + "/app/isolated.html'";
  const std::vector<Navigation> navigations = {
      // Coming back finds the start page isolated still, from the back-forward cache.
      {"isolated page of another site", to_other_isolated.c_str(), Outcome::Shown},
      {"plain page of the app", "location.href = 'plain.html'", Outcome::Replaced},
      {"opener policy only", "location.href = 'opener-only.html'", Outcome::Replaced},
      {"credentialless embedder policy", "location.href = 'credentialless.html'",
       Outcome::Replaced},
      {"isolated redirect to a plain page", "location.href = 'redirect'", Outcome::Replaced},
      {"server error without the headers", "location.href = 'error'", Outcome::Replaced},
      {"about:blank", "location.href = 'about:blank'", Outcome::Replaced},
      {"data: address", data_navigation.c_str(), Outcome::Replaced},
      // A page loads nothing while its navigation waits, so it cannot tell that it stayed.
      {"late headers", "clearTimeout(stayed); location.href = 'late.html'", Outcome::Replaced},
      // The test takes the headers away while the page waits to reload.
      {"reload once the headers are gone", "location.href = 'reloading.html'", Outcome::Replaced},
      {"plain page of another site", to_other.c_str(), Outcome::Stays},
      {"redirect to another site", "location.href = 'redirect-away'", Outcome::Stays},
      {"204 No Content", "location.href = 'empty'", Outcome::Stays},
      {"download", "location.href = 'download'", Outcome::Stays},
      // Last: the start page's own entry now has the pushed address.
      {"pushState, then reload", "history.pushState({}, '', 'pushed.html'); location.reload()",
       Outcome::Replaced},
  };
  boost::json::array scripts;  // Written into a script element, where "</" would end it.
  for (const Navigation& navigation : navigations)
    scripts.push_back(boost::json::array{navigation.name, navigation.go});

  const std::string ran = kRanPage;
  auto with_status = [](Page page, unsigned status) {
    page.status = status;
    return page;
  };
  server_.add_page("/app/", {replaced(kStartPage, "__NAVIGATIONS__",
                                      escaped_for_script(boost::json::serialize(scripts))),
                             "text/html", kIsolation});
  server_.add_page("/app/plain.html", {ran});
  server_.add_page("/app/pushed.html", {ran});
  server_.add_page("/app/late.html", {ran});
  server_.add_page("/app/opener-only.html",
                   {ran, "text/html", {{"Cross-Origin-Opener-Policy", "same-origin"}}});
  server_.add_page("/app/credentialless.html",
                   {ran,
                    "text/html",
                    {{"Cross-Origin-Opener-Policy", "same-origin"},
                     {"Cross-Origin-Embedder-Policy", "credentialless"}}});
  Headers to_plain = kIsolation;
  to_plain.emplace_back("Location", "/app/plain.html");
  server_.add_page("/app/redirect", with_status({"", "text/html", to_plain}, 302));
  server_.add_page("/app/redirect-away",
                   with_status({"", "text/html", {{"Location", other + "/app/plain.html"}}}, 302));
  server_.add_page("/app/error", with_status({ran}, 500));
  server_.add_page("/app/empty", with_status({"", "text/html"}, 204));
  server_.add_page("/app/download",
                   {ran, "text/html", {{"Content-Disposition", "attachment; filename=page.html"}}});
  server_.add_page("/app/isolated.html",
                   {R"(<!doctype html><script src="/e2e/report.js"></script><script>
                      report('shown', self.crossOriginIsolated).then(() => history.back());
                     </script>)",
                    "text/html", kIsolation});
  server_.add_page("/app/reloading.html",
                   {R"(<!doctype html><script src="/e2e/report.js"></script><script>
                      report('reloading').then(() => setTimeout(() => location.reload(), 500));
                     </script>)",
                    "text/html", kIsolation});
  server_.hold("/app/late.html");
  auto shell = start_shell(isolated_shell());
  ASSERT_TRUE(shell);

  for (std::size_t index = 0; index < navigations.size(); ++index) {
    const Navigation& navigation = navigations[index];
    SCOPED_TRACE(navigation.name);
    ASSERT_TRUE(wait_report(*shell, "navigation"));
    EXPECT_EQ(last_report_.at("index").to_number<std::size_t>(), index) << last_report_;
    EXPECT_EQ(last_report_.at("isolated"), true) << last_report_;
    EXPECT_EQ(last_report_.at("constructor"), "function") << last_report_;
    if (navigation.name == std::string_view("reload once the headers are gone")) {
      ASSERT_TRUE(wait_report(*shell, "reloading"));
      server_.add_page("/app/reloading.html", {ran});
    }
    switch (navigation.outcome) {
      case Outcome::Shown:
        ASSERT_TRUE(wait_report(*shell, "shown"));
        EXPECT_EQ(last_report_, true);
        break;
      case Outcome::Stays:
        ASSERT_TRUE(wait_report(*shell, "stayed"));
        EXPECT_EQ(last_report_, navigation.name);
        break;
      case Outcome::Replaced:
        if (navigation.name == std::string_view("late headers")) {
          std::this_thread::sleep_for(1s);
          EXPECT_FALSE(server_.wait_for_report("ran", 0ms).ok()) << "shown before its headers";
          server_.release("/app/late.html");
        }
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(server_.wait_for_report("stayed", 0ms).ok()) << "the page was not replaced";
        if (index + 1 < navigations.size()) {
          ASSERT_TRUE(display_->focus(window_).ok());
          ASSERT_TRUE(display_->press_keys("Return").ok());  // Go Back.
        }
        break;
    }
    EXPECT_FALSE(server_.wait_for_report("ran", 0ms).ok()) << navigation.name << " ran";
  }
  const std::string errors = shell_complaints(shell->stderr_text());
  EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
  shell->signal(SIGTERM);
  EXPECT_TRUE(shell->wait_exit(kExitTimeout).ok());
}

}  // namespace
}  // namespace quillo::e2e
