/*
 * Checks how a request on the ipc scheme becomes a command call, and how the answer becomes a
 * status, headers and a body. Tests start from a well-formed POST, alter a part of it and pass it
 * to handle_scheme_request with a real Dispatcher. For parsing tests, parsed() catches the call in
 * the dispatcher's callback; the fixture tests use the built-in groups and collect the responses
 * instead. HeldBody supplies a body in pieces and counts the reads, which shows whether a refusal
 * came before the body was touched.
 */
#include "bridge/scheme_handler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <boost/url/parse.hpp>

#include "bridge/channel.hpp"
#include "test_support.hpp"

namespace quillo {
namespace {

using namespace testing_support;

// The two ids differ, so swapping callback and error would show up. The origin has the scheme and
// host of kAppBase.
Headers good_headers() {
  return {{"Content-Type", "application/json"},
          {"Korvo-Invoke-Key", kKey},
          {"Origin", kLocalOrigin},
          {"Korvo-Callback", "1"},
          {"Korvo-Error", "2"}};
}

// The path goes into the URI as it stands, so callers must percent-encode it themselves, as in
// "plugin%3Aapp%7Cversion".
SchemeRequest post(std::string command_path, Headers headers = good_headers(),
                   std::string body = "") {
  return {"POST", "ipc://localhost/" + command_path, std::move(headers),
          Bytes(body.begin(), body.end())};
}

// Changes a header that is already there and adds nothing when the name is absent; tests that need
// a new header append it. The name should occur at most once, because the value is moved into the
// match.
void set_header(Headers& headers, std::string_view name, std::string value) {
  for (auto& header : headers) {
    if (header.first == name) header.second = std::move(value);
  }
}

// Removes every header of that exact name; the comparison is case-sensitive.
void drop_header(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const Header& header) { return header.first == name; });
}

// The call a request carries, as the application's own commands receive it, or the text of the
// status-500 answer that refuses it.
Result<InvokeMessage> parsed(SchemeRequest request) {
  // Filled only if the dispatcher passes the call on, which is how a dispatched request is told
  // from a refused one.
  std::optional<InvokeMessage> received;
  const PermissionTable permissions;
  Dispatcher dispatcher(
      permissions, *boost::urls::parse_uri(kAppBase), kKey,
      [&](InvokeMessage& message, const WebviewRef&, Responder& respond) {
        received = std::move(message);
        respond(JsonResult{"null"});
        return true;
      },
      [](std::string) {});
  std::optional<SchemeResponse> answer;
  handle_scheme_request(dispatcher, WebviewRef{"main", "main"}, std::move(request),
                        [&](SchemeResponse response) { answer = std::move(response); });
  // A dispatched call is answered too, with null, so the captured message has to be looked at
  // before the answer.
  if (received) return std::move(*received);
  // Only status 500 counts as a refusal here. A dropped request or another status yields the fixed
  // text below, which matches no expected error and so fails the test.
  if (answer && answer->status == 500) return Error{text_of(answer->body)};
  return Error{"neither dispatched nor refused with status 500"};
}

// Gives an empty string when the call was dispatched, so comparing with "" asserts success.
std::string parse_error(SchemeRequest request) {
  auto message = parsed(std::move(request));
  return message ? "" : message.error().message;
}

TEST(InvokeRequest, ReadsEveryPart) {
  Headers headers = good_headers();
  headers.emplace_back("X-Extra", "yes");
  // The largest value 32 unsigned bits can hold, with a leading plus sign that must be accepted.
  // One more, 4294967296, is refused in ReportsEachHeaderProblem.
  set_header(headers, "Korvo-Callback", "+4294967295");
  auto message = parsed(post("own%3Awindow%7Ctitle", headers, R"({"a":[1,2]})"));
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->command, "own:window|title");
  EXPECT_EQ(message->invoke_key, kKey);
  EXPECT_EQ(message->caller_url.buffer(), kLocalOrigin);
  EXPECT_EQ(message->callback, 4294967295u);
  EXPECT_EQ(message->error, 2u);
  ASSERT_TRUE(std::holds_alternative<boost::json::value>(message->body));
  EXPECT_EQ(boost::json::serialize(std::get<boost::json::value>(message->body)), R"({"a":[1,2]})");
  // The command gets the whole header list unchanged, including X-Extra and the headers already
  // read into fields.
  EXPECT_EQ(message->headers, headers);
}

// Each case spoils one header of an otherwise good request, so the reported error can only come
// from that header.
TEST(InvokeRequest, ReportsEachHeaderProblem) {
  struct Case {
    std::string_view header;
    std::optional<std::string> value;  // Nothing: the header is left out.
    std::string_view error;
  };
  // Control characters, DEL and non-ASCII bytes give "must be a string", and that check precedes
  // the number check: "1\x7f" is reported as no string, while "1a" is a string but no number. A
  // lone "+" has no digits and fails, though a plus before digits is fine. "null" is what browsers
  // send as Origin for an opaque origin.
  const Case cases[] = {
      {"Content-Type", "nonsense", "unknown content type"},
      {"Korvo-Invoke-Key", std::nullopt, "missing Korvo-Invoke-Key header"},
      {"Korvo-Invoke-Key", "key\x01", "Korvo invoke key header value must be a string"},
      {"Origin", std::nullopt, "missing Origin header"},
      {"Origin", "https://caf\xC3\xA9.example", "Origin header value must be a string"},
      {"Origin", "null", "Origin header is not a valid URL"},
      {"Korvo-Callback", std::nullopt, "missing Korvo-Callback header"},
      {"Korvo-Callback", "1\x7f", "Korvo callback header value must be a string"},
      {"Korvo-Callback", "", "Korvo callback header value must be a numeric string"},
      {"Korvo-Callback", "-1", "Korvo callback header value must be a numeric string"},
      {"Korvo-Callback", "1a", "Korvo callback header value must be a numeric string"},
      {"Korvo-Callback", "4294967296", "Korvo callback header value must be a numeric string"},
      {"Korvo-Error", std::nullopt, "missing Korvo-Error header"},
      {"Korvo-Error", "\xFF", "Korvo error header value must be a string"},
      {"Korvo-Error", "+", "Korvo error header value must be a numeric string"},
  };
  for (const auto& c : cases) {
    Headers headers = good_headers();
    if (c.value) {
      set_header(headers, c.header, *c.value);
    } else {
      drop_header(headers, c.header);
    }
    EXPECT_EQ(parse_error(post("cmd", headers)), c.error)
        << c.header << ": " << c.value.value_or("(none)");
  }
}

TEST(InvokeRequest, ReportsTheFirstProblemInOrder) {
  // With every header gone, the key is the first one missing.
  EXPECT_EQ(parse_error(post("cmd", {})), "missing Korvo-Invoke-Key header");
  // Three problems at once: Korvo-Error and Origin are missing and the callback is not a number.
  // Reporting Origin shows that it is checked before the other two.
  Headers headers = good_headers();
  drop_header(headers, "Korvo-Error");
  drop_header(headers, "Origin");
  set_header(headers, "Korvo-Callback", "x");
  EXPECT_EQ(parse_error(post("cmd", headers)), "missing Origin header");
  // A bad content type comes before any other header, a body error after all of them.
  headers = good_headers();
  set_header(headers, "Content-Type", "??");
  set_header(headers, "Korvo-Error", "x");
  EXPECT_EQ(parse_error(post("cmd", headers, "{")), "unknown content type");
  // The body "{" is incomplete JSON, yet the Korvo-Error problem must win, since the headers are
  // checked before the body is parsed.
  headers = good_headers();
  set_header(headers, "Korvo-Error", "x");
  EXPECT_EQ(parse_error(post("cmd", headers, "{")),
            "Korvo error header value must be a numeric string");
}

// The content type chooses between raw bytes, parsed JSON and a refusal. A missing type, or one
// with non-ASCII bytes, falls back to raw bytes; JSON is recognised in any letter case and with
// parameters after it.
TEST(InvokeRequest, ReadsTheBodyByContentType) {
  struct Case {
    std::optional<std::string> content_type;  // Nothing: no Content-Type header.
    std::string body;
    std::string error;                // Empty: the body must be read.
    std::optional<std::string> json;  // For JSON bodies, the value read.
  };
  const Case cases[] = {
      {std::nullopt, "\x01\x02raw", "", std::nullopt},
      {"application/octet-stream", "{not json", "", std::nullopt},
      {"caf\xC3\xA9/x", "bytes", "", std::nullopt},
      {"application/json", "", "", "{}"},
      {"application/json; charset=utf-8", "[1,\"a\"]", "", "[1,\"a\"]"},
      {"APPLICATION/JSON", "null", "", "null"},
      {"application/json", "{", "incomplete JSON at line 1 column 2", std::nullopt},
      {"application/json", "x", "syntax error at line 1 column 1", std::nullopt},
      {"application/json", "{}\n x", "extra data at line 2 column 2", std::nullopt},
      {"application/json", "\"\xFF\"", "syntax error at line 1 column 2", std::nullopt},
      {"text/html", "<p>", "content type text/html is not implemented", std::nullopt},
      {"text/plain; charset=utf-8", "hi", "content type text/plain is not implemented",
       std::nullopt},
  };
  for (const auto& c : cases) {
    Headers headers = good_headers();
    if (c.content_type) {
      set_header(headers, "Content-Type", *c.content_type);
    } else {
      drop_header(headers, "Content-Type");
    }
    auto message = parsed(post("cmd", headers, c.body));
    SCOPED_TRACE(c.content_type.value_or("(none)") + " body " + c.body);
    if (!c.error.empty()) {
      ASSERT_FALSE(message);
      EXPECT_EQ(message.error().message, c.error);
      // A refused request holds no message, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(message) << message.error().message;
    if (c.json) {
      ASSERT_TRUE(std::holds_alternative<boost::json::value>(message->body));
      EXPECT_EQ(boost::json::serialize(std::get<boost::json::value>(message->body)), *c.json);
    } else {
      // Raw bodies must arrive byte for byte, even "{not json", which shows that no parse was
      // tried.
      ASSERT_TRUE(std::holds_alternative<Bytes>(message->body));
      EXPECT_EQ(text_of(std::get<Bytes>(message->body)), c.body);
    }
  }
}

TEST(InvokeRequest, RefusesJsonNestedTooDeeply) {
  // Builds balanced arrays: nested(3) is "[[[]]]".
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(parse_error(post("cmd", good_headers(), nested(128))), "");
  // The limit is 128 levels, so the 129th opening bracket, at column 129, is the one refused. The
  // great depth also shows that parsing stops there and does not recurse through all 100000
  // levels.
  EXPECT_EQ(parse_error(post("cmd", good_headers(), nested(100000))),
            "too deep at line 1 column 129");
}

// Status 200 covers success and command failure alike; the page tells them apart by
// Korvo-Response, "ok" or "error".
TEST(SchemeResponse, EncodesEachAnswer) {
  auto ok = scheme_response(JsonResult{R"({"a":1})"});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(*find_header(ok.headers, "Korvo-Response"), "ok");
  EXPECT_EQ(*find_header(ok.headers, "Content-Type"), "application/json");
  EXPECT_EQ(text_of(ok.body), R"({"a":1})");

  // The bytes 0 and 255 would not survive handling as a C string or as UTF-8 text, so equality
  // shows that the body is passed through raw.
  auto bytes = scheme_response(BytesResult{{0, 255, 7}});
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(*find_header(bytes.headers, "Korvo-Response"), "ok");
  EXPECT_EQ(*find_header(bytes.headers, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes.body, (Bytes{0, 255, 7}));

  // The failure message is sent as a JSON string, hence the outer quotes and the escaped inner
  // ones.
  auto failure = scheme_response(fail("Command \"x\" not found"));
  EXPECT_EQ(failure.status, 200);
  EXPECT_EQ(*find_header(failure.headers, "Korvo-Response"), "error");
  EXPECT_EQ(*find_header(failure.headers, "Content-Type"), "application/json");
  EXPECT_EQ(text_of(failure.body), R"("Command \"x\" not found")");
}

// Runs the handler against a dispatcher with the empty permission table of this build.
class SchemeHandlerTest : public ::testing::Test, protected StartupDispatcher {
 protected:
  // Every response, in the order given; handlers here all answer at once.
  std::vector<SchemeResponse> handle(SchemeRequest request,
                                     std::optional<WebviewRef> webview = WebviewRef{"main",
                                                                                    "main"}) {
    std::vector<SchemeResponse> responses;
    // The callback refers to the local vector, so it must not be called after this method returns.
    // A group that answers later needs a test that calls handle_scheme_request itself, as
    // SchemeHandlerLater does.
    handle_scheme_request(dispatcher, webview, std::move(request), [&](SchemeResponse response) {
      responses.push_back(std::move(response));
    });
    return responses;
  }
};

TEST_F(SchemeHandlerTest, AnswersEveryBranchWithCorsHeaders) {
  struct Case {
    SchemeRequest request;
    bool webview_exists;
    int status;
    std::string content_type;  // Empty: no Content-Type header.
    std::string body;
  };
  // OPTIONS succeeds even without a webview. Methods are compared case-sensitively, so "post" gets
  // 405. Unknown or forbidden commands still answer 200, because the request itself was sound and
  // the failure belongs to the command.
  const Case cases[] = {
      {{"OPTIONS", "ipc://localhost/cmd", {}, {}}, true, 200, "", ""},
      {{"OPTIONS", "ipc://localhost/cmd", {}, {}}, false, 200, "", ""},
      {{"GET", "ipc://localhost/cmd", good_headers(), {}},
       true,
       405,
       "text/plain",
       "only POST and OPTIONS are allowed"},
      {{"post", "ipc://localhost/cmd", good_headers(), {}},
       true,
       405,
       "text/plain",
       "only POST and OPTIONS are allowed"},
      {post("cmd"), false, 500, "text/plain", "failed to acquire webview reference"},
      {post("cmd", {}), true, 500, "text/plain", "missing Korvo-Invoke-Key header"},
      {post("hello"), true, 200, "application/json", R"("Command hello not found")"},
      {post("plugin%3Awindow%7Ctitle"), true, 200, "application/json",
       R"("Command plugin:window|title not allowed by ACL")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.method + " " + c.request.uri);
    auto responses =
        handle(c.request, c.webview_exists ? std::optional<WebviewRef>(WebviewRef{"main", "main"})
                                           : std::nullopt);
    // Exactly one response is required; neither silence nor a second answer would pass.
    ASSERT_EQ(responses.size(), 1u);
    const SchemeResponse& response = responses.front();
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(text_of(response.body), c.body);
    const std::string* content_type = find_header(response.headers, "Content-Type");
    EXPECT_EQ(content_type ? *content_type : "", c.content_type);
    const std::string* allow_origin = find_header(response.headers, "Access-Control-Allow-Origin");
    const std::string* expose = find_header(response.headers, "Access-Control-Expose-Headers");
    // Stops the test before the pointers are used if either header is missing.
    ASSERT_TRUE(allow_origin && expose);
    EXPECT_EQ(*allow_origin, "*");
    // Without this header a browser hides Korvo-Response from a page of another origin, which
    // could then not tell success from failure.
    EXPECT_EQ(*expose, "Korvo-Response");
    const std::string* allow_headers =
        find_header(response.headers, "Access-Control-Allow-Headers");
    // Browsers read Access-Control-Allow-Headers from the preflight answer, so it is expected for
    // OPTIONS and must be absent otherwise.
    EXPECT_EQ(allow_headers != nullptr, c.request.method == "OPTIONS");
    if (allow_headers) {
      EXPECT_EQ(*allow_headers, "*");
    }
  }
}

TEST_F(SchemeHandlerTest, FetchesChannelDataAsRawBytes) {
  // The fetch finds this data only if both keys agree: "main" is the webview label that handle()
  // passes by default, and 9 is the id in the Korvo-Channel-Id header.
  pending.put("main", 9, BytesResult{{1, 2, 3}});
  Headers headers = good_headers();
  headers.emplace_back("Korvo-Channel-Id", "9");
  auto responses = handle(post("plugin%3A__KORVO_CHANNEL__%7Cfetch", headers));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 200);
  EXPECT_EQ(*find_header(responses[0].headers, "Korvo-Response"), "ok");
  EXPECT_EQ(*find_header(responses[0].headers, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(responses[0].body, (Bytes{1, 2, 3}));
}

TEST_F(SchemeHandlerTest, GivesNoResponseForAWrongKey) {
  Headers headers = good_headers();
  // As long as kKey, 20 characters, so the mismatch has to be found in the content and not in the
  // length. Unlike a missing key, which gets a 500, a wrong key gets no response at all.
  set_header(headers, "Korvo-Invoke-Key", "wrong-key-wrong-key!");
  diagnostics.clear();
  auto responses = handle(post("hello", headers));
  EXPECT_TRUE(responses.empty());
  // One newline means that exactly one line was logged for the refused request.
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1);
}

// A group whose one command answers later, as asynchronous commands do.
class LaterGroup final : public CommandGroup {
 public:
  // The part of the command between "plugin:" and "|", by which "plugin:app|version" reaches this
  // group.
  std::string_view name() const override { return "app"; }
  bool handle(std::string_view command, InvokeMessage&, const WebviewRef&,
              Responder& respond) override {
    if (command != "version") return false;
    // Taking over the responder keeps it usable after handle() returns. Returning true tells the
    // dispatcher that the command was accepted although no answer exists yet.
    respond_ = std::move(respond);
    return true;
  }
  // Empty until handle() has accepted "version"; the test reads it to learn whether the call
  // arrived.
  Responder respond_;
};

TEST(SchemeHandlerLater, RespondsWhenTheGroupAnswers) {
  // Grants plugin:app|version to "main", so the call passes the permission check that stops
  // plugin:window|title in AnswersEveryBranchWithCorsHeaders.
  PermissionTable permissions(
      {{"plugin:app|version", {GrantEntry{std::nullopt, {"main"}, {}, std::nullopt}}}}, {}, {}, {},
      false);
  Dispatcher dispatcher(permissions, *boost::urls::parse_uri(kAppBase), kKey);
  auto group = std::make_unique<LaterGroup>();
  // Taken before ownership moves to the dispatcher. Moving the unique_ptr leaves the group at the
  // same address, so the reference stays valid while the dispatcher keeps the group.
  LaterGroup& later = *group;
  dispatcher.add_group(std::move(group));

  std::optional<SchemeResponse> response;
  handle_scheme_request(dispatcher, WebviewRef{"main", "main"}, post("plugin%3Aapp%7Cversion"),
                        [&](SchemeResponse r) { response = std::move(r); });
  ASSERT_TRUE(later.respond_);
  EXPECT_FALSE(response) << "answered before the group did";
  // Answers after handle_scheme_request has returned. The late answer must get the same encoding
  // and CORS headers as an immediate one.
  later.respond_(JsonResult{R"("0.5.0")"});
  ASSERT_TRUE(response);
  const SchemeResponse& answer = *response;
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(*find_header(answer.headers, "Korvo-Response"), "ok");
  EXPECT_EQ(text_of(answer.body), R"("0.5.0")");
  EXPECT_TRUE(find_header(answer.headers, "Access-Control-Allow-Origin"));
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

// A body held elsewhere, as the engine holds it: counts how much was asked of it and hands it
// over in pieces of at most `piece` bytes.
struct HeldBody {
  Bytes bytes;
  std::size_t piece = 1000;
  // Counts every call, including the one that reports the end and those that fail.
  std::size_t read_calls = 0;
  std::size_t offset = 0;
  bool broken = false;

  // The reader captures this object, so the HeldBody must outlive it and stay where it is. With 7
  // bytes and a piece of 3, successive calls into a large buffer return 3, 3, 1 and then 0, which
  // marks the end.
  BodyReader reader() {
    return [this](std::span<std::uint8_t> out) -> std::ptrdiff_t {
      ++read_calls;
      // A negative result reports a read failure, as opposed to 0 for the end.
      if (broken) return -1;
      std::size_t n = std::min({out.size(), piece, bytes.size() - offset});
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
      offset += n;
      return static_cast<std::ptrdiff_t>(n);
    };
  }
};

// Nothing is stored under channel id 0, so a request that passes every check ends in "data not
// found" with status 200. That text therefore shows that the body was read and accepted.
SchemeRequest held_post(HeldBody& body, Headers headers = good_headers()) {
  SchemeRequest request = post("plugin%3A__KORVO_CHANNEL__%7Cfetch", std::move(headers));
  request.headers.emplace_back("Korvo-Channel-Id", "0");
  request.read_body = body.reader();
  return request;
}

// Nothing of the body is read before the method, the headers and the key have passed.
TEST_F(SchemeHandlerTest, ReadsNoBodyBeforeTheHeadersAndKeyPass) {
  struct Case {
    const char* name;
    std::function<void(Headers&)> change;
    std::optional<int> status;  // None: no answer at all.
  };
  const Case cases[] = {
      {"no key", [](Headers& h) { drop_header(h, "Korvo-Invoke-Key"); }, 500},
      {"wrong key", [](Headers& h) { set_header(h, "Korvo-Invoke-Key", "wrong-key-wrong-key!"); },
       std::nullopt},
      {"bad callback", [](Headers& h) { set_header(h, "Korvo-Callback", "-1"); }, 500},
      {"no origin", [](Headers& h) { drop_header(h, "Origin"); }, 500},
      {"text/html", [](Headers& h) { set_header(h, "Content-Type", "text/html"); }, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 100 MiB of opening braces, costly to read and not valid JSON, though the expected outcomes
    // come from the headers alone.
    HeldBody body{Bytes(100 << 20, '{')};
    Headers headers = good_headers();
    c.change(headers);
    auto responses = handle(held_post(body, headers));
    // Zero reads holds for text/html too: an unsupported content type is refused without looking
    // at the body.
    EXPECT_EQ(body.read_calls, 0u);
    if (c.status) {
      ASSERT_EQ(responses.size(), 1u);
      EXPECT_EQ(responses[0].status, *c.status);
    } else {
      EXPECT_TRUE(responses.empty());
    }
  }
  SchemeRequest get = held_post(*std::make_unique<HeldBody>());
  get.method = "GET";
  EXPECT_EQ(handle(std::move(get))[0].status, 405);
}

TEST_F(SchemeHandlerTest, ReadsABodyOnceThePageIsKnownAndRefusesOneTooLarge) {
  const std::string json = R"({"n":1})";
  struct Case {
    const char* name;
    std::optional<std::string> declared;
    std::size_t piece;
    std::string status_and_text;
  };
  const std::string too_large =
      "413 request body larger than the limit of " + std::to_string(kMaxRequestBody) + " bytes";
  // The body is 7 bytes long. A declared length of 2 does not cut it off, since the first two
  // bytes alone would be incomplete JSON. A declaration of "12x" does not cause a refusal, whereas
  // one over the limit does, however small the real body is.
  const Case cases[] = {
      {"declared", std::to_string(json.size()), 1, "200 \"data not found\""},
      {"undeclared", std::nullopt, 3, "200 \"data not found\""},
      {"declared short", "2", 3, "200 \"data not found\""},
      {"declared over the limit", std::to_string(kMaxRequestBody + 1), 3, too_large},
      {"unreadable declaration", "12x", 3, "200 \"data not found\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldBody body{Bytes(json.begin(), json.end()), c.piece};
    SchemeRequest request = held_post(body);
    if (c.declared) request.headers.emplace_back(kBodyLengthHeader, *c.declared);
    auto responses = handle(std::move(request));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(std::to_string(responses[0].status) + " " + text_of(responses[0].body),
              c.status_and_text);
    // The declared length alone decides this refusal, so the reader must not have been called.
    if (c.status_and_text == too_large) {
      EXPECT_EQ(body.read_calls, 0u);
    }
  }
  // The first read fails, which must give a 500 and not pass for an empty body.
  HeldBody broken{Bytes(10, 'x')};
  broken.broken = true;
  auto responses = handle(held_post(broken));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 500);
  EXPECT_EQ(text_of(responses[0].body), "failed to read the request body");
}

TEST(RequestBody, StopsAtTheLimitAndSizesTheBufferFromTheDeclaredLength) {
  struct Case {
    std::size_t size;
    std::optional<std::uint64_t> declared;
    std::size_t limit;
    bool fits;
  };
  // The limit is inclusive: 10 bytes fit a limit of 10 and 11 do not. A declared length is not
  // taken as proof: 11 bytes declared as 10 are refused, and 5 bytes declared as 10 are returned
  // as 5. Declaring 11 is refused even though the real 10 would fit.
  const Case cases[] = {
      {0, std::nullopt, 10, true},
      {10, std::nullopt, 10, true},
      {11, std::nullopt, 10, false},
      {200000, std::nullopt, 300000, true},
      {200000, std::nullopt, 199999, false},
      {10, 10, 10, true},
      {11, 10, 10, false},
      {5, 10, 10, true},
      {10, 11, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    // In pieces of 4096, a body of 200000 bytes takes at least 49 reads, so these cases also cover
    // a buffer that has to grow.
    HeldBody body{Bytes(c.size, 7), 4096};
    auto read = read_request_body(body.reader(), c.declared, c.limit);
    if (c.fits) {
      ASSERT_TRUE(std::holds_alternative<Bytes>(read));
      EXPECT_EQ(std::get<Bytes>(read), body.bytes);
    } else {
      ASSERT_TRUE(std::holds_alternative<BodyError>(read));
      EXPECT_EQ(std::get<BodyError>(read).status, 413);
    }
  }
  // A declared length is read in one go.
  HeldBody exact{Bytes(1 << 20, 1), std::size_t{1} << 30};
  auto read = read_request_body(exact.reader(), exact.bytes.size(), kMaxRequestBody);
  ASSERT_TRUE(std::holds_alternative<Bytes>(read));
  // A capacity equal to the declared length shows that the buffer was sized once and did not grow,
  // even for the read that finds the end.
  EXPECT_EQ(std::get<Bytes>(read).capacity(), exact.bytes.size());
  EXPECT_EQ(exact.read_calls, 2u);  // The body, then its end.
}

}  // namespace
}  // namespace quillo
