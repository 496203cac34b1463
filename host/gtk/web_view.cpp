/*
 * Builds the WebKitGTK side of a window, on GTK 3 or 4 as QUILLO_GTK selects. A web context comes
 * first and holds what outlasts a single view: website data, cookies and the custom URL schemes. A
 * web view is then made in such a context, given its scripts and message handlers before it
 * exists, placed in the window and wired to the window's record. Later edit commands go through
 * that record's view: the page is asked first, and the engine's own command runs from the
 * asynchronous answer.
 */
#include "host/gtk/web_view.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/scripts/page_scripts.hpp"
#include "host/application.hpp"
#include "host/gtk/callback.hpp"
#include "host/gtk/downloads.hpp"
#include "host/gtk/engine_policy.hpp"
#include "host/gtk/native_window.hpp"
#include "host/gtk/page_input.hpp"
#include "host/gtk/page_recovery.hpp"
#include "host/gtk/rendering.hpp"
#include "host/gtk/scheme_transport.hpp"
#include "host/gtk/window_keys.hpp"
#include "host/menu_actions.hpp"
#include "host/window.hpp"

namespace quillo::gtk {
namespace {

// Reports two of WebKit's load events to the host. Started is sent at commit, once content begins
// to arrive, so a redirect or a request still pending reports nothing. The engine's URI may be
// null, which becomes an empty string.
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

// Copies the joined path into the returned string before OwnedString frees GLib's buffer. Base
// "/home/u/.local/share" with identifier "app" gives "/home/u/.local/share/app".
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
  // A context with its own directory keeps its cache inside it: "/srv/a" gives "/srv/a/cache".
  // Otherwise data and cache go to separate homes, each under the identifier.
  std::string cache_dir = folder ? data_folder(data_dir.c_str(), "cache")
                                 : data_folder(g_get_user_cache_dir(), identifier);
#if QUILLO_GTK == 3
  context->website_data = Ref<WebsiteData>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  context->context = Ref<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(context->website_data.get()));
  WebKitCookieManager* cookie_manager =
      webkit_website_data_manager_get_cookie_manager(context->website_data.get());
  cancel_downloads(context->context.get());
#else
  context->website_data =
      Ref<WebsiteData>::adopt(webkit_network_session_new(data_dir.c_str(), cache_dir.c_str()));
  context->context = Ref<WebKitWebContext>::adopt(webkit_web_context_new());
  WebKitCookieManager* cookie_manager =
      webkit_network_session_get_cookie_manager(context->website_data.get());
  // In this API downloads belong to the network session, not to the web context as on GTK 3, so
  // each session needs this call.
  cancel_downloads(context->website_data.get());
#endif
  // The engine keeps cookies in memory unless told where to store them.
  OwnedString cookies(g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr));
  // The file lies in data_dir, so contexts with different data directories do not share cookies.
  webkit_cookie_manager_set_persistent_storage(cookie_manager, cookies.get(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  if (entry.allows_automation) {
    // WebKit lets one context at a time allow automation; a second request has no effect.
    webkit_web_context_set_automation_allowed(context->context.get(), TRUE);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context->context.get());
  for (const std::string& scheme : entry.registered_schemes) {
    // `app` is passed as a bare pointer with no destroy callback, so it must outlive the requests
    // this context can still deliver.
    webkit_web_context_register_uri_scheme(context->context.get(), scheme.c_str(),
                                           on_scheme_request, &app, nullptr);
    // An https page may call both schemes.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Being secure only lifts the mixed-content block; a cross-origin request also needs the
    // scheme to be CORS-enabled.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  return context;
}

Result<void> create_web_view(NativeWindow& window, NativeContext& context,
                             const WindowSpec& window_config, const WebViewSetup& setup) {
  auto settings = Ref<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), !window_config.javascriptDisabled);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_fullscreen(settings.get(), TRUE);
  // An unset devtools option counts as off.
  webkit_settings_set_enable_developer_extras(settings.get(),
                                              window_config.devtools.value_or(false));
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  apply_rendering_path(settings.get());
  if (window_config.userAgent) {
    webkit_settings_set_user_agent(settings.get(), window_config.userAgent->c_str());
  }

  auto content = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const std::string& script : setup.scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), user_script);
    // The content manager holds its own reference, so the one from creation is given back here.
    webkit_user_script_unref(user_script);
  }
  // The relay in the main frame, and the input script in every frame, with their message handlers.
  std::vector<std::tuple<std::string, WebKitUserContentInjectedFrames, const char*>> bridge = {
      {std::string(setup.relay_script), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, "ipc"}};
  if (kInputGate) {
    bridge.emplace_back(std::string(kInputEchoScript), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                        "input");
  }
  // These scripts run in kBridgeWorld, which shares the page's DOM but not its script variables. A
  // handler is registered for one world, so it must name the same world as the script that posts
  // to it.
  for (const auto& [script, frames, handler] : bridge) {
    WebKitUserScript* bridge_script = webkit_user_script_new_for_world(
        script.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(content.get(), bridge_script);
    webkit_user_script_unref(bridge_script);
    if (!register_message_handler(content.get(), handler, kBridgeWorld)) {
      return Error{std::string("the engine refused the script-message handler \"") + handler +
                   "\""};
    }
  }

#if QUILLO_GTK == 3
  // A private window's view keeps its website data in memory alone.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.context.get(), "is-ephemeral",
                   window_config.incognito ? TRUE : FALSE, "settings", settings.get(),
                   "user-content-manager", content.get(), nullptr));
#else
  // Starts as a second reference to the context's session; a private window replaces it with a
  // session of its own, leaving the shared one untouched.
  Ref<WebsiteData> session = context.website_data;
  if (window_config.incognito) {
    session = Ref<WebsiteData>::adopt(webkit_network_session_new_ephemeral());
    // The call made in create_web_context() covers only the context's session, not this new one.
    cancel_downloads(session.get());
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.context.get(), "network-session", session.get(),
      "settings", settings.get(), "user-content-manager", content.get(), nullptr));
#endif
  // Up to here the window's record is unchanged, so an early error leaves no half-attached view in
  // it.
  if (view == nullptr) return Error{"the engine refused the web view"};
  connect_bridge_messages(window, content.get());
  // The window owns the view from here, below the notice of an ended page; the record borrows it.
  window.view = view;
  set_window_child(window.window, attach_page_recovery(window));
  // Lets code that has only the view find the record. The pointer is stored without ownership.
  g_object_set_data(G_OBJECT(view), kNativeWindowKey, &window);

  if (window_config.backgroundColor) {
    const Color& color = *window_config.backgroundColor;
    // GDK wants channels from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2. The float divisor
    // matters, since integer division would turn 51 into 0. A configured colour takes precedence
    // over `transparent`.
    GdkRGBA rgba{color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f,
                 color.alpha / 255.0f};
    webkit_web_view_set_background_color(view, &rgba);
  } else if (window_config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }

  // This function requests no load itself, so one started after it returns meets these handlers
  // from its first event.
  connect_engine_policy(window, view);
  connect(window, view, "load-changed", G_CALLBACK(on_load_changed));
  attach_window_keys(window);
  attach_page_input(window, content.get(), window_config);
  if (window_config.visible && window_config.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}

namespace {

// With no default case, the compiler can warn when a new EditCommand is missing here. A value
// outside the enum falls through to Copy, which does not alter the page.
const char* editing_command(EditCommand command) {
  switch (command) {
    case EditCommand::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case EditCommand::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case EditCommand::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case EditCommand::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case EditCommand::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case EditCommand::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
  }
  return WEBKIT_EDITING_COMMAND_COPY;
}

// The page's answer to the key offered for an Edit item: unless it took the key, the engine's own
// command runs, in the web view that still shows the page.
void on_edit_key_answer(GObject* view, GAsyncResult* result, gpointer data) {
  // The command travels inside the pointer value itself, so there is nothing to free, even when
  // the evaluation is cancelled.
  const auto command = static_cast<EditCommand>(GPOINTER_TO_INT(data));
  // Cancelled with the window, or the page's process has gone: nothing to act on.
  const Ref<JSCValue> value = evaluation_result(view, result);
  if (!value) return;
  // True means the page handled the key; running the engine's command too would, for a paste,
  // insert the text twice.
  if (jsc_value_to_boolean(value.get())) return;
  webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), editing_command(command));
}

}  // namespace

// Returns before the edit has happened: the script's result arrives later in on_edit_key_answer(),
// which decides whether the engine acts. The window's view must already be set.
void edit_web_view(NativeWindow& window, EditCommand command) {
  // The page's editor has the keyboard again first, as it has for the item's key: the menu took
  // it, and an editor that reads its input only while it has the focus misses a paste meanwhile.
  gtk_widget_grab_focus(GTK_WIDGET(window.view));
  // The entry found is dereferenced next, so a new EditCommand needs an entry in menu_actions() as
  // well as a case in editing_command().
  const auto action = std::ranges::find_if(
      menu_actions(), [&](const MenuAction& entry) { return entry.edit == command; });
  const std::string script = scripts::edit_key_script(action->name, false);
  // The length of -1 tells the engine that the script is null-terminated. Passing answer_check
  // makes the evaluation cancellable, and the callback then sees no value and stops.
  webkit_web_view_evaluate_javascript(
      window.view, script.c_str(), -1, kBridgeWorld, "quillo://edit_key.js",
      window.answer_check.get(), on_edit_key_answer, GINT_TO_POINTER(static_cast<int>(command)));
}

}  // namespace quillo::gtk
