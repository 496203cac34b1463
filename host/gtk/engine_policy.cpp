#include "host/gtk/engine_policy.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "host/gtk/callback.hpp"
#include "host/gtk/downloads.hpp"
#include "host/gtk/native_window.hpp"
#include "host/gtk/rendering.hpp"
#include "host/own_scheme.hpp"
#include "host/window.hpp"

namespace quillo::gtk {
namespace {

// The key under which a permission dialog holds the engine's request until it is answered.
constexpr const char* kRequestKey = "quillo-permission-request";

// The address without what may hold a secret (its user, query and fragment), and cut short.
std::string address_for_log(std::string_view uri) {
  const auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) return "an address that cannot be read";
  boost::urls::url address(*parsed);
  address.remove_userinfo().remove_query().remove_fragment();
  std::string text(address.buffer());
  constexpr std::size_t kLongest = 200;
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text;
}

// Whether the document `response` brings to the main frame is shown, as its window decides.
bool shows_document(NativeWindow& window, WebKitResponsePolicyDecision* response) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return true;
  WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(answer);
  const auto header = [headers](const char* name) -> std::optional<std::string_view> {
    const char* value = headers ? soup_message_headers_get_list(headers, name) : nullptr;
    return value ? std::optional<std::string_view>(value) : std::nullopt;
  };
  const char* uri = webkit_uri_response_get_uri(answer);
  const PageResponse verdict = window.host.on_page_response(
      uri ? uri : "", webkit_uri_response_get_status_code(answer),
      {header("Cross-Origin-Opener-Policy"), header("Cross-Origin-Embedder-Policy")});
  if (verdict != PageResponse::Show) {
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "page: not cross-origin isolated, not shown: %s",
          address_for_log(uri ? uri : "").c_str());
  }
  return verdict == PageResponse::Show;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        // Every navigation is allowed, to other sites as well: the shell has no browser to hand
        // links to.
        webkit_policy_decision_use(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Nothing is saved, and the page stays where it was.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (shows_response(response) && shows_document(window_of(data), response)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
    }
    return FALSE;
  });
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // No new windows: window.open() returns null.
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // No panel ever: alert returns, confirm answers false, prompt answers null, and leaving a page
  // is never held up.
  return guarded(TRUE, [&] {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
      case WEBKIT_SCRIPT_DIALOG_ALERT:
      case WEBKIT_SCRIPT_DIALOG_PROMPT:
        break;
    }
    return TRUE;
  });
}

void on_media_answer(GtkDialog* dialog, int response, gpointer) {
  guarded([&] {
    auto* request =
        static_cast<WebKitPermissionRequest*>(g_object_get_data(G_OBJECT(dialog), kRequestKey));
    if (response == GTK_RESPONSE_ACCEPT) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    destroy_window(GTK_WINDOW(dialog));
  });
}

std::string page_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return "this page";
  auto parsed = boost::urls::parse_uri(uri);
  return parsed ? origin_of(*parsed) : std::string(uri);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  return guarded(TRUE, [&] {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    bool camera = webkit_user_media_permission_is_for_video_device(media);
    bool microphone = webkit_user_media_permission_is_for_audio_device(media);
    const char* what = camera && microphone ? "your camera and microphone"
                       : camera             ? "your camera"
                                            : "your microphone";
    std::string question = "Allow " + page_origin(view) + " to use " + what + "?";
    GtkWidget* dialog = gtk_message_dialog_new(
        window_of_widget(GTK_WIDGET(view)),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    // The dialog holds the request: a dialog that goes unanswered (its window closed with it)
    // drops it, and the engine denies a request dropped unanswered.
    g_object_set_data_full(G_OBJECT(dialog), kRequestKey, g_object_ref(request), g_object_unref);
    g_signal_connect(dialog, "response", G_CALLBACK(on_media_answer), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
    return TRUE;
  });
}

}  // namespace

void connect_engine_policy(NativeWindow& window, WebKitWebView* view) {
  connect(window, view, "decide-policy", G_CALLBACK(on_decide_policy));
  connect(window, view, "create", G_CALLBACK(on_create));
  connect(window, view, "script-dialog", G_CALLBACK(on_script_dialog));
  connect(window, view, "permission-request", G_CALLBACK(on_permission_request));
}

}  // namespace quillo::gtk
