#include "host/gtk/web_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/url/parse.hpp>

#include "bridge/scripts/page_scripts.hpp"
#include "host/application.hpp"
#include "host/content_disposition.hpp"
#include "host/gtk/callback.hpp"
#include "host/gtk/main_loop.hpp"
#include "host/gtk/native_window.hpp"
#include "host/gtk/page_recovery.hpp"
#include "host/window.hpp"

namespace quillo::gtk {
namespace {

// The key under which a permission dialog holds the engine's request until it is answered.
constexpr const char* kRequestKey = "quillo-permission-request";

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

void on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  guarded([&] {
    if (!jsc_value_is_object(value)) return;
    // Anything but strings is not a message of the relay.
    auto url = string_member(value, "url");
    auto text = string_member(value, "text");
    auto document = string_member(value, "document");
    if (!url || !text || !document) return;
    window_of(data).host.on_ipc_message(*text, *url, *document, id_member(value, "error"));
  });
}

// Whether the server asked for the response to be saved rather than shown, whatever its type.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;  // Not an HTTP response.
  const char* value = soup_message_headers_get_one(headers, "Content-Disposition");
  return value != nullptr && parse_disposition(value) == Disposition::Attachment;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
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
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // A response the view cannot show, or one its server marks as an attachment, would
        // become a download; nothing is saved, and the page stays where it was.
        if (webkit_response_policy_decision_is_mime_type_supported(response) &&
            !is_attachment(webkit_response_policy_decision_get_response(response))) {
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

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  guarded([&] { webkit_download_cancel(download); });  // Nothing is ever written to disk.
}

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  return guarded(TRUE, [&] {
    webkit_download_cancel(download);
    return TRUE;
  });
}

void on_download_created(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  guarded([&] {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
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
    gtk_window_destroy(GTK_WINDOW(dialog));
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
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr,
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

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  guarded([&] {
    Window& host = window_of(data).host;
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED) {
      host.on_page_load(uri ? uri : "", PageLoadStage::Started);
    } else if (event == WEBKIT_LOAD_FINISHED) {
      host.on_page_load(uri ? uri : "", PageLoadStage::Finished);
    }
  });
}

// Extra mouse buttons: 8 (back) and 9 (forward) are taken before the engine sees them and replayed
// to the page as DOM button 3 or 4; the page can cancel the navigation on mouseup.
void on_extra_button(GtkGestureClick* gesture, int n_press, double x, double y, bool press,
                     NativeWindow& window) {
  guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
  if (button != 8 && button != 9) return;
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  GdkModifierType state =
      gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
  int dom_button = button == 8 ? 3 : 4;
  std::uint32_t pressed = 0;
  if (state & GDK_BUTTON1_MASK) pressed |= 1;
  if (state & GDK_BUTTON3_MASK) pressed |= 2;
  if (state & GDK_BUTTON2_MASK) pressed |= 4;
  if (press) pressed |= 1u << dom_button;
  scripts::MouseButtonEvent event;
  event.phase = press ? scripts::MousePhase::press : scripts::MousePhase::release;
  event.button = button == 8 ? scripts::ExtraMouseButton::back : scripts::ExtraMouseButton::forward;
  event.buttons = pressed;
  event.x = x;
  event.y = y;
  event.click_count = static_cast<std::uint32_t>(std::max(n_press, 1));
  event.ctrl_key = (state & GDK_CONTROL_MASK) != 0;
  event.meta_key = (state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  event.shift_key = (state & GDK_SHIFT_MASK) != 0;
  event.alt_key = (state & GDK_ALT_MASK) != 0;
  window.host.evaluate(scripts::mouse_button_script(event));
}

void on_button_pressed(GtkGestureClick* gesture, int n_press, double x, double y, gpointer data) {
  guarded([&] { on_extra_button(gesture, n_press, x, y, true, window_of(data)); });
}

void on_button_released(GtkGestureClick* gesture, int n_press, double x, double y, gpointer data) {
  guarded([&] { on_extra_button(gesture, n_press, x, y, false, window_of(data)); });
}

// Every input event on its way to the page; see InputOrder.
gboolean on_input_capture(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    return window_of(data).input_order->capture(event) ? TRUE : FALSE;
  });
}

// The key script's messages (see key_echo.js).
void on_key_message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  guarded([&] {
    InputOrder& order = *window_of(data).input_order;
    const double message = jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
    if (message == 1) {
      order.keys_unheard(true);
    } else if (message == 2) {
      order.keys_unheard(false);
    } else if (message == 3) {
      order.press_handed();
    } else {
      order.key_handed();
    }
  });
}

void on_page_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  guarded([&] { window_of(data).input_order->page_gone(); });
}

void on_page_process_swapped(GObject*, GParamSpec*, gpointer data) {
  guarded([&] { window_of(data).input_order->page_gone(); });
}

// File drags are the shell's: the engine never sees them, so pages get no native drop events for
// files from outside.
DragPosition drop_position(double x, double y) { return {drag_coordinate(x), drag_coordinate(y)}; }

std::vector<std::filesystem::path> dropped_paths(GtkDropTarget* target) {
  std::vector<std::filesystem::path> paths;
  const GValue* value = gtk_drop_target_get_value(target);
  if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  auto* files = static_cast<GSList*>(g_value_get_boxed(value));
  for (GSList* l = files; l != nullptr; l = l->next) {
    OwnedString path(g_file_get_path(G_FILE(l->data)));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

void drag_event(gpointer data, const WindowEvent& event) {
  window_of(data).host.on_window_event(event);
}

GdkDragAction on_drag_enter(GtkDropTarget* target, double x, double y, gpointer data) {
  guarded([&] { drag_event(data, DragEnter{dropped_paths(target), drop_position(x, y)}); });
  return GDK_ACTION_COPY;
}

GdkDragAction on_drag_motion(GtkDropTarget*, double x, double y, gpointer data) {
  guarded([&] { drag_event(data, DragOver{drop_position(x, y)}); });
  return GDK_ACTION_COPY;
}

gboolean on_drag_drop(GtkDropTarget* target, const GValue*, double x, double y, gpointer data) {
  guarded([&] { drag_event(data, DragDrop{dropped_paths(target), drop_position(x, y)}); });
  return TRUE;
}

void on_drag_leave(GtkDropTarget*, gpointer data) {
  guarded([&] { drag_event(data, DragLeave{}); });
}

std::string data_folder(const char* base, const std::string& identifier) {
  OwnedString path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

}  // namespace

Result<NativeContextPtr> create_web_context(Application& app, const WebContext& entry) {
  NativeContextPtr context(new NativeContext);
  const std::string& identifier = app.config().identifier;
  const std::optional<std::filesystem::path>& folder = entry.data_directory;
  std::string data_dir = folder ? folder->string() : data_folder(g_get_user_data_dir(), identifier);
  std::string cache_dir = folder ? data_folder(data_dir.c_str(), "cache")
                                 : data_folder(g_get_user_cache_dir(), identifier);
  context->session = Ref<WebKitNetworkSession>::adopt(
      webkit_network_session_new(data_dir.c_str(), cache_dir.c_str()));
  // The engine keeps cookies in memory unless told where to store them.
  OwnedString cookies(g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_network_session_get_cookie_manager(context->session.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_signal_connect(context->session.get(), "download-started", G_CALLBACK(on_download_created),
                   nullptr);
  g_signal_connect_after(context->session.get(), "download-started",
                         G_CALLBACK(on_download_started), nullptr);

  context->context = Ref<WebKitWebContext>::adopt(webkit_web_context_new());
  if (entry.allows_automation) {
    webkit_web_context_set_automation_allowed(context->context.get(), TRUE);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context->context.get());
  for (const std::string& scheme : entry.registered_schemes) {
    webkit_web_context_register_uri_scheme(context->context.get(), scheme.c_str(),
                                           on_scheme_request, &app, nullptr);
    // An https page may call both schemes.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  return context;
}

Result<void> create_web_view(NativeWindow& window, NativeContext& context,
                             const WindowSpec& window_config, const WebViewSetup& setup) {
  Ref<WebKitNetworkSession> session = context.session;
  if (window_config.incognito) {
    session = Ref<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  }

  auto settings = Ref<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), !window_config.javascriptDisabled);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_fullscreen(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(),
                                              window_config.devtools.value_or(false));
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  if (window_config.userAgent) {
    webkit_settings_set_user_agent(settings.get(), window_config.userAgent->c_str());
  }

  auto content = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const std::string& script : setup.scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  // The relay in the main frame, and the key echo in every frame, with their message handlers.
  for (const auto& [script, frames, handler] :
       {std::tuple{std::string(setup.relay_script), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, "ipc"},
        std::tuple{std::string(kKeyEchoScript), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, "keys"}}) {
    WebKitUserScript* bridge_script = webkit_user_script_new_for_world(
        script.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(content.get(), bridge_script);
    webkit_user_script_unref(bridge_script);
    if (!webkit_user_content_manager_register_script_message_handler(content.get(), handler,
                                                                     kBridgeWorld)) {
      return Error{std::string("the engine refused the script-message handler \"") + handler +
                   "\""};
    }
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.context.get(), "network-session", session.get(),
      "settings", settings.get(), "user-content-manager", content.get(), nullptr));
  if (view == nullptr) return Error{"the engine refused the web view"};
  connect(window, content.get(), "script-message-received::ipc", G_CALLBACK(on_script_message));
  window.input_order = std::make_unique<InputOrder>(window.window, GTK_WIDGET(view));
  connect(window, content.get(), "script-message-received::keys", G_CALLBACK(on_key_message));
  // The window owns the view from here, below the notice of an ended page; the record borrows it.
  window.view = view;
  gtk_window_set_child(window.window, attach_page_recovery(window));
  // The order keeper sees the window's input before the window's other controllers do, so that
  // what it holds reaches them once, when it goes on: GTK runs the controllers of a phase from the
  // last one added.
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  connect(window, input, "event", G_CALLBACK(on_input_capture));
  gtk_widget_add_controller(GTK_WIDGET(window.window), input);
  g_object_set_data(G_OBJECT(view), kNativeWindowKey, &window);

  if (window_config.backgroundColor) {
    const Color& color = *window_config.backgroundColor;
    GdkRGBA rgba{color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f,
                 color.alpha / 255.0f};
    webkit_web_view_set_background_color(view, &rgba);
  } else if (window_config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }

  connect(window, view, "decide-policy", G_CALLBACK(on_decide_policy));
  connect(window, view, "create", G_CALLBACK(on_create));
  connect(window, view, "script-dialog", G_CALLBACK(on_script_dialog));
  connect(window, view, "permission-request", G_CALLBACK(on_permission_request));
  connect(window, view, "load-changed", G_CALLBACK(on_load_changed));

  GtkGesture* buttons = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
  connect(window, buttons, "pressed", G_CALLBACK(on_button_pressed));
  connect(window, buttons, "released", G_CALLBACK(on_button_released));
  gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(buttons));

  connect(window, view, "web-process-terminated", G_CALLBACK(on_page_process_gone));
  // A new page id is a new web process taking the page over (a navigation to another site): the
  // keys sent to the old one will not be heard of.
  connect(window, view, "notify::page-id", G_CALLBACK(on_page_process_swapped));

  if (window_config.dragDropEnabled) {
    GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_drop_target_set_preload(drop, TRUE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    connect(window, drop, "enter", G_CALLBACK(on_drag_enter));
    connect(window, drop, "motion", G_CALLBACK(on_drag_motion));
    connect(window, drop, "drop", G_CALLBACK(on_drag_drop));
    connect(window, drop, "leave", G_CALLBACK(on_drag_leave));
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(drop));
  }
  if (window_config.visible && window_config.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}

void evaluate_script(WebKitWebView* view, std::string_view script, ScriptWorld world) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      world == ScriptWorld::Bridge ? kBridgeWorld : nullptr,
                                      "quillo://bridge", nullptr, nullptr, nullptr);
}

void edit_web_view(WebKitWebView* view, EditCommand command) {
  // Edit items act on the focused web view, as the responder chain does on macOS.
  const char* name = nullptr;
  switch (command) {
    case EditCommand::Copy:
      name = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case EditCommand::Cut:
      name = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case EditCommand::Paste:
      name = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case EditCommand::SelectAll:
      name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
    case EditCommand::Undo:
      name = WEBKIT_EDITING_COMMAND_UNDO;
      break;
    case EditCommand::Redo:
      name = WEBKIT_EDITING_COMMAND_REDO;
      break;
  }
  webkit_web_view_execute_editing_command(view, name);
}

}  // namespace quillo::gtk
