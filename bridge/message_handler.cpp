/*
 * Turns a JSON text posted by a page into an InvokeMessage for the dispatcher, and the
 * dispatcher's answer into a script for the page's relay. Parsing stops at the first failure,
 * whose message then goes out as a script instead of a dispatch. A successful answer runs the
 * call's callback id and a failed one its error id, and both kinds of script carry the document
 * token of the page load that made the call. The answer may come after the handler has returned,
 * so the responder owns everything it uses.
 */
#include "bridge/message_handler.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include <boost/json/serialize.hpp>

#include "bridge/http_text.hpp"
#include "bridge/json_text.hpp"
#include "bridge/url_text.hpp"

namespace quillo {
namespace {

// Above this size an object or array argument is handed to JSON.parse instead of a literal.
constexpr std::size_t kLiteralLimit = 10240;
// The longest JSON.parse('...') argument built; past it the literal is used after all.
constexpr std::size_t kMaxParseArgument = 1073741821;

// Names a JSON value for an error message. Booleans and numbers show their value, as in "integer
// `5`", while strings, arrays and objects give only their kind, which keeps this part of a message
// short however large the value is.
std::string describe(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "boolean `" + boost::json::serialize(value) + "`";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
      return "integer `" + boost::json::serialize(value) + "`";
    case boost::json::kind::double_: {
      // The shortest form that reads back the same, as the page wrote it ("1.5", not "1.5E0").
      std::array<char, 32> text{};
      // The shortest form of a double takes at most 24 characters, so the buffer of 32 is large
      // enough and only the end pointer of the result is needed.
      auto end = std::to_chars(text.data(), text.data() + text.size(), value.get_double()).ptr;
      return "floating point `" + std::string(text.data(), end) + "`";
    }
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
  }
  return "value";
}

Error invalid_type(const boost::json::value& found, std::string_view expected,
                   std::string_view field) {
  return Error{"invalid type: " + describe(found) + ", expected " + std::string(expected) +
               " for field `" + std::string(field) + "`"};
}

// The pointer in the result points into the object passed in, so it is valid only while that
// object lives unchanged. A member that holds null counts as present.
Result<const boost::json::value*> member(const boost::json::object& object, std::string_view name) {
  const boost::json::value* value = object.if_contains(name);
  if (!value) return Error{"missing field `" + std::string(name) + "`"};
  return value;
}

Result<std::string> string_member(const boost::json::object& object, std::string_view name) {
  auto value = member(object, name);
  if (!value) return value.error();
  if (!(*value)->is_string()) return invalid_type(**value, "a string", name);
  return std::string((*value)->get_string());
}

// A JSON integer may be held as int64 or as uint64, so both kinds are accepted and each is range
// checked in its own type before the cast. 4294967295 passes; 4294967296 and -1 give "invalid
// value", and a double such as 1.5 has already failed as an invalid type.
Result<CallbackId> id_member(const boost::json::object& object, std::string_view name) {
  auto value = member(object, name);
  if (!value) return value.error();
  const boost::json::value& v = **value;
  if (!v.is_int64() && !v.is_uint64()) return invalid_type(v, "u32", name);
  bool fits = v.is_int64() ? v.get_int64() >= 0 && v.get_int64() <= UINT32_MAX
                           : v.get_uint64() <= UINT32_MAX;
  if (!fits) {
    return Error{"invalid value: " + describe(v) + ", expected u32 for field `" +
                 std::string(name) + "`"};
  }
  return static_cast<CallbackId>(v.is_int64() ? static_cast<std::uint64_t>(v.get_int64())
                                              : v.get_uint64());
}

// Headers are added to the message while they are being checked, so a failure can leave it partly
// filled; parse_posted_message then returns the error and drops the message. Null options count as
// none, and members other than the two read here are ignored.
Result<void> read_options(const boost::json::value& options, PostedMessage& message) {
  if (options.is_null()) return {};
  if (!options.is_object()) return invalid_type(options, "an object", "options");
  const boost::json::object& object = options.get_object();

  if (const boost::json::value* headers = object.if_contains("headers")) {
    if (!headers->is_object()) return invalid_type(*headers, "an object", "headers");
    for (const auto& [name, value] : headers->get_object()) {
      if (!value.is_string()) return invalid_type(value, "a string", "headers");
      std::string_view text = value.get_string();
      // A JSON string can hold characters that an HTTP header cannot, so name and value are held
      // to the HTTP rules before they are stored.
      if (!is_http_token(name) || !is_field_value(text)) {
        return Error{"invalid header `" + std::string(name) + "` `" + std::string(text) + "`"};
      }
      message.headers.emplace_back(name, text);
    }
  }
  if (const boost::json::value* blocked = object.if_contains("customProtocolIpcBlocked")) {
    if (!blocked->is_bool()) return invalid_type(*blocked, "a boolean", "customProtocolIpcBlocked");
    message.custom_protocol_ipc_blocked = blocked->get_bool();
  }
  return {};
}

// The relay script can carry only text, so bytes travel as an array of numbers: 0, 10 and 255
// become "[0,10,255]", and an empty buffer becomes "[]".
std::string bytes_as_json(const Bytes& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return out;
}

}  // namespace

// Members are read in a fixed order and the first failure is returned, so a text with several
// mistakes reports the earliest in this order, whatever their order in the text. The payload may
// be any JSON value, null included, as long as it is present.
Result<PostedMessage> parse_posted_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) {
    return Error{"invalid type: " + describe(*parsed) + ", expected an object"};
  }
  const boost::json::object& object = parsed->get_object();
  PostedMessage message;

  auto command = string_member(object, "cmd");
  if (!command) return command.error();
  message.command = std::move(*command);
  auto callback = id_member(object, "callback");
  if (!callback) return callback.error();
  message.callback = *callback;
  auto error = id_member(object, "error");
  if (!error) return error.error();
  message.error = *error;
  auto payload = member(object, "payload");
  if (!payload) return payload.error();
  message.payload = **payload;
  if (const boost::json::value* options = object.if_contains("options")) {
    if (auto read = read_options(*options, message); !read) return read.error();
  }
  auto key = string_member(object, "__KORVO_INVOKE_KEY__");
  if (!key) return key.error();
  message.invoke_key = std::move(*key);
  return message;
}

namespace {

// The argument that gives the page the value of `json`: the text itself, or for long objects and
// arrays a JSON.parse call, which the engine reads faster than a literal.
std::string callback_argument(std::string_view json) {
  // Backslashes and quotes need escaping because the script engine reads the string literal before
  // JSON.parse does: the JSON escape \" must be written \\" to reach the JSON parser intact.
  auto needs_escape = [](char c) { return c == '\\' || c == '\'' || c == '\n' || c == '\r'; };
  auto wrapped_size = [&] {
    return std::string_view("JSON.parse('')").size() + json.size() +
           static_cast<std::size_t>(std::ranges::count_if(json, needs_escape));
  };
  // The size check comes last because it scans the whole text, and the conditions before it spare
  // short texts that scan. One extra character for each escaped one gives the exact length:
  // {"a":"it's"} has 12 characters, so wrapped it would take 14 + 12 + 1 = 27.
  bool use_parse = json.size() > kLiteralLimit &&
                   (json.starts_with('{') || json.starts_with('[')) &&
                   wrapped_size() <= kMaxParseArgument;
  if (!use_parse) return std::string(json);

  std::string argument = "JSON.parse('";
  for (char c : json) {
    // Line breaks are JSON whitespace but would end the string literal, so they are escaped too.
    if (c == '\n') {
      argument += "\\n";
    } else if (c == '\r') {
      argument += "\\r";
    } else {
      if (needs_escape(c)) argument += '\\';
      argument += c;
    }
  }
  argument += "')";
  return argument;
}

// Gives the text as a JSON string with its surrounding quotes, and escapes quotes and backslashes
// inside it: say "hi" becomes "say \"hi\"".
std::string quoted(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

}  // namespace

// The json argument goes into the script as code, so it must be one complete JSON value; plain
// text has to pass through quoted first. Document "d1", id 7 and json [1,2] give
// window.__quilloRelay.answer("d1", 7, [1,2]).
std::string relay_answer_script(std::string_view document, CallbackId id, std::string_view json) {
  return "window.__quilloRelay.answer(" + quoted(document) + ", " + std::to_string(id) + ", " +
         callback_argument(json) + ")";
}

// Takes the message as plain text and quotes it here, so callers must not quote it first, unlike
// for relay_answer_script.
std::string relay_console_error_script(std::string_view document, std::string_view message) {
  return "window.__quilloRelay.consoleError(" + quoted(document) + ", " + quoted(message) + ")";
}

void handle_posted_message(Dispatcher& dispatcher, const WebviewRef& webview, std::string_view text,
                           std::string_view frame_url, std::string_view document,
                           std::optional<CallbackId> reject, ScriptSink evaluate) {
  auto posted = parse_posted_message(text);
  // The ids inside an unreadable text are not available, so the failure goes to the separately
  // supplied id. The message is quoted to make it JSON, and the failure callback receives it as a
  // string.
  if (!posted && reject) {
    evaluate(relay_answer_script(document, *reject, quoted(posted.error().message)));
    return;
  }
  if (!posted) {
    evaluate(relay_console_error_script(document, posted.error().message));
    return;
  }
  InvokeMessage message;
  message.command = std::move(posted->command);
  message.callback = posted->callback;
  message.error = posted->error;
  // An empty URL is never local, so a caller whose address cannot be read gets the access check.
  message.caller_url = parse_page_url(frame_url).value_or(boost::urls::url());
  message.body = std::move(posted->payload);
  message.headers = std::move(posted->headers);
  message.invoke_key = std::move(posted->invoke_key);

  // The document view may end with this call, so the responder keeps its own string, along with
  // both ids and the sink. The sink is moved away here and must not be used below this point.
  Responder respond = [evaluate = std::move(evaluate), document = std::string(document),
                       callback = posted->callback,
                       error = posted->error](InvokeResponse response) {
    // std::visit needs an overload for each kind of answer in InvokeResponse; the overload picks
    // both the id to run and the way the value becomes JSON. The document reference is to the
    // lambda's own string, which outlives the visit.
    struct Script {
      const std::string& document;
      CallbackId callback, error;
      std::string operator()(const JsonResult& r) const {
        return relay_answer_script(document, callback, r.json);
      }
      std::string operator()(const BytesResult& r) const {
        return relay_answer_script(document, callback, bytes_as_json(r.bytes));
      }
      std::string operator()(const Failure& r) const {
        return relay_answer_script(document, error, boost::json::serialize(r.value));
      }
    };
    evaluate(std::visit(Script{document, callback, error}, response));
  };
  dispatcher.dispatch(webview, std::move(message), std::move(respond));
}

}  // namespace quillo
