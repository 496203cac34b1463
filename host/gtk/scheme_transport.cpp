#include "host/gtk/scheme_transport.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "host/application.hpp"
#include "host/gtk/callback.hpp"
#include "host/gtk/main_loop.hpp"
#include "host/gtk/native_window.hpp"
#include "host/window.hpp"

namespace quillo::gtk {
namespace {

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (soup == nullptr) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer out) {
        static_cast<Headers*>(out)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

// The body stays in the engine's stream until the bridge asks for it, after the request's
// checks; the engine hands it over from memory, so reading it does not wait on anything. A read
// error ends the reading with a failure rather than cutting the body short.
BodyReader request_body(WebKitURISchemeRequest* request) {
  auto stream = Ref<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return {};
  return [stream](std::span<std::uint8_t> out) -> std::ptrdiff_t {
    return g_input_stream_read(stream.get(), out.data(), out.size(), nullptr, nullptr);
  };
}

void finish(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
  auto bytes = Owned<GBytes, g_bytes_unref>(g_bytes_new(answer.body.data(), answer.body.size()));
  auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = Ref<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // Takes the headers.
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  guarded([&] {
    Application& app = *static_cast<Application*>(data);
    NativeWindow* window = native_of(webkit_uri_scheme_request_get_web_view(request));
    Window* host = window != nullptr ? &window->host : nullptr;
    std::string_view scheme = webkit_uri_scheme_request_get_scheme(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);

    if (scheme == kOwnScheme) {
      // The own scheme answers asynchronously, from the main loop, never inside the engine's
      // call: pages may rely on that as they would with a network request.
      post([request = Ref<WebKitURISchemeRequest>::retain(request),
            answer = app.own_scheme_response(host, uri ? uri : "")] {
        finish(request.get(), answer);
      });
      return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SchemeRequest call{method ? method : "GET",
                       uri ? uri : "",
                       request_headers(request),
                       {},
                       request_body(request)};
    // Answers that come at once are given at once, inside the engine's call, which keeps a
    // call's round trip short.
    SchemeReply reply = [request = Ref<WebKitURISchemeRequest>::retain(request)](
                            SchemeResponse answer) { finish(request.get(), answer); };
    if (host != nullptr) {
      host->on_ipc_request(std::move(call), std::move(reply));
    } else {
      app.on_ipc_request_without_window(std::move(call), std::move(reply));
    }
  });
}

namespace {

// A call id member of a posted object, or nothing.
std::optional<CallbackId> id_member(JSCValue* object, const char* name) {
  auto member = Ref<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_number(member.get())) return std::nullopt;
  const double number = jsc_value_to_double(member.get());
  if (!(number >= 0 && number <= UINT32_MAX) || number != std::trunc(number)) return std::nullopt;
  return static_cast<CallbackId>(number);
}

// A string member of a posted object, or nothing.
std::optional<std::string> string_member(JSCValue* object, const char* name) {
  auto member = Ref<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_string(member.get())) return std::nullopt;
  OwnedString text(jsc_value_to_string(member.get()));
  return std::string(text.get());
}

void on_script_message(WebKitUserContentManager*, ScriptMessage* message, gpointer data) {
  guarded([&] {
    JSCValue* value = message_value(message);
    if (!jsc_value_is_object(value)) return;
    // Anything but strings is not a message of the relay.
    auto url = string_member(value, "url");
    auto text = string_member(value, "text");
    auto document = string_member(value, "document");
    if (!url || !text || !document) return;
    window_of(data).host.on_ipc_message(*text, *url, *document, id_member(value, "error"));
  });
}

}  // namespace

void connect_bridge_messages(NativeWindow& window, WebKitUserContentManager* content) {
  connect(window, content, "script-message-received::ipc", G_CALLBACK(on_script_message));
}

void evaluate_script(WebKitWebView* view, std::string_view script, ScriptWorld world) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      world == ScriptWorld::Bridge ? kBridgeWorld : nullptr,
                                      "quillo://bridge", nullptr, nullptr, nullptr);
}

}  // namespace quillo::gtk
