// Typed text lands where it was typed: keys typed faster than the page takes them, and a click
// into another field right after them, on both rendering paths.

#include <signal.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

// Two fields of an editor that is slow to take each key (as a rich editor that re-renders on
// every key is on a slow machine), so that typed keys pile up in front of the page. Return in
// either field reports what each field holds.
constexpr const char* kTwoFieldPage = R"(<!doctype html>
<body style="margin:0">
<textarea id="body" style="position:absolute;left:20px;top:20px;width:600px;height:200px">
</textarea>
<input id="title" style="position:absolute;left:20px;top:300px;width:600px;height:40px">
<script src="/e2e/report.js"></script>
<script>
  const body = document.getElementById('body');
  const title = document.getElementById('title');
  body.value = '';
  document.addEventListener('keydown', (event) => {
    const until = performance.now() + 25;
    while (performance.now() < until) {}
    if (event.key === 'Enter') {
      event.preventDefault();
      report('fields', {body: body.value, title: title.value});
    }
  });
  body.addEventListener('focus', () => report('body-focused', true));
  let lastKey = 0;
  document.addEventListener('keyup', () => { lastKey = performance.now(); });
  for (const field of [body, title]) {
    field.addEventListener('mousedown',
        () => report(`${field.id}-pressed`, {after_last_key: performance.now() - lastKey}));
  }
  report('ready', true);
</script></body>)";

// The keys of `text`: letters as themselves, spaces as "space".
std::vector<std::string> keys_of(std::string_view text) {
  std::vector<std::string> keys;
  for (char c : text) keys.push_back(c == ' ' ? "space" : std::string(1, c));
  return keys;
}

struct PathCase {
  const char* name;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  friend void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }
};

// What the shell's debug log says of each click it holds behind keys.
constexpr const char* kClickHeld = "input: a click waits for the keys typed before it";

class TypingTest : public ShellFixture, public ::testing::WithParamInterface<PathCase> {
 protected:
  // Serves `page`, starts the shell on the case's rendering path once the page reports "ready",
  // and clicks `y` pixels below the window's top, waiting for the page's report `clicked`. False
  // when the test is to stop.
  bool start(const char* page, int y, const char* clicked) {
    start_server({{"/app/", page}});
    if (HasFatalFailure() || IsSkipped() || skip_without_x11("typing and clicking")) return false;
    ShellOptions options;
    options.environment = GetParam().environment;
    options.environment.emplace_back("G_MESSAGES_DEBUG", "Quillo");
    shell_ = start_shell(std::move(options), "ready");
    EXPECT_TRUE(shell_);
    if (!shell_) return false;
    EXPECT_TRUE(display_->focus(window_).ok());
    auto geometry = display_->geometry(window_);
    EXPECT_TRUE(geometry.ok()) << geometry.error().message;
    if (!geometry.ok()) return false;
    geometry_ = *geometry;
    return click(y) && wait_report(*shell_, clicked);
  }

  // Clicks `x` pixels right of the window's left edge (the middle of the fields by default) and `y`
  // pixels below its top (the top of its menu bar; the page lies below it).
  bool click(int y, int x = 300) {
    const bool clicked = display_->click(geometry_.x + x, geometry_.y + y, 1).ok();
    EXPECT_TRUE(clicked);
    return clicked;
  }

  bool type(std::string_view text) {
    for (const std::string& key : keys_of(text)) {
      if (!display_->press_keys(key).ok()) {
        ADD_FAILURE() << "could not press " << key;
        return false;
      }
    }
    return true;
  }

  // Types `sentence` into the body field of a two-field page, clicks the title field at once and
  // types "title" there: each field must hold what was typed into it.
  void expect_keys_land_before_the_click(const char* page, const std::string& sentence) {
    if (!start(page, 150, "body-focused")) return;
    ASSERT_TRUE(type(sentence));
    ASSERT_TRUE(click(350));
    ASSERT_TRUE(type("title"));
    ASSERT_TRUE(display_->press_keys("Return").ok());
    ASSERT_TRUE(wait_report(*shell_, "fields", 60s));
    EXPECT_EQ(last_report_.at("body"), boost::json::value(sentence)) << last_report_;
    EXPECT_EQ(last_report_.at("title"), "title") << last_report_;
  }

  // Types `sentence` where the keyboard is, clicks the page's field below and types "zz" there: the
  // page's report must show the sentence in its field `where`, and "zz" in the title field.
  void expect_keys_land_where_typed(const std::string& sentence, const char* where) {
    ASSERT_TRUE(type(sentence));
    ASSERT_TRUE(click(350));
    ASSERT_TRUE(type("zz"));
    ASSERT_TRUE(display_->press_keys("Return").ok());
    ASSERT_TRUE(wait_report(*shell_, "fields", 60s));
    EXPECT_EQ(last_report_.at(where), boost::json::value(sentence)) << last_report_;
    EXPECT_EQ(last_report_.at("title"), "zz") << last_report_;
  }

  // Clicks the title field and expects the page to have the press at once, or at least not held
  // until keys that will never be told of count as stalled (a second). The shell's debug log tells
  // of each click it holds; one it did not hold may still come late, as the engine takes it: on
  // the GPU path on software GL, its GTK 3 port takes most of a second for a click right after a
  // menu shut.
  void expect_click_not_held() {
    const auto holds = [&] {
      const std::string log = shell_->stdout_text() + shell_->stderr_text();
      std::size_t count = 0;
      for (auto at = log.find(kClickHeld); at != std::string::npos;
           at = log.find(kClickHeld, at + 1)) {
        ++count;
      }
      return count;
    };
    const std::size_t before = holds();
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(click(350));
    auto pressed = server_.take_report("title-pressed", kReportTimeout);
    ASSERT_TRUE(pressed.ok()) << pressed.error().message;
    if (holds() != before) {
      EXPECT_LT(pressed->arrived - clicked, 750ms) << "the click waited";
    }
  }

  void TearDown() override {
    if (!shell_) return;
    shell_->signal(SIGTERM);
    EXPECT_TRUE(shell_->wait_exit(kExitTimeout).ok());
  }

  std::unique_ptr<ShellProcess> shell_;
  Rect geometry_;
};

TEST_P(TypingTest, ClickAfterTypedKeysWaitsForThem) {
  expect_keys_land_before_the_click(kTwoFieldPage, "the quick brown fox jumps over");
}

// Capitals typed with Shift, then a click into the other field. The page leaves each Shift press
// unhandled, so the engine hands it back for the window's shortcuts; counted as one more key on
// its way to the page, it kept every such click waiting until the keys were taken to have stalled.
TEST_P(TypingTest, ClickAfterUnhandledKeysWaitsNoLongerThanTheKeys) {
  if (!start(kTwoFieldPage, 150, "body-focused")) return;
  ASSERT_TRUE(wait_report(*shell_, "body-pressed"));
  for (const char* key : {"Shift+h", "i", "space", "Shift+b", "o", "b"}) {
    ASSERT_TRUE(display_->press_keys(key).ok());
  }
  // Each click reaches the page once it has taken the keys before it: within a frame or two of
  // the last one, not a stall timeout (a second) later. The Shift presses come back while the
  // first click waits, so a count they spoil shows at the second.
  ASSERT_TRUE(click(350));
  ASSERT_TRUE(wait_report(*shell_, "title-pressed"));
  EXPECT_LT(last_report_.at("after_last_key").to_number<double>(), 500.0) << last_report_;
  for (const char* key : {"Shift+o", "k"}) ASSERT_TRUE(display_->press_keys(key).ok());
  ASSERT_TRUE(click(150));
  ASSERT_TRUE(wait_report(*shell_, "body-pressed"));
  EXPECT_LT(last_report_.at("after_last_key").to_number<double>(), 500.0) << last_report_;
  ASSERT_TRUE(display_->press_keys("Return").ok());
  ASSERT_TRUE(wait_report(*shell_, "fields", 60s));
  EXPECT_EQ(last_report_.at("body"), "Hi Bob") << last_report_;
  EXPECT_EQ(last_report_.at("title"), "Ok") << last_report_;
}

// A page that empties its document with document.open() and builds the fields again with DOM
// calls, and takes each key slowly.
constexpr const char* kRebuiltPage = R"(<!doctype html>
<script src="/e2e/report.js"></script>
<script>
  addEventListener('load', () => setTimeout(() => {
    document.open();
    const html = document.appendChild(document.createElement('html'));
    const body = html.appendChild(document.createElement('body'));
    body.style.margin = '0';
    const make = (tag, top, height) => {
      const field = body.appendChild(document.createElement(tag));
      field.style.cssText =
          `position:absolute;left:20px;top:${top}px;width:600px;height:${height}px`;
      return field;
    };
    const text = make('textarea', 20, 200);
    const title = make('input', 300, 40);
    document.close();
    document.addEventListener('keydown', (event) => {
      const until = performance.now() + 60;
      while (performance.now() < until) {}
      if (event.key === 'Enter') {
        event.preventDefault();
        report('fields', {body: text.value, title: title.value});
      }
    });
    text.addEventListener('focus', () => report('body-focused', true));
    report('ready', true);
  }));
</script>)";

TEST_P(TypingTest, ClickWaitsForKeysInADocumentRebuiltByScript) {
  expect_keys_land_before_the_click(kRebuiltPage, "pack my box with five dozen liquor jugs");
}

// A field in a document whose policy forbids scripts: in a frame, neither the page's scripts nor
// the shell's run there.
Page sandboxed_document() {
  return {"<input style='width:250px;height:150px'>",
          "text/html",
          {{"Content-Security-Policy", "sandbox"}}};
}

// Fields in frames that may run no script: one whose sandbox attribute forbids scripts, one whose
// document comes with a policy that does. The shell's input script does not run there either, so no
// key typed into them is ever told of.
constexpr const char* kSandboxedFramePage = R"(<!doctype html>
<body style="margin:0">
<iframe sandbox style="position:absolute;left:20px;top:20px;width:300px;height:200px;border:0"
    srcdoc="<input style='width:280px;height:150px'>"></iframe>
<iframe src="/sandboxed.html"
    style="position:absolute;left:340px;top:20px;width:280px;height:200px;border:0"></iframe>
<input id="title" style="position:absolute;left:20px;top:300px;width:600px;height:40px">
<script src="/e2e/report.js"></script>
<script>
  const title = document.getElementById('title');
  addEventListener('blur', () => report('frame-focused', true));
  title.addEventListener('mousedown', () => report('title-pressed', true));
  // Once the frames have their documents: a click into an empty frame focuses nothing.
  addEventListener('load', () => report('ready', true));
</script></body>)";

TEST_P(TypingTest, ClickAfterKeysInAFrameWithoutScriptsDoesNotWait) {
  server_.add_page("/sandboxed.html", sandboxed_document());
  if (!start(kSandboxedFramePage, 120, "frame-focused")) return;
  for (const int x : {300, 450}) {
    SCOPED_TRACE(x == 300 ? "sandbox attribute" : "sandbox policy");
    if (x != 300) {
      ASSERT_TRUE(click(120, x));
      ASSERT_TRUE(wait_report(*shell_, "frame-focused"));
    }
    // Typed a moment after the click that focused the field, as a person does: the shell knows
    // by then that the frame does not tell of its keys.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(type("hello"));
    // Held, it arrived after 1017 ms with the attribute and 1016 ms with the policy.
    expect_click_not_held();
  }
}

// A frame that runs no script has the focus when the page goes on to another document of the
// app: the two-field page, whose slow body field takes the focus by itself.
constexpr const char* kLeavingFromAFramePage = R"(<!doctype html>
<body style="margin:0">
<iframe src="/sandboxed.html"
    style="position:absolute;left:20px;top:20px;width:600px;height:200px;border:0"></iframe>
<script src="/e2e/report.js"></script>
<script>
  addEventListener('blur', () => {
    report('frame-focused', true);
    setTimeout(() => { location.href = '/two.html'; }, 1000);
  });
  addEventListener('load', () => report('ready', true));
</script></body>)";

// The shell stopped waiting for keys while they went into the frame; in the new document they are
// waited for again.
TEST_P(TypingTest, KeysAfterLeavingAFrameWithoutScriptsAreWaitedForAgain) {
  server_.add_page("/sandboxed.html", sandboxed_document());
  server_.add_page("/two.html", {replaced(kTwoFieldPage, "<textarea id=\"body\"",
                                          "<textarea id=\"body\" autofocus")});
  if (!start(kLeavingFromAFramePage, 120, "frame-focused")) return;
  ASSERT_TRUE(wait_report(*shell_, "body-focused", 10s));
  const std::string sentence = "the five boxing wizards jump quickly";
  ASSERT_TRUE(type(sentence));
  ASSERT_TRUE(click(350));
  ASSERT_TRUE(type("title"));
  ASSERT_TRUE(display_->press_keys("Return").ok());
  ASSERT_TRUE(wait_report(*shell_, "fields", 60s));
  EXPECT_EQ(last_report_.at("body"), boost::json::value(sentence)) << last_report_;
  EXPECT_EQ(last_report_.at("title"), "title") << last_report_;
}

// Keys that do not reach the page as one press and one release each: a key held until it
// repeats, a dead key that makes one letter of two (the input method takes the first), and Alt
// with a menu's letter, whose menu takes the releases. None of them may leave the click after
// them waiting.
TEST_P(TypingTest, ClickAfterKeysTurnedIntoOthersDoesNotWait) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "the menu is seen on the accessibility bus, which needs a session bus";
  }
  if (!start(kTwoFieldPage, 150, "body-focused")) return;
  ASSERT_TRUE(wait_report(*shell_, "body-pressed"));
  const auto edit_menu_open = [&] { return menu_open(shell_->pid(), "Edit"); };
  X11Display& d = *display_;
  const struct {
    const char* name;
    std::function<bool()> keys;
  } cases[] = {
      {"menu mnemonic",
       [&] {
         // The menu opens once the page has let the key pass, and shuts again before the click,
         // which would otherwise only shut it.
         return d.press_keys("Alt+e").ok() && poll_until(edit_menu_open, 10s) &&
                d.press_keys("Escape").ok() && poll_until([&] { return !edit_menu_open(); }, 10s);
       }},
      {"held until it repeats", [&] { return d.hold_key("a", 900ms).ok(); }},
      {"dead key", [&] { return d.press_keys("dead_acute").ok() && d.press_keys("e").ok(); }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ASSERT_TRUE(each.keys());
    expect_click_not_held();
    ASSERT_TRUE(click(150));
    ASSERT_TRUE(wait_report(*shell_, "body-pressed"));
  }
  ASSERT_TRUE(display_->press_keys("Return").ok());
  ASSERT_TRUE(wait_report(*shell_, "fields", 60s));
  const std::string body(last_report_.at("body").as_string());
  EXPECT_TRUE(body.starts_with("aaa")) << "no repeats: " << body;
  EXPECT_TRUE(body.ends_with("\u00e9")) << body;
}

// A slow field on the app's site that goes to a page on another site at its first key: another
// web process takes the page over, and keys on their way to the old one are never told of.
constexpr const char* kLeavingPage = R"(<!doctype html>
<body style="margin:0">
<textarea id="body" style="position:absolute;left:20px;top:20px;width:600px;height:200px">
</textarea>
<script src="/e2e/report.js"></script>
<script>
  const body = document.getElementById('body');
  body.addEventListener('focus', () => report('body-focused', true));
  let leaving = false;
  body.addEventListener('keydown', () => {
    if (!leaving) location.href = '__NEXT__';
    leaving = true;
    const until = performance.now() + 25;
    while (performance.now() < until) {}
  });
  report('ready', true);
</script></body>)";

constexpr const char* kOtherSitePage = R"(<!doctype html>
<body style="margin:0">
<textarea autofocus style="position:absolute;left:20px;top:20px;width:600px;height:200px">
</textarea>
<input id="title" style="position:absolute;left:20px;top:300px;width:600px;height:40px">
<script src="/e2e/report.js"></script>
<script>
  document.getElementById('title').addEventListener('mousedown',
      () => report('title-pressed', true));
  addEventListener('load', () => report('other-site', true));
</script></body>)";

// Held until the keys counted as stalled, the click arrived after 1121-1188 ms.
TEST_P(TypingTest, ClickAfterKeysLostWithTheOldProcessDoesNotWait) {
  const auto address = compiled_app_address();
  ASSERT_TRUE(address.ok());
  const std::string next = "http://localhost:" + std::to_string(address->port) + "/next.html";
  server_.add_page("/next.html", {kOtherSitePage});
  if (!start(replaced(kLeavingPage, "__NEXT__", next).c_str(), 150, "body-focused")) return;
  ASSERT_TRUE(type("the quick brown fox jumps over the lazy dog"));
  ASSERT_TRUE(wait_report(*shell_, "other-site"));
  // Keys the new page is handed: the page answers, and a count spoiled by the lost keys still
  // waits for them.
  ASSERT_TRUE(type("ok"));
  expect_click_not_held();
}

// A field in a frame that is slow to take each key, and a field of the page beside it.
constexpr const char* kFramePage = R"(<!doctype html>
<body style="margin:0">
<iframe id="frame" style="position:absolute;left:20px;top:20px;width:600px;height:200px;border:0"
    srcdoc="<textarea style='width:500px;height:150px'></textarea><script>
      document.addEventListener('keydown', () => {
        const until = performance.now() + 25;
        while (performance.now() < until) {}
      });
      document.addEventListener('mouseup', () => parent.report('frame-clicked', true));
    </script>"></iframe>
<input id="title" style="position:absolute;left:20px;top:300px;width:600px;height:40px">
<script src="/e2e/report.js"></script>
<script>
  const title = document.getElementById('title');
  title.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    const frame = document.getElementById('frame').contentDocument.querySelector('textarea');
    report('fields', {frame: frame.value, title: title.value});
  });
  addEventListener('load', () => report('ready', true));
</script></body>)";

// Keys typed into the frame are still on their way when a click moves the focus to the page's
// field, and typing goes on there a moment later: each key lands where it was typed.
TEST_P(TypingTest, KeysAfterAClickOutOfAFrameLandWhereTheyWereTyped) {
  // The whole click, release included, has reached the frame before the typing starts.
  if (!start(kFramePage, 120, "frame-clicked")) return;
  const std::string sentence = "sphinx of black quartz";
  ASSERT_TRUE(type(sentence));
  ASSERT_TRUE(click(350));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(type("zz"));
  ASSERT_TRUE(display_->press_keys("Return").ok());
  ASSERT_TRUE(wait_report(*shell_, "fields", 60s));
  EXPECT_EQ(last_report_.at("frame"), boost::json::value(sentence)) << last_report_;
  EXPECT_EQ(last_report_.at("title"), "zz") << last_report_;
}

// A shell busy with a flood of keys reads none of the page's messages meanwhile, which is no stall:
// a click after 3,000 keys typed at machine speed still lands after every one of them.
TEST_P(TypingTest, ClickAfterAFloodOfKeysWaitsForThemAll) {
  std::string sentence;
  while (sentence.size() < 3000) sentence += "the quick brown fox ";
  const std::string fast = replaced(kTwoFieldPage, "performance.now() + 25", "performance.now()");
  if (!start(fast.c_str(), 150, "body-focused")) return;
  ASSERT_TRUE(type(sentence));
  ASSERT_TRUE(click(350));
  ASSERT_TRUE(type("title"));
  ASSERT_TRUE(display_->press_keys("Return").ok());
  ASSERT_TRUE(wait_report(*shell_, "fields", 100s));
  const std::string body(last_report_.at("body").as_string());
  EXPECT_EQ(body.size(), sentence.size());
  EXPECT_EQ(body, sentence);
  EXPECT_EQ(last_report_.at("title"), "title") << last_report_;
}

// A frame whose field is slow to take each key, and its page's field beside it, for attacks on
// the frame's word that it has the focus. __FRAME_SCRIPT__ and __PAGE_SCRIPT__ add to them.
constexpr const char* kFrameFieldPage = R"(<!doctype html>
<body style="margin:0">
<iframe id="frame" style="position:absolute;left:20px;top:20px;width:600px;height:200px;border:0"
    srcdoc="<textarea style='width:500px;height:150px'></textarea><script>
      document.addEventListener('keydown', () => {
        const until = performance.now() + 50;
        while (performance.now() < until) {}
      });
      document.addEventListener('mouseup', () => parent.report('frame-clicked', true));
      __FRAME_SCRIPT__
    </script>"></iframe>
<input id="title" style="position:absolute;left:20px;top:300px;width:600px;height:40px">
<script src="/e2e/report.js"></script>
<script>
  const title = document.getElementById('title');
  const frame = document.getElementById('frame');
  title.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    report('fields', {frame: frame.contentDocument.querySelector('textarea').value,
                      title: title.value});
  });
  addEventListener('load', () => {
    __PAGE_SCRIPT__
    report('ready', true);
  });
</script></body>)";

// The page cancels the timers of the frame it focuses: timer ids are shared with the shell's own
// script world, and a cancelled word that the frame took the focus made it look like a frame that
// runs no script, whose keys are not waited for.
TEST_P(TypingTest, PageCannotCancelTheShellsTimers) {
  std::string page = replaced(kFrameFieldPage, "__FRAME_SCRIPT__", "");
  page = replaced(page, "__PAGE_SCRIPT__", R"(
    frame.contentWindow.addEventListener('focus', () => {
      for (let id = 0; id < 10000; ++id) frame.contentWindow.clearTimeout(id);
    });)");
  if (!start(page.c_str(), 120, "frame-clicked")) return;
  std::this_thread::sleep_for(700ms);
  expect_keys_land_where_typed("jackdaws love my big sphinx", "frame");
}

// Another program takes the focus for 800 ms while keys are on their way to a slow field in a
// frame, whose page saves on blur (700 ms of work in a task of its own), and the pointer moves over
// the window; the user clicks the page's field once the focus is back. Neither the frames losing
// the focus with their window nor the busy page is a sign of a frame that runs no script.
TEST_P(TypingTest, KeysLandWhereTypedThroughAFocusLossAndASaveOnBlur) {
  std::string page = replaced(kFrameFieldPage, "__FRAME_SCRIPT__", R"(
      addEventListener('blur', () => setTimeout(() => {
        const until = performance.now() + 700;
        while (performance.now() < until) {}
      }));)");
  page = replaced(page, "__PAGE_SCRIPT__", "");
  if (!start(page.c_str(), 120, "frame-clicked")) return;
  const std::string sentence = "how vexingly quick daft zebras jump now";
  ASSERT_TRUE(type(sentence));
  ASSERT_TRUE(display_->unfocus().ok());
  for (int x = 100; x < 500; x += 50) {
    ASSERT_TRUE(display_->move_pointer(geometry_.x + x, geometry_.y + 350).ok());
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(display_->focus(window_).ok());
  ASSERT_TRUE(click(350));
  ASSERT_TRUE(type("zz"));
  ASSERT_TRUE(display_->press_keys("Return").ok());
  ASSERT_TRUE(wait_report(*shell_, "fields", 60s));
  EXPECT_EQ(last_report_.at("frame"), boost::json::value(sentence)) << last_report_;
  EXPECT_EQ(last_report_.at("title"), "zz") << last_report_;
}

// A frame that ran no script goes on to a document that runs script while it keeps the focus: the
// shell stopped waiting for keys while they went where nothing told of them, and waits for them
// again once the frame's new document has the keys.
constexpr const char* kFrameGainingScriptsPage = R"(<!doctype html>
<body style="margin:0">
<iframe id="frame" sandbox="allow-same-origin" src="/sandboxed.html"
    style="position:absolute;left:20px;top:20px;width:600px;height:200px;border:0"></iframe>
<input id="title" style="position:absolute;left:20px;top:300px;width:600px;height:40px">
<script src="/e2e/report.js"></script>
<script>
  const frame = document.getElementById('frame');
  const title = document.getElementById('title');
  title.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    report('fields', {frame: frame.contentDocument.querySelector('textarea').value,
                      title: title.value});
  });
  addEventListener('blur', () => {
    if (frame.src.endsWith('/scripted.html')) return;
    report('frame-focused', true);
    setTimeout(() => {
      frame.sandbox = 'allow-scripts allow-same-origin';
      frame.src = '/scripted.html';
    }, 1000);
  });
  addEventListener('load', () => report('ready', true));
</script></body>)";

constexpr const char* kSlowFrameDocument = R"(<!doctype html>
<textarea style="width:500px;height:150px"></textarea>
<script>
  const field = document.querySelector('textarea');
  field.focus();
  document.addEventListener('keydown', () => {
    const until = performance.now() + 25;
    while (performance.now() < until) {}
  });
  parent.report('scripted', document.hasFocus());
</script>)";

TEST_P(TypingTest, FrameThatGetsAScriptedDocumentIsWaitedForAgain) {
  server_.add_page("/sandboxed.html", {"<input style='width:580px;height:150px'>",
                                       "text/html",
                                       {{"Content-Security-Policy", "sandbox"}}});
  server_.add_page("/scripted.html", {kSlowFrameDocument});
  if (!start(kFrameGainingScriptsPage, 120, "frame-focused")) return;
  ASSERT_TRUE(wait_report(*shell_, "scripted", 10s));
  ASSERT_EQ(last_report_, true) << "the frame's new document does not have the focus";
  // Typed a moment after the new document came, as a person does: keys sent before its first word
  // reached the shell were never counted.
  std::this_thread::sleep_for(300ms);
  expect_keys_land_where_typed("waltz bad nymph for quick jigs vex", "frame");
}

// A frame whose page empties it with document.open() and builds its field again with DOM calls (no
// parser at all): the input script's listeners in the frame outlive the rebuild, as the engine
// keeps them for the main frame (ClickWaitsForKeysInADocumentRebuiltByScript).
constexpr const char* kRebuiltFramePage = R"(<!doctype html>
<body style="margin:0">
<iframe id="frame" style="position:absolute;left:20px;top:20px;width:600px;height:200px;border:0"
    srcdoc="<p>loading</p>"></iframe>
<input id="title" style="position:absolute;left:20px;top:300px;width:600px;height:40px">
<script src="/e2e/report.js"></script>
<script>
  const title = document.getElementById('title');
  const frame = document.getElementById('frame');
  let field = null;
  title.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    report('fields', {frame: field.value, title: title.value});
  });
  addEventListener('load', () => {
    const doc = frame.contentDocument;
    doc.open();
    const html = doc.appendChild(doc.createElement('html'));
    const body = html.appendChild(doc.createElement('body'));
    field = body.appendChild(doc.createElement('textarea'));
    field.style.cssText = 'width:500px;height:150px';
    doc.close();
    doc.addEventListener('keydown', () => {
      const until = performance.now() + 50;
      while (performance.now() < until) {}
    });
    doc.addEventListener('mouseup', () => report('frame-clicked', true));
    report('ready', true);
  });
</script></body>)";

TEST_P(TypingTest, KeysLandWhereTypedInAFrameRebuiltByScript) {
  if (!start(kRebuiltFramePage, 120, "frame-clicked")) return;
  expect_keys_land_where_typed("sphinx of black quartz judge my vow", "frame");
}

// The same document left open: the page never calls document.close(). The engine then erases the
// window's listeners, the input script's included, and does not run the script again; 17 of the 39
// keys reached the page before the click did.
TEST_P(TypingTest, ClickWaitsForKeysInADocumentLeftOpenByScript) {
  const std::string page = replaced(kRebuiltPage, "    document.close();\n", "");
  expect_keys_land_before_the_click(page.c_str(), "pack my box with five dozen liquor jugs");
}

INSTANTIATE_TEST_SUITE_P(, TypingTest,
                         ::testing::Values(PathCase{"LeanPath", {}},
                                           PathCase{"GpuPath", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}}),
                         [](const auto& path) { return std::string(path.param.name); });

}  // namespace
}  // namespace quillo::e2e
