#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/invoke.hpp"
#include "core/result.hpp"

namespace quillo {

// One call as posted through the web view's message channel.
struct PostedMessage {
  std::string command;
  CallbackId callback = 0;
  CallbackId error = 0;
  boost::json::value payload;
  Headers headers;  // From `options.headers`.
  bool custom_protocol_ipc_blocked = false;
  std::string invoke_key;
};

// Reads the posted JSON text: `cmd`, `callback`, `error`, `payload` and `__KORVO_INVOKE_KEY__`
// are required, `options` may be an object or null; other members are ignored. Failures read
// like "missing field `payload`" or "invalid header `<name>` `<value>`".
Result<PostedMessage> parse_posted_message(std::string_view text);

// The scripts for the bridge's own script world that run page callback `id` with the value of
// `json`, or show `message` on the page's console as an error: the relay of the page load called
// `document` hands them on to the page, and the relay of any other page load drops them. Long
// objects and arrays go through JSON.parse, which the engine reads faster than a literal.
std::string relay_answer_script(std::string_view document, CallbackId id, std::string_view json);
std::string relay_console_error_script(std::string_view document, std::string_view message);

// Evaluates a script in the bridge's own script world of the web view a message came from, now or
// later, and not at all if the web view is gone by then.
using ScriptSink = std::function<void(std::string script)>;

// Handles one text posted by web view `webview` from the page load `document` (the token its
// relay drew) at `frame_url`: a readable text goes to `dispatcher` and its answer comes back as a
// relay answer script for that page load only. An unreadable one fails the call through
// `reject`, the failure id the relay read from a call of the page's bridge, so that the call
// settles; without one (a text the page posted itself) it gets a console error. A frame URL that
// cannot be parsed makes the caller count as remote.
void handle_posted_message(Dispatcher& dispatcher, const WebviewRef& webview, std::string_view text,
                           std::string_view frame_url, std::string_view document,
                           std::optional<CallbackId> reject, ScriptSink evaluate);

}  // namespace quillo
