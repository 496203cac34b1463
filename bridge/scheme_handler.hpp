#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/dispatcher.hpp"
#include "bridge/invoke.hpp"
#include "core/result.hpp"

namespace quillo {

// The largest request body the host reads: larger bodies are refused unread with status 413.
inline constexpr std::size_t kMaxRequestBody = std::size_t{128} << 20;

// The header in which the page's bridge declares the length of the body it sends, so that the
// host can read the body into a buffer of that size at once.
inline constexpr std::string_view kBodyLengthHeader = "Korvo-Body-Length";

// Reads the next bytes of a request body into `out`: how many were read, 0 at its end, or a
// negative number when the body cannot be read.
using BodyReader = std::function<std::ptrdiff_t(std::span<std::uint8_t> out)>;

// One request of the `ipc` scheme, as the web view hands it over.
struct SchemeRequest {
  std::string method;
  std::string uri;  // For example "ipc://localhost/plugin%3Awindow%7Ctitle".
  Headers headers;
  Bytes body;  // A body already in memory; unused when `read_body` is set.
  // A body still held by the engine: read only after the call has passed every check of its
  // head (method, web view, headers, invoke key), at most kMaxRequestBody bytes.
  BodyReader read_body = {};
};

// Reads a whole body from `read`: into one buffer of `declared` bytes when its length was
// declared, growing only past that. Fails with 413 past `limit` bytes (before reading anything
// when the declared length is larger) and with 500 when the body cannot be read.
struct BodyError {
  int status;
  std::string message;
};
std::variant<Bytes, BodyError> read_request_body(const BodyReader& read,
                                                 std::optional<std::uint64_t> declared,
                                                 std::size_t limit = kMaxRequestBody);

// The answer to one request of the `ipc` scheme.
struct SchemeResponse {
  int status = 200;
  Headers headers;
  Bytes body;
};

// Receives the one response to a request, now or later.
using SchemeReply = std::function<void(SchemeResponse)>;

// The status-200 response for an answer: "Korvo-Response" "ok" with JSON or raw bytes, or
// "error" with the failure value as JSON.
SchemeResponse scheme_response(InvokeResponse response);

// Handles one request for the web view `webview` (nothing when that web view is gone): answers
// OPTIONS and other methods at once, and hands a POST to `dispatcher`, whose answer becomes the
// response. Every response carries the CORS headers the page's fetch needs. Until the request's
// headers and invoke key have passed, the work done does not depend on the body: only then is
// the body read.
//
// A call with a wrong invoke key gets no response: `reply` is then destroyed without being
// called, possibly later. The platform should then release the engine's
// request without answering it (the page's call stays pending) rather than fail it, since a
// failed request makes the page send the call again over the message channel.
void handle_scheme_request(Dispatcher& dispatcher, const std::optional<WebviewRef>& webview,
                           SchemeRequest request, SchemeReply reply);

}  // namespace quillo
