// The bare engine the shell is measured against: one 1280 x 840 window, one web view with the
// engine's default settings, and one custom scheme whose handler answers every request at once.
// It loads the same compiled-in address as the shell. Nothing here is tuned: every difference
// the bench shows is the shell's doing.

#include "host/gtk/toolkit.hpp"

#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kScheme = "bench";
constexpr std::string_view kAnswer = "\"data not found\"";

// Answers with `body`, a static text, and the headers "Access-Control-Allow-Origin: *" and `more`.
void answer(WebKitURISchemeRequest* request, guint status, const char* type, std::string_view body,
            std::initializer_list<std::pair<const char*, const char*>> more = {}) {
  GBytes* bytes = g_bytes_new_static(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  for (const auto& [name, value] : more) soup_message_headers_append(headers, name, value);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // Takes the headers.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Reads the whole body, as a handler that looks at the call must, and answers at once with the
// same headers and body the shell gives a failed call. A request without a key is refused
// unread: what it costs is then the engine's alone.
void on_request(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (request_headers == nullptr ||
      soup_message_headers_get_one(request_headers, "Korvo-Invoke-Key") == nullptr) {
    answer(request, 500, "text/plain", "missing Korvo-Invoke-Key header");
    return;
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    static char chunk[64 * 1024];
    while (g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr) > 0) {
    }
    g_object_unref(body);
  }
  answer(request, 200, "application/json", kAnswer,
         {{"Access-Control-Allow-Headers", "*"},
          {"Access-Control-Expose-Headers", "Korvo-Response"},
          {"Korvo-Response", "error"}});
}

#if QUILLO_GTK == 3
gboolean on_close_request(GtkWindow*, GdkEvent*, gpointer loop) {
#else
gboolean on_close_request(GtkWindow*, gpointer loop) {
#endif
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return FALSE;
}

}  // namespace

int main() {
  using namespace quillo::gtk;
  if (!init_toolkit()) {
    std::fputs("quillo-bench-baseline: cannot open a display\n", stderr);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, nullptr, nullptr);
  // Without these the page on the http origin may not fetch from the scheme at all.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

#if QUILLO_GTK == 3
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
#else
  GtkWidget* window = gtk_window_new();
#endif
  gtk_window_set_title(GTK_WINDOW(window), "Baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  g_signal_connect(window, kCloseSignal, G_CALLBACK(on_close_request), loop);

  GtkWidget* view = webkit_web_view_new();
  set_window_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), QUILLO_BENCH_APP_URL);
  gtk_window_present(GTK_WINDOW(window));

  g_main_loop_run(loop);
  destroy_window(GTK_WINDOW(window));
  g_main_loop_unref(loop);
  return 0;
}
