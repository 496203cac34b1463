// Checks of the end-to-end fixture itself, against stand-in programs, so that a failing shell test
// points at the shell and not at its harness.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "support/http_client.hpp"
#include "support/loopback_server.hpp"
#include "support/shell_process.hpp"
#include "support/x11_display.hpp"

namespace quillo::e2e {
namespace {

using namespace std::chrono_literals;

// Both ports are picked once, at program start, and every server in these tests listens on kPort.
// A server that kept its port after its test would make the next start fail.
const std::uint16_t kPort = spare_port(80);
const std::uint16_t kSecondPort = spare_port(81);

// The response to one request; a transport failure fails the test.
HttpResponse exchange(const std::string& method, const std::string& url,
                      const std::string& body = {}, const Headers& headers = {}) {
  // An HTTP error status is still a response here: the tests below read 404 and 400 from the
  // returned value.
  auto response = http_request(method, url, body, headers);
  if (!response.ok()) {
    // A fatal ASSERT_ macro returns without a value, so it cannot stand in a function that returns
    // a response. The failure is recorded and the caller goes on with an empty response.
    ADD_FAILURE() << response.error().message;
    return {};
  }
  return *std::move(response);
}

// GoogleTest builds a new fixture for each test, so each one gets its own server, with no requests
// or reports left from the test before.
class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_page("/app/", {"<p>hello</p>"});
    server_.add_page("/data.json", {"{\"a\":1}", "application/json", {{"X-Extra", "yes"}}});
    const auto started = server_.start(kPort, kSecondPort);
    // A fatal failure in SetUp keeps the test body from running, so the tests can take a listening
    // server for granted.
    ASSERT_TRUE(started.ok()) << started.error().message;
  }

  LoopbackServer server_;
};

TEST_F(LoopbackServerTest, ServesRegisteredPagesOnBothPortsAndNothingElse) {
  struct Case {
    std::string url;
    unsigned status;
    std::string content_type;
    std::string body;
  };
  // The query plays no part in finding a page, so /app/?ignored=1 gets the page of /app/. The path
  // must match exactly: /app lacks the final slash, and /app/index.html is not tried as another
  // name for the folder.
  const Case cases[] = {
      {server_.url("/app/"), 200, "text/html; charset=utf-8", "<p>hello</p>"},
      {server_.second_url("/app/"), 200, "text/html; charset=utf-8", "<p>hello</p>"},
      {server_.url("/app/?ignored=1"), 200, "text/html; charset=utf-8", "<p>hello</p>"},
      {server_.url("/data.json"), 200, "application/json", "{\"a\":1}"},
      {server_.url("/app"), 404, "text/plain", "not found\n"},
      {server_.url("/app/index.html"), 404, "text/plain", "not found\n"},
  };
  for (const auto& each : cases) {
    const HttpResponse response = exchange("GET", each.url);
    EXPECT_EQ(response.status, each.status) << each.url;
    EXPECT_EQ(response.content_type, each.content_type) << each.url;
    EXPECT_EQ(response.body, each.body) << each.url;
  }
  // SetUp registers no such page: the server brings this script itself.
  const HttpResponse script = exchange("GET", server_.url("/e2e/report.js"));
  EXPECT_EQ(script.status, 200u);
  EXPECT_NE(script.body.find("window.report"), std::string::npos);
}

TEST_F(LoopbackServerTest, RecordsEveryRequestWithItsPortAndHeaders) {
  exchange("GET", server_.url("/data.json?x=1&y=%20"), {}, {{"X-Probe", "first"}});
  // Nothing is registered at /missing, yet the request must be recorded like an answered one,
  // which is why two entries are expected below.
  exchange("POST", server_.second_url("/missing"), "payload", {{"x-probe", "second"}});

  const auto requests = server_.requests();
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/data.json");
  // The query is kept as it was sent, without the question mark and with %20 still encoded.
  EXPECT_EQ(requests[0].query, "x=1&y=%20");
  EXPECT_EQ(requests[0].port, kPort);
  // Sent as X-Probe and looked up as x-probe; the second request does the reverse. Header names
  // compare without regard to case, and an absent header is nullopt rather than an empty string.
  EXPECT_EQ(requests[0].header("x-probe"), "first");
  EXPECT_EQ(requests[0].header("Absent"), std::nullopt);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/missing");
  EXPECT_EQ(requests[1].port, kSecondPort);
  EXPECT_EQ(requests[1].header("X-PROBE"), "second");
  EXPECT_EQ(requests[1].body, "payload");
}

TEST_F(LoopbackServerTest, ReportsArriveInOrderAndAreTakenOnce) {
  // The two reports share a name but come in on different ports, so they must end up in one queue
  // for that name, in order of arrival.
  EXPECT_EQ(exchange("POST", server_.url("/report?name=load"), "{\"n\":1}").status, 204u);
  EXPECT_EQ(exchange("POST", server_.second_url("/report?name=load"), "{\"n\":2}").status, 204u);

  auto first = server_.wait_for_report("load", 1s);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, "{\"n\":1}");
  auto second = server_.wait_for_report("load", 1s);
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*second, "{\"n\":2}");

  // Both reports have been taken by now, so this wait has to run out. A report handed out twice
  // would show up here.
  const auto none = server_.wait_for_report("load", 100ms);
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().message.find("no report \"load\" within 100 ms"), std::string::npos)
      << none.error().message;
  EXPECT_NE(none.error().message.find("POST /report on port"), std::string::npos)
      << none.error().message;
}

TEST_F(LoopbackServerTest, WaitsForAReportThatComesLater) {
  // The post comes about 200 ms after the thread starts, so the wait below normally begins with
  // nothing to take and has to be woken by the arrival.
  std::thread poster([this] {
    std::this_thread::sleep_for(200ms);
    exchange("POST", server_.url("/report?name=late"), "true");
  });
  const auto report = server_.wait_for_report("late", 5s);
  // Joined before any fatal assertion: ASSERT_TRUE returns from the test on failure, and
  // destroying a thread that is still joinable ends the whole program.
  poster.join();
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(*report, "true");
}

TEST_F(LoopbackServerTest, RefusesReportsWithoutAName) {
  // The name is missing altogether, present but empty, or replaced by another parameter.
  for (const char* path : {"/report", "/report?name=", "/report?other=x"}) {
    EXPECT_EQ(exchange("POST", server_.url(path), "{}").status, 400u) << path;
  }
  // Here the name is fine and the method is wrong: a report has to be a POST.
  EXPECT_EQ(exchange("GET", server_.url("/report?name=x")).status, 400u);
}

TEST_F(LoopbackServerTest, StartFailsClearlyWhenThePortIsTaken) {
  // The fixture's own server has held kPort since SetUp, so this second one must be refused.
  LoopbackServer other;
  const auto started = other.start(kPort);
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().message.find("cannot listen on 127.0.0.1:" + std::to_string(kPort)),
            std::string::npos)
      << started.error().message;
}

TEST(LoopbackServerLifetime, StopsAtOnceAndFreesThePort) {
  // Each round binds the same port again, which fails if the round before left it in use. The
  // second stop() checks that stopping a stopped server does no harm.
  for (int round = 0; round < 3; ++round) {
    LoopbackServer server;
    const auto started = server.start(kPort);
    ASSERT_TRUE(started.ok()) << started.error().message;
    server.stop();
    server.stop();
  }
}

ShellOptions shell_command(const std::string& script) {
  ShellOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

TEST(ShellProcessTest, ReturnsTheExitStatusAndCapturesOutput) {
  struct Case {
    std::string script;
    int status;
    std::string out;
    std::string err;
  };
  // A nonzero status is an ordinary result of wait_exit, not an error. In the last case read fails
  // at end of input, but the script's status is that of its last command, echo, hence 0.
  const Case cases[] = {
      {"exit 0", 0, "", ""},
      {"exit 3", 3, "", ""},
      {"echo out; echo oops >&2; exit 101", 101, "out\n", "oops\n"},
      {"read line; echo \"[$line]\"", 0, "[]\n", ""},  // standard input is empty
  };
  for (const auto& each : cases) {
    auto process = ShellProcess::start(shell_command(each.script));
    ASSERT_TRUE(process.ok()) << process.error().message;
    const auto status = (*process)->wait_exit(10s);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(*status, each.status) << each.script;
    EXPECT_EQ((*process)->stdout_text(), each.out) << each.script;
    EXPECT_EQ((*process)->stderr_text(), each.err) << each.script;
  }
}

TEST(ShellProcessTest, GivesEachRunPrivateUserFoldersUnlessShared) {
  // Prints one value a line. ${DISPLAY-unset} gives "unset" just when the variable does not exist;
  // an empty one would print an empty line, so the test tells a removed variable from a blank one.
  // The last line is the runtime folder's mode, expected to be 700.
  const std::string script =
      "printf '%s\\n' \"$HOME\" \"$XDG_DATA_HOME\" \"$XDG_CACHE_HOME\" \"$XDG_CONFIG_HOME\" "
      "\"$XDG_RUNTIME_DIR\" \"${DISPLAY-unset}\" \"${WAYLAND_DISPLAY-unset}\" \"${EXTRA-unset}\"; "
      "stat -c %a \"$XDG_RUNTIME_DIR\"";
  auto options = shell_command(script);
  options.display = false;
  options.environment = {{"EXTRA", "set"}};
  auto process = ShellProcess::start(options);
  ASSERT_TRUE(process.ok()) << process.error().message;
  ASSERT_EQ(*(*process)->wait_exit(10s), 0);
  const UserHome& home = (*process)->home();
  EXPECT_EQ((*process)->stdout_text(), home.home().string() + "\n" + home.data().string() + "\n" +
                                           home.cache().string() + "\n" + home.config().string() +
                                           "\n" + home.runtime().string() +
                                           "\nunset\nunset\nset\n700\n");

  // The first run's process object is destroyed before the second run starts, so test -d also
  // shows that a shared home outlives the process that used it. A missing folder would turn the
  // exit status into 1.
  auto shared = std::make_shared<const UserHome>();
  for (int run = 0; run < 2; ++run) {
    auto again = shell_command("echo \"$XDG_DATA_HOME\"; test -d \"$XDG_DATA_HOME\"");
    again.home = shared;
    auto next = ShellProcess::start(again);
    ASSERT_TRUE(next.ok()) << next.error().message;
    ASSERT_EQ(*(*next)->wait_exit(10s), 0);
    EXPECT_EQ((*next)->stdout_text(), shared->data().string() + "\n");
  }
}

TEST(ShellProcessTest, ReportsSignalsTimeoutsAndSpawnFailures) {
  // exec replaces sh with sleep, so the signal hits the sleeping program itself and not a shell
  // waiting for it.
  auto signalled = ShellProcess::start(shell_command("exec sleep 30"));
  ASSERT_TRUE(signalled.ok());
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE((*signalled)->running());
  (*signalled)->signal(SIGTERM);
  // Death by a signal is an error value, which keeps it apart from every exit status.
  const auto by_signal = (*signalled)->wait_exit(10s);
  ASSERT_FALSE(by_signal.ok());
  EXPECT_NE(by_signal.error().message.find("ended by signal 15"), std::string::npos)
      << by_signal.error().message;

  // The line on standard error is there to be found again in the timeout message, which must carry
  // the program's output.
  auto stuck = ShellProcess::start(shell_command("echo started >&2; exec sleep 30"));
  ASSERT_TRUE(stuck.ok());
  const auto start = std::chrono::steady_clock::now();
  const auto timed_out = (*stuck)->wait_exit(300ms);
  // Far below the 30 s of the sleep: the wait must give up by itself, not last until the program
  // ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_NE(timed_out.error().message.find("did not exit within 300 ms"), std::string::npos)
      << timed_out.error().message;
  EXPECT_NE(timed_out.error().message.find("started"), std::string::npos);
  // A wait that times out also ends the process.
  EXPECT_FALSE((*stuck)->running());

  ShellOptions missing;
  missing.program = "/nonexistent/quillo-desktop";
  // A program that cannot be run fails in start() itself, not later as an exit status.
  const auto failed = ShellProcess::start(missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("/nonexistent/quillo-desktop"), std::string::npos);
}

// True when the process `pid` is gone or only waits to be reaped by someone else.
bool gone(pid_t pid) {
  // The line reads like "123 (sleep) Z 1 ...". The name in parentheses may itself hold spaces or a
  // ')', so the search runs from the right: here ')' is at index 10 and the state letter at 12.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No entry in /proc means the process has been reaped. A zombie keeps its entry, with state Z,
  // until its parent collects it.
  if (!std::getline(stat, line)) return true;
  const auto end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'Z';
}

TEST(ShellProcessTest, LeavesNoHelperProcessBehind) {
  pid_t helper = 0;
  {
    // sh prints the process id of its background sleep, then stays in wait, so both are alive when
    // the process object goes out of scope.
    auto process = ShellProcess::start(shell_command("sleep 30 & echo $!; wait"));
    ASSERT_TRUE(process.ok());
    // Output arrives some time after the start, and std::stoi throws on an empty string.
    ASSERT_TRUE(poll_until([&] { return !(*process)->stdout_text().empty(); }, 5s));
    helper = std::stoi((*process)->stdout_text());
    EXPECT_FALSE(gone(helper));
  }
  // The helper is a grandchild of this test, so ending sh alone would leave it running. Its 30 s
  // sleep cannot finish within the 5 s allowed here.
  EXPECT_TRUE(poll_until([&] { return gone(helper); }, 5s)) << "helper " << helper;
}

class X11DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so the tests may use display_ without checking
    // that it holds a value.
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display: run through scripts/test.sh";
    if (access("/usr/bin/xmessage", X_OK) != 0) GTEST_SKIP() << "xmessage (x11-utils) is missing";
    auto display = X11Display::open();
    ASSERT_TRUE(display.ok()) << display.error().message;
    display_.emplace(std::move(*display));
  }

  // Returns null after recording a failure when the program does not start, so callers must check
  // the pointer before using it.
  std::unique_ptr<ShellProcess> start_xmessage(std::vector<std::string> arguments) {
    ShellOptions options;
    options.program = "/usr/bin/xmessage";
    options.arguments = std::move(arguments);
    auto process = ShellProcess::start(options);
    EXPECT_TRUE(process.ok()) << process.error().message;
    return process.ok() ? std::move(*process) : nullptr;
  }

  std::optional<X11Display> display_;
};

TEST_F(X11DisplayTest, FindsAndReadsAWindow) {
  auto xmessage = start_xmessage({"-title", "quillo-e2e-probe", "-geometry", "300x200+40+50",
                                  "-xrm", "*minWidth: 120", "-xrm", "*minHeight: 90", "probe"});
  ASSERT_TRUE(xmessage);
  auto window = display_->wait_for_window(WindowQuery::with_title("quillo-e2e-probe"), 10s);
  ASSERT_TRUE(window.ok()) << window.error().message;

  EXPECT_EQ(*display_->title(*window), "quillo-e2e-probe");
  const auto geometry = display_->geometry(*window);
  ASSERT_TRUE(geometry.ok()) << geometry.error().message;
  EXPECT_EQ(geometry->x, 40);
  EXPECT_EQ(geometry->y, 50);
  EXPECT_GE(geometry->width, 120);
  EXPECT_GE(geometry->height, 90);
  EXPECT_EQ(*display_->min_size(*window), (Size{120, 90}));
  EXPECT_EQ(*display_->wm_class(*window), "xmessage.Xmessage");
  EXPECT_GT(display_->screen_size().width, 0);

  // xmessage sets no _NET_WM_PID, so a query by its process id finds nothing.
  const auto by_pid = display_->wait_for_window(WindowQuery::with_pid(xmessage->pid()), 200ms);
  ASSERT_FALSE(by_pid.ok());
  EXPECT_NE(by_pid.error().message.find("no viewable window with _NET_WM_PID"), std::string::npos);
  // A window that no longer exists is an error value, not the end of the test process.
  EXPECT_FALSE(display_->geometry(0x7fffffff).ok());
}

TEST_F(X11DisplayTest, DrivesAWindowWithMessagesKeysAndPointer) {
  auto closed = start_xmessage({"-title", "quillo-e2e-close", "close me"});
  ASSERT_TRUE(closed);
  auto window = display_->wait_for_window(WindowQuery::with_title("quillo-e2e-close"), 10s);
  ASSERT_TRUE(window.ok()) << window.error().message;
  ASSERT_TRUE(display_->request_close(*window).ok());
  // Any exit status will do here: ok() already rules out a timeout and death by a signal.
  const auto close_status = closed->wait_exit(10s);
  EXPECT_TRUE(close_status.ok()) << close_status.error().message;

  // Return presses the default button, whose exit status is set to 7, so a 7 below shows that the
  // key reached this window.
  auto keyed = start_xmessage(
      {"-title", "quillo-e2e-keys", "-buttons", "yes:7", "-default", "yes", "press Return"});
  ASSERT_TRUE(keyed);
  window = display_->wait_for_window(WindowQuery::with_title("quillo-e2e-keys"), 10s);
  ASSERT_TRUE(window.ok()) << window.error().message;
  ASSERT_TRUE(display_->focus(*window).ok());
  const auto geometry = display_->geometry(*window);
  ASSERT_TRUE(geometry.ok());
  // The pointer stays inside the window: without a window manager focus may follow it.
  ASSERT_TRUE(display_->click(geometry->x + 1, geometry->y + 1, 2).ok());
  EXPECT_EQ(*display_->pointer(), (Point{geometry->x + 1, geometry->y + 1}));
  ASSERT_TRUE(display_->press_keys("Return").ok());
  const auto key_status = keyed->wait_exit(10s);
  ASSERT_TRUE(key_status.ok()) << key_status.error().message;
  EXPECT_EQ(*key_status, 7);

  // One unknown name makes the whole combination fail, although Control is valid, and the message
  // must name the culprit.
  const auto unknown = display_->press_keys("Control+NoSuchKey");
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().message.find("NoSuchKey"), std::string::npos);
}

}  // namespace
}  // namespace quillo::e2e
