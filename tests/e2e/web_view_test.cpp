// The web view as the hosted page and the user meet it: what the page may open, save or show,
// the extra mouse buttons, keys and the shell's own scheme.

#include <signal.h>

#include <filesystem>
#include <set>
#include <string>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

// Tries everything a page may do to open, save or show something outside itself, then reports
// what it saw and where it is once the engine had time to act on it.
constexpr const char* kPolicyPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<a id="blank" href="other.html" target="_blank">blank</a>
<a id="save" href="payload.bin" download>save</a>
<script>
  const seen = {
    open: window.open('other.html'),
    alert: alert('a') === undefined,
    confirm: confirm('c'),
    prompt: prompt('p', 'default'),
  };
  document.title = 'Changed by the page';
  window.close();
  (async () => {
    document.getElementById('blank').click();
    document.getElementById('save').click();
    // A beacon: the engine may still be turning the link into a download, and a plain request
    // started meanwhile can be cancelled with the page's other loads.
    setTimeout(() => navigator.sendBeacon('/report?name=policy',
                                          JSON.stringify({...seen, href: location.href})), 1500);
  })();
</script>)";

// Loading this page is itself the evidence: it reports its address as 'other' as soon as it runs,
// so either window.open or the target="_blank" link opening it would leave a report at the server.
constexpr const char* kOtherPage = R"(<!doctype html>
<script src="/e2e/report.js"></script><script>report('other', location.href);</script>)";

// The page reports once, about 1.5 seconds after clicking its two links, and start_shell is given
// that report's name. Every check below therefore runs after the engine has had its chance to act,
// and can look for things that did not happen without waiting again.
TEST_F(ShellFixture, PageCannotOpenWindowsSaveFilesOrShowDialogs) {
  start_server({{"/app/", kPolicyPage},
                {"/app/other.html", kOtherPage},
                {"/app/payload.bin", std::string(4096, 'x')}});
  auto shell = start_shell({}, "policy");
  ASSERT_TRUE(shell);

  // A reference into last_report_, so it is good only while no later report replaces that value.
  // The check for 'other' below asks server_ directly and leaves it alone.
  const auto& seen = last_report_.as_object();
  EXPECT_TRUE(seen.at("open").is_null()) << seen;
  // The page compares alert's result with undefined, so true means the call returned with nobody
  // there to dismiss a dialog. The two checks after it expect the answers of a cancelled dialog:
  // false from confirm, and null from prompt rather than its 'default' text.
  EXPECT_EQ(seen.at("alert"), true) << seen;
  EXPECT_EQ(seen.at("confirm"), false) << seen;
  EXPECT_TRUE(seen.at("prompt").is_null()) << seen;
  EXPECT_EQ(seen.at("href"), boost::json::value(address_.url)) << "the page navigated away";

  EXPECT_TRUE(shell->running()) << "window.close() closed the window";
  // The page set its own title before it clicked the links, so a title passed on to the window
  // would have had the same 1.5 seconds to show.
  EXPECT_EQ(*display_->title(window_), "Quillo") << "the document title reached the window";
  // No waiting time is needed: another page opened by the clicks would have had until the policy
  // report to send its own.
  EXPECT_FALSE(server_.wait_for_report("other", 0ms).ok()) << "a new window or tab opened";
  // The whole home is searched, so the check does not depend on which directory a download would
  // land in.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(shell->home().home())) {
    EXPECT_NE(entry.path().filename(), "payload.bin") << "downloaded to " << entry.path();
  }

  shell->signal(SIGTERM);
  EXPECT_TRUE(shell->wait_exit(kExitTimeout).ok());
}

// Responses the engine could show but that their server marks as attachments: each is a download,
// which this build cancels, so the page stays. Then an inline response of the same type is shown
// in place of the page. The page steps through the addresses itself; leaving it (a shown
// response replacing it) sends the step it was at.
constexpr const char* kAttachmentPage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script>
  const steps = ['data.json', 'table.csv', 'notes.txt', 'picture.png', 'inline.json'];
  let step = 0;
  addEventListener('pagehide', () =>
      navigator.sendBeacon('/report?name=left', JSON.stringify(steps[step])));
  const next = () => {
    location.href = steps[step];
    // Long enough for a loopback response to replace the page, if it is going to.
    setTimeout(() => report('stayed', {step: steps[step], href: location.href}).then(() => {
      step += 1;
      next();
    }), 1500);
  };
  next();
</script>)";

TEST_F(ShellFixture, AttachmentsStayDownloadsWhateverTheirType) {
  // The four attachments spell the header differently: quoted file name, upper case with no space
  // after the semicolon, no file name at all, and an unquoted name. The disposition type is
  // case-insensitive in HTTP, so all of them must count as attachments.
  const Headers attachment{{"Content-Disposition", "attachment; filename=\"data.json\""}};
  const Headers odd_case{{"Content-Disposition", "ATTACHMENT;filename=table.csv"}};
  const Headers inline_json{{"Content-Disposition", "inline; filename=\"inline.json\""}};
  start_server({{"/app/", kAttachmentPage}});
  server_.add_page("/app/data.json", {R"({"saved": false})", "application/json", attachment});
  server_.add_page("/app/table.csv", {"a,b\n1,2\n", "text/csv", odd_case});
  server_.add_page("/app/notes.txt",
                   {"notes", "text/plain; charset=utf-8", {{"Content-Disposition", "attachment"}}});
  // A transparent 1x1 PNG.
  constexpr unsigned char kPng[] = {137, 80, 78,  71,  13,  10, 26, 10, 0,   0,   0,   13,  73, 72,
                                    68,  82, 0,   0,   0,   1,  0,  0,  0,   1,   8,   6,   0,  0,
                                    0,   31, 21,  196, 137, 0,  0,  0,  13,  73,  68,  65,  84, 120,
                                    156, 99, 248, 255, 255, 63, 0,  5,  254, 2,   254, 167, 53, 129,
                                    132, 0,  0,   0,   0,   73, 69, 78, 68,  174, 66,  96,  130};
  // The length is passed because the image contains zero bytes; a string built from the pointer
  // alone would end at the first of them, after eight bytes.
  server_.add_page("/app/picture.png",
                   {std::string(reinterpret_cast<const char*>(kPng), sizeof kPng),
                    "image/png",
                    {{"Content-Disposition", "attachment; filename=picture.png"}}});
  server_.add_page("/app/inline.json", {R"({"shown": true})", "application/json", inline_json});
  // All addresses are registered by now, which matters because the page starts stepping through
  // them as soon as it loads. No report name is given, as the loop below collects the reports
  // itself.
  auto shell = start_shell();
  ASSERT_TRUE(shell);

  // The order must match the page's steps array. A response that replaced the page would take its
  // pending timer with it, so 'stayed' would not arrive for that step and the wait would fail.
  for (const char* step : {"data.json", "table.csv", "notes.txt", "picture.png"}) {
    ASSERT_TRUE(wait_report(*shell, "stayed")) << step;
    EXPECT_EQ(last_report_.at("step"), step);
    EXPECT_EQ(last_report_.at("href"), boost::json::value(address_.url)) << step;
  }
  // The page's step counter rises only after a 'stayed' report, so four stays bring it from 0 to
  // 4, which is inline.json. Leaving earlier would have sent the name of an attachment instead.
  ASSERT_TRUE(wait_report(*shell, "left"));
  EXPECT_EQ(last_report_, "inline.json") << "the page was left before the inline response";

  // A page also stays put if its navigation never starts, so the server's request log has to show
  // that each address was really fetched.
  std::set<std::string> requested;
  for (const auto& request : server_.requests()) requested.insert(request.path);
  for (const char* path : {"/app/data.json", "/app/table.csv", "/app/notes.txt", "/app/picture.png",
                           "/app/inline.json"}) {
    EXPECT_TRUE(requested.contains(path)) << path << " was never asked for";
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(shell->home().home())) {
    for (const char* name : {"data.json", "table.csv", "notes.txt", "picture.png"}) {
      EXPECT_NE(entry.path().filename(), name) << "saved to " << entry.path();
    }
  }
  shell->signal(SIGTERM);
  EXPECT_TRUE(shell->wait_exit(kExitTimeout).ok());
}

// The shell's own scheme has no assets in this build: every request gets its 500 answer.
constexpr const char* kOwnSchemePage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script>
  fetch('korvo://localhost/').then(async (own) => report('own', {
    status: own.status, type: own.headers.get('content-type'), body: await own.text()}));
</script>)";

// The page is served over HTTP and fetches from the other scheme, so a report with status, type
// and body also shows that the answer is readable across origins. A rejected fetch would send no
// report. The root address is answered in the name of index.html.
TEST_F(ShellFixture, OwnSchemeAnswersAssetNotFound) {
  start_server({{"/app/", kOwnSchemePage}});
  auto shell = start_shell({}, "own");
  ASSERT_TRUE(shell);
  EXPECT_EQ(last_report_.at("status"), 500);
  EXPECT_EQ(last_report_.at("type"), "text/plain");
  EXPECT_EQ(last_report_.at("body"), "asset not found: index.html");
  shell->signal(SIGTERM);
  EXPECT_TRUE(shell->wait_exit(kExitTimeout).ok());
}

// The first page sends the view on to a second one (with `query`); the second records the mouse
// events that reach it, cancelling the release when asked to, and reports them.
std::string history_first(std::string_view query) {
  // The literal is split so that the query lands inside the script's string: "?prevent" gives
  // location.href = 'second.html?prevent'. It is inserted unescaped, so it must not contain a
  // quote. The 'went' flag outlives the navigation in sessionStorage; without it, going back would
  // send the view straight on to the second page again.
  return R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script>
  // Going back may restore this page from the engine's page cache: pageshow fires either way.
  addEventListener('pageshow', () => report('first', history.length).then(() => {
    if (!sessionStorage.getItem('went')) {
      sessionStorage.setItem('went', '1');
      location.href = 'second.html)" +
         std::string(query) + R"(';
    }
  }));
</script>)";
}

// Events pile up in one array that is sent at the release, so a single report carries press and
// release together. 'second' is reported last, when the listeners are already in place.
constexpr const char* kHistorySecond = R"(<!doctype html>
<body style="margin:0;height:100vh">
<script src="/e2e/report.js"></script>
<script>
  const events = [];
  const prevent = new URLSearchParams(location.search).has('prevent');
  for (const type of ['mousedown', 'mouseup']) {
    document.addEventListener(type, (e) => {
      events.push({type, button: e.button, buttons: e.buttons, x: e.clientX, y: e.clientY});
      if (type === 'mouseup') {
        if (prevent) e.preventDefault();
        // A beacon still goes out when the page is left right after this listener.
        navigator.sendBeacon('/report?name=events', JSON.stringify(events));
      }
    });
  }
  report('second', location.href);
</script></body>)";

struct BackButtonCase {
  const char* name;
  const char* query;
  bool goes_back;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
  // messages instead of its raw bytes.
  friend void PrintTo(const BackButtonCase& c, std::ostream* out) { *out << c.name; }
};

class BackButtonTest : public ShellFixture, public ::testing::WithParamInterface<BackButtonCase> {};

TEST_P(BackButtonTest, ReplaysTheButtonToThePageThenGoesBack) {
  const BackButtonCase& c = GetParam();
  start_server({{"/app/", history_first(c.query)}, {"/app/second.html", kHistorySecond}});
  auto shell = start_shell({}, "first");
  ASSERT_TRUE(shell);
  // Clicking must wait for this: only now are the listeners registered and is there a history
  // entry to go back to.
  ASSERT_TRUE(wait_report(*shell, "second"));

  auto geometry = display_->geometry(window_);
  ASSERT_TRUE(geometry.ok()) << geometry.error().message;
  ASSERT_TRUE(display_->focus(window_).ok());
  // The click takes screen coordinates, so the window's position is added to a point inside the
  // page.
  const int x = geometry->x + 400;
  const int y = geometry->y + 300;
  // X11 numbers the back button 8, while the DOM calls the same button 3.
  ASSERT_TRUE(display_->click(x, y, 8).ok());

  ASSERT_TRUE(wait_report(*shell, "events"));
  const auto& events = last_report_.as_array();
  // A press delivered twice, once by the engine and once by the shell, would make this three.
  ASSERT_EQ(events.size(), 2u) << last_report_;
  EXPECT_EQ(events[0].at("type"), "mousedown");
  EXPECT_EQ(events[0].at("button"), 3);
  // 'buttons' is a bit mask of what is held down: button 3 is 1 << 3 = 8 during the press, and 0
  // once it is released.
  EXPECT_EQ(events[0].at("buttons"), 8);
  EXPECT_EQ(events[1].at("type"), "mouseup");
  EXPECT_EQ(events[1].at("button"), 3);
  EXPECT_EQ(events[1].at("buttons"), 0);

  // start_shell took the report of the first load, so another 'first' can only come from returning
  // to that page. Its absence is the expected result in the prevented case, which therefore waits
  // the full three seconds.
  const bool went_back = server_.wait_for_report("first", 3s).ok();
  EXPECT_EQ(went_back, c.goes_back);

  shell->signal(SIGTERM);
  EXPECT_TRUE(shell->wait_exit(kExitTimeout).ok());
}

INSTANTIATE_TEST_SUITE_P(, BackButtonTest,
                         ::testing::Values(BackButtonCase{"Released", "", true},
                                           BackButtonCase{"PagePreventsTheRelease", "?prevent",
                                                          false}));

// The page cancels Control+W; Control+Q, which it leaves alone, still quits.
constexpr const char* kKeysPage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script>
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey && e.key === 'w') {
      e.preventDefault();
      report('kept', e.key);
    }
  });
  document.addEventListener('mousedown', () => report('clicked', true));
  report('ready', true);
</script>)";

TEST_F(ShellFixture, KeysReachThePageBeforeTheMenu) {
  start_server({{"/app/", kKeysPage}});
  auto shell = start_shell({}, "ready");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(display_->focus(window_).ok());
  auto geometry = display_->geometry(window_);
  ASSERT_TRUE(geometry.ok());
  // A click gives the page the keyboard focus; keys wait until the page has seen it.
  ASSERT_TRUE(display_->click(geometry->x + 400, geometry->y + 300, 1).ok());
  ASSERT_TRUE(wait_report(*shell, "clicked"));

  ASSERT_TRUE(display_->press_keys("Control+w").ok());
  ASSERT_TRUE(wait_report(*shell, "kept"));
  // 'kept' proves only that the page saw the key. The menu could still act afterwards, so the
  // shell is watched for another second.
  EXPECT_FALSE(poll_until([&] { return !shell->running(); }, 1s)) << "Control+W closed the window";

  ASSERT_TRUE(display_->press_keys("Control+q").ok());
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  // Quitting by key must be a normal exit with status 0, whereas the tests that end with SIGTERM
  // check only that the process ends in time.
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace quillo::e2e

namespace quillo::e2e {
namespace {

// Sends one report per load, so a second 'load' means that the address was opened again.
constexpr const char* kLoadPage = R"(<!doctype html>
<script src="/e2e/report.js"></script><script>report('load', location.href);</script>)";

// A second start while the shell runs hands over to the running one and opens nothing.
TEST_F(ShellFixture, SecondStartOpensNoSecondWindow) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "needs a D-Bus session bus, through which the second start finds the first";
  }
  start_server({{"/app/", kLoadPage}});
  auto first = start_shell({}, "load");
  ASSERT_TRUE(first);

  ShellOptions again;
  again.home = std::make_shared<UserHome>();
  auto second = ShellProcess::start(again);
  ASSERT_TRUE(second.ok()) << second.error().message;
  // Nothing signals the second process: it has to end by itself, with status 0, after handing
  // over.
  const auto status = (*second)->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);
  // The process has already ended, so a zero wait is enough to look for a window under its pid.
  // The window check is skipped when there is no display object.
  if (display_) {
    EXPECT_FALSE(display_->wait_for_window(WindowQuery::with_pid((*second)->pid()), 0ms).ok());
  }
  EXPECT_FALSE(server_.wait_for_report("load", 1s).ok()) << "the page was loaded a second time";
  EXPECT_TRUE(first->running());

  first->signal(SIGTERM);
  EXPECT_TRUE(first->wait_exit(kExitTimeout).ok());
}

}  // namespace
}  // namespace quillo::e2e
