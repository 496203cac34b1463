#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/url/url.hpp>

namespace quillo {

// A page-side callback number: names a function in the page's callback registry.
using CallbackId = std::uint32_t;

using Bytes = std::vector<std::uint8_t>;
using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// Which web view (and window) a call came from.
struct WebviewRef {
  std::string window_label;
  std::string webview_label;
};

// One call, as the dispatcher sees it; either transport builds it.
struct InvokeMessage {
  std::string command;
  CallbackId callback = 0;
  CallbackId error = 0;
  boost::urls::url caller_url;
  std::variant<boost::json::value, Bytes> body;
  Headers headers;
  std::string invoke_key;
};

// The answer to one call.
struct JsonResult {
  std::string json;  // Serialized value; a command without a result answers "null".
};
struct BytesResult {
  Bytes bytes;
};
struct Failure {
  boost::json::value value;  // Every failure the shell produces is a JSON string with a message.
};
using InvokeResponse = std::variant<JsonResult, BytesResult, Failure>;

inline InvokeResponse fail(std::string message) {
  return Failure{boost::json::value(boost::json::string(message))};
}

// Receives the one answer to a call, now or later, on the main thread.
using Responder = std::function<void(InvokeResponse)>;

// Case-insensitive header lookup; the first match wins.
const std::string* find_header(const Headers& headers, std::string_view name);

}  // namespace quillo
