#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bridge/dispatcher.hpp"
#include "bridge/invoke.hpp"
#include "core/result.hpp"

namespace quillo {

// One request of the `ipc` scheme, as the web view hands it over.
struct SchemeRequest {
  std::string method;
  std::string uri;  // For example "ipc://localhost/plugin%3Awindow%7Ctitle".
  Headers headers;
  Bytes body;
};

// The answer to one request of the `ipc` scheme.
struct SchemeResponse {
  int status = 200;
  Headers headers;
  Bytes body;
};

// Receives the one response to a request. It may run later and on any thread.
using SchemeReply = std::function<void(SchemeResponse)>;

// Builds the call a POST request carries: command from the path, then content type, invoke key,
// "Origin", callback ids and body, in that order. The first problem gives its message.
Result<InvokeMessage> parse_invoke_request(SchemeRequest request);

// The status-200 response for an answer: "Korvo-Response" "ok" with JSON or raw bytes, or
// "error" with the failure value as JSON.
SchemeResponse scheme_response(InvokeResponse response);

// Handles one request for the web view `webview` (nothing when that web view is gone): answers
// OPTIONS and other methods at once, and hands a POST to `dispatcher`, whose answer becomes the
// response. Every response carries the CORS headers the page's fetch needs.
//
// A call with a wrong invoke key gets no response: `reply` is then destroyed without being
// called, possibly later and on another thread. The platform should then release the engine's
// request without answering it (the page's call stays pending) rather than fail it, since a
// failed request makes the page send the call again over the message channel.
void handle_scheme_request(Dispatcher& dispatcher, const std::optional<WebviewRef>& webview,
                           SchemeRequest request, SchemeReply reply);

}  // namespace quillo
