#include "bridge/scheme_handler.hpp"

#include <boost/json/serialize.hpp>

#include "bridge/http_text.hpp"
#include "bridge/json_text.hpp"
#include "bridge/media_type.hpp"
#include "bridge/url_text.hpp"

namespace quillo {
namespace {

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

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

}  // namespace

Result<InvokeMessage> parse_invoke_request(SchemeRequest request) {
  InvokeMessage message;
  message.command = command_from_uri(request.uri);

  std::string content_type = "application/octet-stream";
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

  if (content_type == "application/octet-stream") {
    message.body = std::move(request.body);
  } else if (content_type == "application/json") {
    if (request.body.empty()) {
      message.body = boost::json::value(boost::json::object());
    } else {
      auto body =
          parse_json({reinterpret_cast<const char*>(request.body.data()), request.body.size()});
      if (!body) return body.error();
      message.body = std::move(*body);
    }
  } else {
    return Error{"content type " + content_type + " is not implemented"};
  }

  message.headers = std::move(request.headers);
  return message;
}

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
  auto message = parse_invoke_request(std::move(request));
  if (!message) {
    reply(text_response(500, message.error().message));
    return;
  }
  dispatcher.dispatch(*webview, std::move(*message),
                      [reply = std::move(reply)](InvokeResponse response) {
                        reply(scheme_response(std::move(response)));
                      });
}

}  // namespace quillo
