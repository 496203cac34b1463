/*
 * Follows a posted page message from its JSON text to the script that answers it.
 * parse_posted_message() yields a typed message or an error, and handle_posted_message() passes a
 * readable message to the dispatcher and hands the resulting script to a callback. A success goes
 * to the message's callback id and a failure to its error id. For text that cannot be read, the
 * script uses the reject id given by the caller, or the console if there is none. The parser and
 * the script builders are tested alone first, then the whole path.
 */
#include "bridge/message_handler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>

#include "bridge/channel.hpp"
#include "bridge/json_text.hpp"
#include "test_support.hpp"

namespace quillo {
namespace {

using namespace testing_support;

// Holds each member the parser reads, plus "other" and "extra", which it has to ignore. The
// refusal tests change one member of this text at a time, so it must stay valid or their errors
// would come from the wrong place.
constexpr std::string_view kGood =
    R"({"cmd":"plugin:window|title","callback":1,"error":4294967295,)"
    R"("options":{"headers":{"Korvo-Channel-Id":"5","X-A":"b c"},"customProtocolIpcBlocked":true,"other":1},)"
    R"("payload":{"x":[1]},"__KORVO_INVOKE_KEY__":"0123456789abcdefghij","extra":null})";

TEST(PostedMessage, ReadsEveryMember) {
  auto message = parse_posted_message(kGood);
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->command, "plugin:window|title");
  EXPECT_EQ(message->callback, 1u);
  EXPECT_EQ(message->error, 4294967295u);
  EXPECT_EQ(boost::json::serialize(message->payload), R"({"x":[1]})");
  EXPECT_EQ(message->headers, (Headers{{"Korvo-Channel-Id", "5"}, {"X-A", "b c"}}));
  EXPECT_TRUE(message->custom_protocol_ipc_blocked);
  EXPECT_EQ(message->invoke_key, kKey);
}

TEST(PostedMessage, OptionsMayBeMissingOrNull) {
  // Each variant brings its own trailing comma, so the text stays valid JSON even when the member
  // is left out altogether. The payload is null but present, which is allowed; a missing payload
  // is refused.
  for (std::string_view options : {"", R"("options":null,)", R"("options":{},)"}) {
    std::string text = R"({"cmd":"c","callback":0,"error":0,)" + std::string(options) +
                       R"("payload":null,"__KORVO_INVOKE_KEY__":"k"})";
    auto message = parse_posted_message(text);
    ASSERT_TRUE(message) << text << ": " << message.error().message;
    EXPECT_TRUE(message->headers.empty());
    EXPECT_FALSE(message->custom_protocol_ipc_blocked);
    EXPECT_TRUE(message->payload.is_null());
  }
}

// Changes one member of the good message: a JSON value, or nothing to remove it.
std::string with_member(std::string_view name, std::optional<std::string_view> value) {
  boost::json::object object = boost::json::parse(kGood).as_object();
  if (value) {
    // The value is itself parsed as JSON, so a string needs its own quotes: "5" sets a number,
    // "\"1\"" a string.
    object[name] = boost::json::parse(*value);
  } else {
    object.erase(name);
  }
  return boost::json::serialize(object);
}

TEST(PostedMessage, RefusesMissingAndMistypedMembers) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> value;
    std::string_view error;
  };
  // A number of the right kind but outside 32 bits is an "invalid value"; any other mismatch is an
  // "invalid type". Inside options the error names the inner field. Options may be null, but
  // headers may not. Header names and values are checked here too, so a line break cannot get into
  // a header. The length 23 in the zero byte case counts that byte, at which a plain literal would
  // end.
  const Case cases[] = {
      {"cmd", std::nullopt, "missing field `cmd`"},
      {"callback", std::nullopt, "missing field `callback`"},
      {"error", std::nullopt, "missing field `error`"},
      {"payload", std::nullopt, "missing field `payload`"},
      {"__KORVO_INVOKE_KEY__", std::nullopt, "missing field `__KORVO_INVOKE_KEY__`"},
      {"cmd", "5", "invalid type: integer `5`, expected a string for field `cmd`"},
      {"cmd", "null", "invalid type: null, expected a string for field `cmd`"},
      {"callback", "\"1\"", "invalid type: string, expected u32 for field `callback`"},
      {"callback", "1.5", "invalid type: floating point `1.5`, expected u32 for field `callback`"},
      {"callback", "-1", "invalid value: integer `-1`, expected u32 for field `callback`"},
      {"error", "4294967296",
       "invalid value: integer `4294967296`, expected u32 for field `error`"},
      {"error", "18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected u32 for field `error`"},
      {"error", "true", "invalid type: boolean `true`, expected u32 for field `error`"},
      {"options", "[]", "invalid type: array, expected an object for field `options`"},
      {"options", R"({"headers":[]})",
       "invalid type: array, expected an object for field `headers`"},
      {"options", R"({"headers":null})",
       "invalid type: null, expected an object for field `headers`"},
      {"options", R"({"headers":{"a":1}})",
       "invalid type: integer `1`, expected a string for field `headers`"},
      {"options", R"({"customProtocolIpcBlocked":1})",
       "invalid type: integer `1`, expected a boolean for field `customProtocolIpcBlocked`"},
      {"options", R"({"headers":{"a b":"c"}})", "invalid header `a b` `c`"},
      {"options", R"({"headers":{"":"c"}})", "invalid header `` `c`"},
      {"options", R"({"headers":{"a":"b\r\nX-Injected: 1"}})",
       "invalid header `a` `b\r\nX-Injected: 1`"},
      {"options", R"({"headers":{"a":"b\u0000"}})",
       std::string_view("invalid header `a` `b\0`", 23)},
      {"__KORVO_INVOKE_KEY__", "{}",
       "invalid type: object, expected a string for field `__KORVO_INVOKE_KEY__`"},
  };
  for (const auto& c : cases) {
    auto message = parse_posted_message(with_member(c.name, c.value));
    ASSERT_FALSE(message) << c.name << " = " << c.value.value_or("(missing)");
    EXPECT_EQ(message.error().message, c.error);
  }
}

TEST(PostedMessage, RefusesTextThatIsNotAnObject) {
  EXPECT_EQ(parse_posted_message("[]").error().message, "invalid type: array, expected an object");
  EXPECT_EQ(parse_posted_message("").error().message, "incomplete JSON at line 1 column 1");
  // Columns count from 1: the brace takes 1, "cmd" with its quotes 2 to 6, the colon 7, and the
  // unexpected closing brace is 8.
  EXPECT_EQ(parse_posted_message("{\"cmd\":}").error().message, "syntax error at line 1 column 8");
}

// Script engines escape half a surrogate pair; such a string arrives with U+FFFD in its place,
// whatever surrounds it, and every other escape stays as it was.
TEST(PostedMessage, ReadsLoneSurrogatesAsReplacementCharacters) {
  struct Case {
    std::string_view json;
    std::string_view read;  // As UTF-8.
  };
  const Case cases[] = {
      {R"("\ud800")", "\xef\xbf\xbd"},
      {R"("\udc00")", "\xef\xbf\xbd"},
      {R"("a\uDBFFb")",
       "a\xef\xbf\xbd"
       "b"},
      {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\udc00\ud800")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud800\n")", "\xef\xbf\xbd\n"},
      {R"("\\ud800")", "\\ud800"},
      {R"("\\\ud800")", "\\\xef\xbf\xbd"},
      {R"("\ud800\u0041")",
       "\xef\xbf\xbd"
       "A"},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.json);
    ASSERT_TRUE(value) << c.json << ": " << value.error().message;
    EXPECT_EQ(value->as_string(), c.read) << c.json;
  }
  // With nothing to replace the function gives no new text. The sample has a proper pair, and a
  // "u" after an escaped backslash that must not be taken for an escape.
  EXPECT_FALSE(without_lone_surrogates(R"({"a":"\ud83d\ude00\\u\"x"})"));
  // Escapes cut short are the reader's to refuse.
  for (std::string_view cut : {R"("\ud8")", R"("\ud800\u")", R"("\ud800\udc")", "\"\\"}) {
    EXPECT_FALSE(parse_json(cut)) << cut;
  }

  // The same replacement applies to a whole message, so half a pair in the command or the payload
  // does not make the call unreadable.
  auto message = parse_posted_message(
      R"({"cmd":"\ud800","callback":1,"error":2,"payload":"\udc00","__KORVO_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->command, "\xef\xbf\xbd");
}

TEST(AnswerScript, UsesJsonParseOnlyForLongContainers) {
  // Builds an object whose text is exactly size characters long, which must be at least 8. For
  // 10240, the 6 characters of the opening and the 2 of the ending leave 10232 for the x's.
  auto object_of_size = [](std::size_t size) {
    std::string json = R"({"a":")";
    json += std::string(size - json.size() - 2, 'x');
    json += "\"}";
    return json;
  };
  std::string at_limit = object_of_size(10240);
  EXPECT_EQ(relay_answer_script("d0c", 7, at_limit),
            "window.__quilloRelay.answer(\"d0c\", 7, " + at_limit + ")");
  // One character over the limit of 10240 switches to JSON.parse; at the limit the object is still
  // written directly into the script.
  std::string above = object_of_size(10241);
  EXPECT_EQ(relay_answer_script("d0c", 7, above),
            "window.__quilloRelay.answer(\"d0c\", 7, JSON.parse('" + above + "'))");

  // Length alone is not enough: a string of 20002 characters is still written as it is, since only
  // arrays and objects are wrapped.
  std::string long_string = "\"" + std::string(20000, 'x') + "\"";
  EXPECT_EQ(relay_answer_script("d0c", 0, long_string),
            "window.__quilloRelay.answer(\"d0c\", 0, " + long_string + ")");
  EXPECT_EQ(relay_answer_script("d0c", 4294967295, "null"),
            "window.__quilloRelay.answer(\"d0c\", 4294967295, null)");
}

TEST(AnswerScript, EscapesTheJsonParseArgument) {
  // The padding takes the array past 10240 characters, without which it would not be wrapped and
  // nothing would need escaping.
  std::string padding(10300, ' ');
  std::string json = "[\"it's\", \"a\\\\b\", \"q\\\"\",\n\r" + padding + "1]";
  // Inside single quotes the apostrophe, the backslash and both line breaks are escaped, but
  // double quotes are not. The two backslashes in "a\\b" become four, so that the script engine
  // hands JSON.parse the original two. A raw line break would end the string literal early.
  EXPECT_EQ(relay_answer_script("d0c", 1, json),
            "window.__quilloRelay.answer(\"d0c\", 1, JSON.parse('[\"it\\'s\", "
            "\"a\\\\\\\\b\", \"q\\\\\"\",\\n\\r" +
                padding + "1]'))");
}

TEST(AnswerScript, QuotesTheConsoleErrorAndTheToken) {
  EXPECT_EQ(relay_console_error_script("d0c", "missing field `cmd`"),
            R"(window.__quilloRelay.consoleError("d0c", "missing field `cmd`"))");
  // The token is quoted like the message, so a quote inside it cannot end the string argument.
  EXPECT_EQ(relay_console_error_script("a\"b", "a\"b\\c\n</script>"),
            R"(window.__quilloRelay.consoleError("a\"b", "a\"b\\c\n</script>"))");
}

// Posts messages through a dispatcher set up with this build's permissions.
class MessageHandlerTest : public ::testing::Test, protected StartupDispatcher {
 protected:
  // Returns the scripts produced during the call, so that a test can also check that there were
  // none. By default the frame is on the app's site and no reject id is given.
  std::vector<std::string> post(std::string_view text,
                                std::string_view frame_url = "https://quillo.example.com/app/",
                                std::optional<CallbackId> reject = std::nullopt) {
    std::vector<std::string> scripts;
    handle_posted_message(dispatcher, {"main", "main"}, text, frame_url, "d0c", reject,
                          [&](std::string script) { scripts.push_back(std::move(script)); });
    return scripts;
  }

  // Success is id 11 and failure 22, so the id in a script shows which way the call was settled.
  // The command and the key are pasted in unescaped and must not contain quotes or backslashes;
  // options must be JSON text.
  static std::string message(std::string_view command, std::string_view options = "null",
                             std::string_view key = kKey) {
    return R"({"cmd":")" + std::string(command) + R"(","callback":11,"error":22,"options":)" +
           std::string(options) + R"(,"payload":{},"__KORVO_INVOKE_KEY__":")" + std::string(key) +
           "\"}";
  }
};

TEST_F(MessageHandlerTest, AnswersThroughCallbackScripts) {
  using Scripts = std::vector<std::string>;
  EXPECT_EQ(post(message("hello")),
            Scripts{R"(window.__quilloRelay.answer("d0c", 22, "Command hello not found"))"});
  EXPECT_EQ(
      post(message("plugin:webview|print")),
      Scripts{
          R"(window.__quilloRelay.answer("d0c", 22, "Command plugin:webview|print not allowed by ACL"))"});
  // Nothing is stored yet, so a readable id still fails. The same id succeeds below once data has
  // been put there.
  EXPECT_EQ(
      post(message("plugin:__KORVO_CHANNEL__|fetch", R"({"headers":{"Korvo-Channel-Id":"+5"}})")),
      Scripts{R"(window.__quilloRelay.answer("d0c", 22, "data not found"))"});

  pending.put("main", 5, BytesResult{{0, 7, 255}});
  pending.put("main", 6, JsonResult{R"({"a":1})"});
  // Bytes reach the page as an array of decimal numbers, whereas a JSON result goes into the
  // script unchanged. Both use the success id 11.
  EXPECT_EQ(
      post(message("plugin:__KORVO_CHANNEL__|fetch", R"({"headers":{"Korvo-Channel-Id":"5"}})")),
      Scripts{R"(window.__quilloRelay.answer("d0c", 11, [0,7,255]))"});
  EXPECT_EQ(
      post(message("plugin:__KORVO_CHANNEL__|fetch", R"({"headers":{"Korvo-Channel-Id":"6"}})")),
      Scripts{R"(window.__quilloRelay.answer("d0c", 11, {"a":1}))"});
}

TEST_F(MessageHandlerTest, ReportsUnreadableMessagesOnTheConsole) {
  // The command could be read, but the message as a whole is refused and no reject id was passed,
  // so the error has nowhere to go but the console.
  EXPECT_EQ(post(R"({"cmd":"hello"})"),
            std::vector<std::string>{
                R"(window.__quilloRelay.consoleError("d0c", "missing field `callback`"))"});
}

// A call the page's bridge made settles even when the host cannot read it.
TEST_F(MessageHandlerTest, RejectsAnUnreadableCallThroughItsFailureId) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const auto rejected = [this](std::string_view text) {
    // The reject id equals the error id that message() writes, so a call is rejected under the
    // same number whether or not the host could read it.
    return post(text, "https://quillo.example.com/app/", 22);
  };
  // The control character is well-formed JSON but not allowed in a header value. It is escaped
  // again when the error text is written into the script.
  EXPECT_EQ(rejected(message("hello", R"({"headers":{"a":"b\u0001"}})")),
            std::vector<std::string>{
                "window.__quilloRelay.answer(\"d0c\", 22, \"invalid header `a` `b\\u0001`\")"});
  const auto too_deep = rejected(R"({"cmd":"x","callback":11,"error":22,"payload":)" + deep + "}");
  ASSERT_EQ(too_deep.size(), 1u);
  // Only the start is compared, which leaves the wording of the error open but fixes the id and
  // that the answer is a string.
  EXPECT_TRUE(too_deep[0].starts_with(R"(window.__quilloRelay.answer("d0c", 22, ")"))
      << too_deep[0];
  // A readable call is answered as ever.
  EXPECT_EQ(rejected(message("hello")),
            std::vector<std::string>{
                R"(window.__quilloRelay.answer("d0c", 22, "Command hello not found"))"});
}

TEST_F(MessageHandlerTest, TreatsAnUnreadableFrameUrlAsRemote) {
  // The call is not dropped: it is answered with the refusal that a remote page gets for an own
  // command.
  EXPECT_EQ(post(message("hello"), "not a url"),
            std::vector<std::string>{
                R"(window.__quilloRelay.answer("d0c", 22, "Command hello not allowed by ACL"))"});
  // Raw braces and bars are not allowed in a strict URI query, yet a page address may contain
  // them. Such an address must still count as local, or the app's own page would lose its
  // commands.
  EXPECT_EQ(post(message("hello"), "https://quillo.example.com/app/?q={a|b}"),
            std::vector<std::string>{
                R"(window.__quilloRelay.answer("d0c", 22, "Command hello not found"))"});
}

TEST_F(MessageHandlerTest, DropsAMessageWithAWrongKey) {
  // Clearing first makes the count below cover this message alone.
  diagnostics.clear();
  auto scripts = post(message("hello", "null", "wrong"));
  // The page is told nothing, not even through the console script; the only trace is one line in
  // the host's diagnostics.
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1);
}

}  // namespace
}  // namespace quillo
