#include "host/gtk/downloads.hpp"

#include "host/content_disposition.hpp"
#include "host/gtk/callback.hpp"

namespace quillo::gtk {
namespace {

// Whether the server asked for the response to be saved rather than shown, whatever its type.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;  // Not an HTTP response.
  const char* value = soup_message_headers_get_one(headers, "Content-Disposition");
  return value != nullptr && parse_disposition(value) == Disposition::Attachment;
}

void on_download_started(GObject*, WebKitDownload* download, gpointer) {
  guarded([&] { webkit_download_cancel(download); });  // Nothing is ever written to disk.
}

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  return guarded(TRUE, [&] {
    webkit_download_cancel(download);
    return TRUE;
  });
}

void on_download_created(GObject*, WebKitDownload* download, gpointer) {
  guarded([&] {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  });
}

}  // namespace

void cancel_downloads(gpointer source) {
  g_signal_connect(source, "download-started", G_CALLBACK(on_download_created), nullptr);
  g_signal_connect_after(source, "download-started", G_CALLBACK(on_download_started), nullptr);
}

bool shows_response(WebKitResponsePolicyDecision* response) {
  return webkit_response_policy_decision_is_mime_type_supported(response) &&
         !is_attachment(webkit_response_policy_decision_get_response(response));
}

}  // namespace quillo::gtk
