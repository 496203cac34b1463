/*
 * Answers requests of the ipc scheme: OPTIONS, other methods and a missing web view are settled at
 * once, and a POST becomes an InvokeMessage for the dispatcher. A POST passes its head checks,
 * then the key check, then has its body read, and only then is dispatched. Failures before the
 * dispatch are plain-text responses with an error status. A command that fails still gets status
 * 200, and the page tells it from a success by the Korvo-Response header.
 */
#include "bridge/scheme_handler.hpp"

#include <algorithm>
#include <charconv>

#include <boost/json/serialize.hpp>

#include "bridge/http_text.hpp"
#include "bridge/json_text.hpp"
#include "bridge/media_type.hpp"
#include "bridge/url_text.hpp"

namespace quillo {
namespace {

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A script of another origin can read a fetch response only if the first header allows it, and
// sees a custom header such as Korvo-Response only if the second names it.
SchemeResponse with_cors(SchemeResponse response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", "Korvo-Response");
  return response;
}

SchemeResponse text_response(int status, std::string_view text) {
  return with_cors({status, {{"Content-Type", "text/plain"}}, to_bytes(text)});
}

// Reads a header that must be present and visible ASCII, giving the two messages for those cases.
Result<std::string> read_text_header(const Headers& headers, std::string_view name,
                                     std::string_view missing, std::string_view not_text) {
  const std::string* value = find_header(headers, name);
  if (!value) return Error{std::string(missing)};
  if (!is_visible_ascii(*value)) return Error{std::string(not_text)};
  return *value;
}

// The which argument only words the messages: "callback" gives "Korvo callback header value must
// be a numeric string".
Result<CallbackId> read_id_header(const Headers& headers, std::string_view name,
                                  std::string_view which) {
  std::string prefix = "Korvo " + std::string(which) + " header value must be ";
  auto text = read_text_header(headers, name, "missing " + std::string(name) + " header",
                               prefix + "a string");
  if (!text) return text.error();
  auto id = parse_numeric_string(*text);
  if (!id) return Error{prefix + "a numeric string"};
  return *id;
}

// The request's head, read before its body is.
struct RequestHead {
  InvokeMessage message;
  std::string content_type;
};

// Every check that needs only the path and the headers, in the order of the failure messages.
Result<RequestHead> parse_head(SchemeRequest& request) {
  InvokeMessage message;
  message.command = command_from_uri(request.uri);

  std::string content_type = "application/octet-stream";
  // A Content-Type that is absent or not visible ASCII leaves the default of raw bytes in place,
  // while a readable but malformed one fails the request. Parameters are dropped here, so
  // "application/json; charset=utf-8" compares equal to "application/json" below.
  if (const std::string* value = find_header(request.headers, "Content-Type");
      value && is_visible_ascii(*value)) {
    auto parsed = parse_media_type(*value);
    if (!parsed) return parsed.error();
    content_type = parsed->essence();
  }

  auto key =
      read_text_header(request.headers, "Korvo-Invoke-Key", "missing Korvo-Invoke-Key header",
                       "Korvo invoke key header value must be a string");
  if (!key) return key.error();
  message.invoke_key = std::move(*key);

  auto origin = read_text_header(request.headers, "Origin", "missing Origin header",
                                 "Origin header value must be a string");
  if (!origin) return origin.error();
  auto caller = parse_page_url(*origin);
  if (!caller) return Error{"Origin header is not a valid URL"};
  message.caller_url = std::move(*caller);

  auto callback = read_id_header(request.headers, "Korvo-Callback", "callback");
  if (!callback) return callback.error();
  message.callback = *callback;
  auto error = read_id_header(request.headers, "Korvo-Error", "error");
  if (!error) return error.error();
  message.error = *error;

  // A well-formed type that is not supported is refused only after the other headers: a request
  // with "text/plain" and no Origin header reports the missing Origin.
  if (content_type != "application/octet-stream" && content_type != "application/json") {
    return Error{"content type " + content_type + " is not implemented"};
  }
  // The headers move last because the lookups above read them from the request. From here on they
  // are found only in the message, where declared_length later looks for them.
  message.headers = std::move(request.headers);
  return RequestHead{std::move(message), std::move(content_type)};
}

// Expects one of the two content types that parse_head lets through and treats whatever is not raw
// bytes as JSON. An empty text is not valid JSON, so an empty body is taken as an empty object
// instead of failing.
Result<void> set_body(InvokeMessage& message, std::string_view content_type, Bytes body) {
  if (content_type == "application/octet-stream") {
    message.body = std::move(body);
  } else if (body.empty()) {
    message.body = boost::json::value(boost::json::object());
  } else {
    auto value = parse_json({reinterpret_cast<const char*>(body.data()), body.size()});
    if (!value) return value.error();
    message.body = std::move(*value);
  }
  return {};
}

// A value that is not wholly a 64-bit decimal number counts as undeclared and does not fail the
// request: "12" gives 12, while "12x", "-1" and a number too large for 64 bits give nothing.
std::optional<std::uint64_t> declared_length(const Headers& headers) {
  const std::string* value = find_header(headers, kBodyLengthHeader);
  if (value == nullptr || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

}  // namespace

std::variant<Bytes, BodyError> read_request_body(const BodyReader& read,
                                                 std::optional<std::uint64_t> declared,
                                                 std::size_t limit) {
  const auto too_large = [&] {
    return BodyError{413,
                     "request body larger than the limit of " + std::to_string(limit) + " bytes"};
  };
  // Passing this check also means that the declared length fits std::size_t in the cast below.
  if (declared && *declared > limit) return too_large();
  // A declared length is the page's word, so reading still stops at the real end, and past the
  // declared length the buffer grows like one of unknown length.
  Bytes body(declared ? static_cast<std::size_t>(*declared)
                      : std::min(limit, std::size_t{64} << 10));
  // The first used bytes of the buffer are body data and the rest is room to fill. The buffer
  // itself is never larger than the limit.
  std::size_t used = 0;
  for (;;) {
    // A read into the empty rest of a full buffer could return 0 and look like the end, so the
    // probe reads into a byte of its own. With a correct declared length of 5, the probe finds the
    // end and the buffer is returned without having grown.
    if (used == body.size()) {
      // Full: one byte more tells whether the body goes on, before the buffer grows.
      std::uint8_t next = 0;
      std::ptrdiff_t n = read({&next, 1});
      if (n < 0) break;
      if (n == 0) return body;
      // A body of exactly the limit has already returned above; here one byte too many has
      // arrived.
      if (used == limit) return too_large();
      // Doubling keeps the total copying in proportion to the body size. Since used is below the
      // limit here, the new size always has room for the probed byte. A body declared as 10 bytes
      // that goes on gets a buffer of 65536 under the default limit.
      body.resize(std::min(limit, std::max(body.size() * 2, std::size_t{64} << 10)));
      body[used++] = next;
    }
    std::ptrdiff_t n = read(std::span(body).subspan(used));
    if (n < 0) break;
    if (n == 0) {
      // Cuts off the unfilled rest, for example from 65536 to 100 for an undeclared body of 100
      // bytes.
      body.resize(used);
      return body;
    }
    used += static_cast<std::size_t>(n);
  }
  return BodyError{500, "failed to read the request body"};
}

// The response is taken by value so that the visitor can move a bytes result into the body without
// copying it.
SchemeResponse scheme_response(InvokeResponse response) {
  struct Convert {
    SchemeResponse operator()(JsonResult& r) const {
      return {
          200, {{"Korvo-Response", "ok"}, {"Content-Type", "application/json"}}, to_bytes(r.json)};
    }
    SchemeResponse operator()(BytesResult& r) const {
      return {200,
              {{"Korvo-Response", "ok"}, {"Content-Type", "application/octet-stream"}},
              std::move(r.bytes)};
    }
    SchemeResponse operator()(Failure& r) const {
      return {200,
              {{"Korvo-Response", "error"}, {"Content-Type", "application/json"}},
              to_bytes(boost::json::serialize(r.value))};
    }
  };
  return with_cors(std::visit(Convert{}, response));
}

void handle_scheme_request(Dispatcher& dispatcher, const std::optional<WebviewRef>& webview,
                           SchemeRequest request, SchemeReply reply) {
  // Browsers send this preflight before a cross-origin fetch with custom headers. It concerns no
  // particular call, so it is answered even when the web view is gone.
  if (request.method == "OPTIONS") {
    reply(with_cors({200, {{"Access-Control-Allow-Headers", "*"}}, {}}));
    return;
  }
  if (request.method != "POST") {
    reply(text_response(405, "only POST and OPTIONS are allowed"));
    return;
  }
  if (!webview) {
    reply(text_response(500, "failed to acquire webview reference"));
    return;
  }
  auto head = parse_head(request);
  if (!head) {
    reply(text_response(500, head.error().message));
    return;
  }
  InvokeMessage& message = head->message;
  // A wrong key ends the call here, before its body is read: the request is dropped unanswered.
  if (!dispatcher.accepts_key(message.invoke_key)) return;
  Bytes body = std::move(request.body);
  if (request.read_body) {
    auto read = read_request_body(request.read_body, declared_length(message.headers));
    if (auto* error = std::get_if<BodyError>(&read)) {
      reply(text_response(error->status, error->message));
      return;
    }
    body = std::move(std::get<Bytes>(read));
  }
  if (auto set = set_body(message, head->content_type, std::move(body)); !set) {
    reply(text_response(500, set.error().message));
    return;
  }
  // Each earlier use of reply is followed by a return, so it can be moved into the responder,
  // which may run after this call has ended.
  dispatcher.dispatch(*webview, std::move(message),
                      [reply = std::move(reply)](InvokeResponse response) {
                        reply(scheme_response(std::move(response)));
                      });
}

}  // namespace quillo
