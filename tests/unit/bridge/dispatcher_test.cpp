/*
 * Sends page calls through a Dispatcher and checks the one answer that comes back, or the silence
 * after a wrong key. call() builds a message with the right key, and the tests vary the command,
 * the origin, the headers or the key. The DispatcherTest cases run on the start-up permissions and
 * groups, while the DispatcherGrants cases bring their own permissions, groups or app handler.
 * Channel data has to be put into the pending store before a fetch, and a successful fetch uses it
 * up. WrongKeyLog is tested apart from the dispatcher with times passed in by hand, so nothing
 * sleeps.
 */
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/url/parse.hpp>

#include "bridge/channel.hpp"
#include "test_support.hpp"

namespace quillo {
namespace {

using namespace testing_support;

// Builds a call that passes the key check, with callback id 1, failure id 2 and an empty object as
// its body. The origin must parse as a URI, because the parse result is dereferenced without a
// check.
InvokeMessage call(std::string command, std::string_view origin = kLocalOrigin,
                   Headers headers = {}) {
  InvokeMessage message;
  message.command = std::move(command);
  message.callback = 1;
  message.error = 2;
  // parse_uri gives a view into the characters of origin; building a url from it makes a copy that
  // owns its text.
  message.caller_url = boost::urls::url(*boost::urls::parse_uri(origin));
  message.body = boost::json::value(boost::json::object());
  message.headers = std::move(headers);
  message.invoke_key = kKey;
  return message;
}

// A dispatcher set up as at start-up: this build's permissions and groups.
class DispatcherTest : public ::testing::Test, protected StartupDispatcher {
 protected:
  // The one answer to `message`, which must come at once.
  InvokeResponse answer(InvokeMessage message, const WebviewRef& webview = {"main", "main"}) {
    // The answers are collected in a local object, so a response counts only if it arrives before
    // dispatch() returns.
    Answers answers;
    dispatcher.dispatch(webview, std::move(message), answers.responder());
    EXPECT_EQ(answers.received.size(), 1u);
    // EXPECT_EQ lets the function go on, so an empty list must be handled here: front() on an
    // empty vector is undefined. ASSERT_EQ is no choice, as it returns void from a function that
    // has a result.
    return answers.received.empty() ? fail("(no answer)") : answers.received.front();
  }

  std::string failure(InvokeMessage message) {
    // A success turns into a text that equals none of the expected errors, so a call that wrongly
    // succeeds shows up as a plain mismatch.
    return failure_text(answer(std::move(message))).value_or("(success)");
  }
};

TEST_F(DispatcherTest, RefusesOrRejectsByCommandAndCaller) {
  struct Case {
    std::string command;
    std::string_view origin;
    std::string_view expected;
  };
  // An own command from a local origin gets as far as the lookup and is "not found"; from
  // elsewhere it is refused first. For the app's site the path does not matter but the port does,
  // so :8443 is remote. Plugin commands without a grant get the same refusal whether or not their
  // group exists. The exact channel fetch command is the exception: even a remote caller reaches
  // its handler, which then complains about the missing header. Another case or an extra "|x"
  // loses that exemption.
  const Case cases[] = {
      {"hello", kLocalOrigin, "Command hello not found"},
      {"hello", "https://quillo.example.com/elsewhere/page", "Command hello not found"},
      {"hello", "korvo://localhost", "Command hello not found"},
      {"hello", kRemoteOrigin, "Command hello not allowed by ACL"},
      {"hello", "https://quillo.example.com:8443", "Command hello not allowed by ACL"},
      {"plugin:window|title", kLocalOrigin, "Command plugin:window|title not allowed by ACL"},
      {"plugin:window|title", kRemoteOrigin, "Command plugin:window|title not allowed by ACL"},
      {"plugin:event|listen", kLocalOrigin, "Command plugin:event|listen not allowed by ACL"},
      {"plugin:xyz", kLocalOrigin, "Command plugin:xyz not allowed by ACL"},
      {"plugin:nosuchgroup|cmd", kLocalOrigin, "Command plugin:nosuchgroup|cmd not allowed by ACL"},
      {"plugin:__KORVO_CHANNEL__|other", kLocalOrigin,
       "Command plugin:__KORVO_CHANNEL__|other not allowed by ACL"},
      {"plugin:__KORVO_CHANNEL__|fetch|x", kLocalOrigin,
       "Command plugin:__KORVO_CHANNEL__|fetch|x not allowed by ACL"},
      {"plugin:__korvo_channel__|fetch", kLocalOrigin,
       "Command plugin:__korvo_channel__|fetch not allowed by ACL"},
      {"plugin:__KORVO_CHANNEL__|fetch", kLocalOrigin, "missing channel id header"},
      {"plugin:__KORVO_CHANNEL__|fetch", kRemoteOrigin, "missing channel id header"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(call(c.command, c.origin)), c.expected) << c.command << " from " << c.origin;
  }
}

TEST_F(DispatcherTest, FetchReadsTheChannelIdHeader) {
  struct Case {
    std::optional<std::string> id;  // Nothing: no header.
    std::string_view expected;
  };
  // The two errors tell apart an id that cannot be read and a readable id with nothing stored
  // under it. 4294967295 is the largest 32-bit value and counts as readable, while 4294967296 is
  // one too many. An empty header is treated like an absent one.
  const Case cases[] = {
      {std::nullopt, "missing channel id header"},
      {"", "missing channel id header"},
      {"-1", "missing channel id header"},
      {"abc", "missing channel id header"},
      {"4294967296", "missing channel id header"},
      {"1\x01", "missing channel id header"},
      {"0", "data not found"},
      {"+5", "data not found"},
      {"4294967295", "data not found"},
  };
  for (const auto& c : cases) {
    Headers headers;
    // The name is in lower case here and in mixed case in the next test, so the lookup has to
    // ignore case.
    if (c.id) headers.emplace_back("korvo-channel-id", *c.id);
    EXPECT_EQ(failure(call(std::string(kChannelFetchCommand), kLocalOrigin, headers)), c.expected)
        << c.id.value_or("(none)");
  }
}

TEST_F(DispatcherTest, FetchHandsOutStoredDataOnceAndOnlyToItsWebview) {
  // Data is filed under a webview label and an id: 5 and 6 belong to "main", 7 to "other".
  pending.put("main", 5, JsonResult{R"({"n":1})"});
  pending.put("main", 6, BytesResult{{0, 128, 255}});
  pending.put("other", 7, JsonResult{"true"});
  auto fetch = [&](std::string id, const WebviewRef& webview = {"main", "main"}) {
    return answer(call(std::string(kChannelFetchCommand), kLocalOrigin, {{"Korvo-Channel-Id", id}}),
                  webview);
  };

  // "+5" is read as 5 and takes the entry, so the second request for 5 finds nothing.
  auto json = fetch("+5");
  ASSERT_TRUE(std::holds_alternative<JsonResult>(json));
  EXPECT_EQ(std::get<JsonResult>(json).json, R"({"n":1})");
  EXPECT_EQ(failure_text(fetch("5")), "data not found");

  auto bytes = fetch("6");
  ASSERT_TRUE(std::holds_alternative<BytesResult>(bytes));
  EXPECT_EQ(std::get<BytesResult>(bytes).bytes, (Bytes{0, 128, 255}));

  // A failed request from the wrong webview must not use up the entry: "main" gets nothing for 7,
  // and "other" can still collect it afterwards. The second label of the WebviewRef decides, since
  // the first one is "main" both times.
  EXPECT_EQ(failure_text(fetch("7")), "data not found");
  EXPECT_TRUE(std::holds_alternative<JsonResult>(fetch("7", {"main", "other"})));
}

TEST_F(DispatcherTest, DropsACallWithAWrongKey) {
  // Near misses of the right key: empty, last letter in the other case, one character too many and
  // one too few. A comparison that ignored case or looked only at a prefix would let one of them
  // through.
  for (std::string key :
       {"", "0123456789abcdefghiJ", "0123456789abcdefghij0", "0123456789abcdefghi"}) {
    // With the right key this command would be answered with a refusal, so silence can only come
    // from the key check.
    InvokeMessage message = call("plugin:window|title");
    message.invoke_key = key;
    Answers answers;
    dispatcher.dispatch({"main", "main"}, std::move(message), answers.responder());
    EXPECT_TRUE(answers.received.empty()) << key;
    // find() with an empty string matches at position 0, so the empty key has to be left out of
    // this check.
    if (!key.empty()) {
      EXPECT_EQ(diagnostics.find(key), std::string::npos);
    }
  }
  // Three lines in a second at most; the fourth call waits to be counted in a summary.
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 3) << diagnostics;
  EXPECT_EQ(diagnostics.find(kKey), std::string::npos);
}

TEST(WrongKeyLog, WritesAFewLinesASecondAndSummarisesTheRest) {
  std::vector<std::string> lines;
  using namespace std::chrono_literals;
  // A fixed time, an hour past the clock's zero point, makes the result independent of how fast
  // the test runs.
  const auto start = WrongKeyLog::Clock::time_point() + 1h;
  {
    // The limit is 2 lines a second. The inner block ends the log's life before the last checks,
    // and lines is declared outside it because the log still writes to it while being destroyed.
    WrongKeyLog log([&](std::string line) { lines.push_back(std::move(line)); }, 2);
    // The calls run from start to start + 999 ms: the first 2 are written and the other 998 only
    // counted.
    for (int i = 0; i < 1000; ++i) log.report(start + i * 1ms);  // 1000 calls in one second.
    EXPECT_EQ(lines.size(), 2u);
    log.report(start + 1500ms);  // A new second: the summary, then a line of its own.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "quillo: dropped 998 more page calls that carried a wrong invoke key\n");
    EXPECT_EQ(lines[3], lines[0]);
    // These fall in the same second as the call at 1500 ms, which already used one of the two
    // lines. One more is written and the other 4 are left for the final summary.
    for (int i = 0; i < 5; ++i) log.report(start + 1600ms);
    EXPECT_EQ(lines.size(), 5u);
  }
  // What was still uncounted is summarised when the log goes.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5], "quillo: dropped 4 more page calls that carried a wrong invoke key\n");
}

// A group that records what reaches it and knows one command.
class RecordingGroup final : public CommandGroup {
 public:
  explicit RecordingGroup(std::vector<std::string>& seen) : seen_(seen) {}
  std::string_view name() const override { return "window"; }
  bool handle(std::string_view command, InvokeMessage& message, const WebviewRef& webview,
              Responder& respond) override {
    // Recording comes before the decision, so commands that the group declines are listed too. An
    // entry holds the short name, the full command and the window label.
    seen_.push_back(std::string(command) + " " + message.command + " " + webview.window_label);
    // Returning false without responding leaves the answer to the dispatcher, which reports the
    // command as not found.
    if (command != "title") return false;
    respond(JsonResult{R"("Quillo")"});
    return true;
  }

 private:
  // Held by reference, so the vector must outlive the group, and with it the dispatcher that owns
  // the group.
  std::vector<std::string>& seen_;
};

TEST(DispatcherGrants, RouteAGrantedCommandToItsGroupByShortName) {
  // The grant names the label "main", which is why the same command from "settings" is refused
  // below.
  GrantEntry main_window{std::nullopt, {"main"}, {}, std::nullopt};
  PermissionTable::Grants allowed{{"plugin:window|title", {main_window}},
                                  {"plugin:window|title|extra", {main_window}},
                                  {"plugin:window|center", {main_window}},
                                  {"plugin:menu|new", {main_window}}};
  PermissionTable permissions(allowed, {}, {}, {}, false);
  std::vector<std::string> seen;
  PendingChannelData pending;
  Dispatcher dispatcher(permissions, *boost::urls::parse_uri(kAppBase), kKey);
  dispatcher.add_group(std::make_unique<RecordingGroup>(seen));
  for (auto& group : make_builtin_groups(pending)) dispatcher.add_group(std::move(group));

  auto answer = [&](std::string command, WebviewRef webview = {"main", "main"}) {
    Answers answers;
    dispatcher.dispatch(webview, call(std::move(command)), answers.responder());
    EXPECT_EQ(answers.received.size(), 1u);
    return answers.received.empty() ? fail("(no answer)") : answers.received.front();
  };

  auto title = answer("plugin:window|title");
  ASSERT_TRUE(std::holds_alternative<JsonResult>(title));
  EXPECT_EQ(std::get<JsonResult>(title).json, R"("Quillo")");
  // The short name ends at the second bar: the group is handed "title", while the message keeps
  // the full command.
  EXPECT_TRUE(std::holds_alternative<JsonResult>(answer("plugin:window|title|extra")));
  EXPECT_EQ(failure_text(answer("plugin:window|center")), "Command plugin:window|center not found");
  // A grant alone does not make a command exist. The group saw "center" and declined it, whereas
  // "menu|new" never reached that group, yet both get the same kind of answer.
  EXPECT_EQ(failure_text(answer("plugin:menu|new")), "Command plugin:menu|new not found");
  EXPECT_EQ(failure_text(answer("plugin:window|title", {"settings", "settings"})),
            "Command plugin:window|title not allowed by ACL");
  // Five calls leave three entries: "menu|new" is not for this group, and the call from "settings"
  // is stopped by the permission check before any group sees it.
  EXPECT_EQ(seen, (std::vector<std::string>{"title plugin:window|title main",
                                            "title plugin:window|title|extra main",
                                            "center plugin:window|center main"}));
}

TEST(DispatcherGrants, ChecksOwnCommandsWhenTheAppDeclaresThem) {
  // The last argument says that the app declares its own commands. With true and no grants, even a
  // local "hello" is refused rather than looked up.
  PermissionTable permissions({}, {}, {}, {}, true);
  bool reached = false;
  Dispatcher dispatcher(
      permissions, *boost::urls::parse_uri(kAppBase), kKey,
      [&](InvokeMessage&, const WebviewRef&, Responder&) { return reached = true; });
  Answers answers;
  dispatcher.dispatch({"main", "main"}, call("hello"), answers.responder());
  ASSERT_EQ(answers.received.size(), 1u);
  EXPECT_EQ(failure_text(answers.received[0]), "Command hello not allowed by ACL");
  EXPECT_FALSE(reached);
}

TEST(DispatcherGrants, HandsLocalOwnCommandsToTheApp) {
  PermissionTable permissions = make_permission_table();
  Dispatcher dispatcher(permissions, *boost::urls::parse_uri(kAppBase), kKey,
                        [](InvokeMessage& message, const WebviewRef&, Responder& respond) {
                          if (message.command != "ping") return false;
                          respond(JsonResult{"null"});
                          return true;
                        });
  // Both calls share one collector, so the order of the answers is checked as well.
  Answers answers;
  dispatcher.dispatch({"main", "main"}, call("ping"), answers.responder());
  dispatcher.dispatch({"main", "main"}, call("pong"), answers.responder());
  ASSERT_EQ(answers.received.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<JsonResult>(answers.received[0]));
  EXPECT_EQ(failure_text(answers.received[1]), "Command pong not found");
}

}  // namespace
}  // namespace quillo
