#pragma once

#include <string_view>

#include <webkit/webkit.h>

#include "core/app_config.hpp"
#include "core/result.hpp"
#include "host/platform.hpp"

namespace quillo {
class Application;
}  // namespace quillo

namespace quillo::gtk {

// Makes the engine's web context for `context`: a network session with persistent website data
// (under the XDG data and cache homes, named after the identifier, or in the context's data
// directory), downloads cancelled, automation when marked, and the context's URL schemes
// registered as secure and CORS-enabled, their requests handed to the host of the window that
// made them (or to `app` when that window is gone).
Result<NativeContextPtr> create_web_context(Application& app, const WebContext& context);

// Makes the web view of `window` in `context` from the window's settings, with the page scripts,
// the message relay and the "ipc" message channel, the engine's decisions (navigation, new
// windows, dialogs, permissions), the extra mouse buttons and file drops; puts it in the window
// and focuses it when the window is visible and focused.
Result<void> create_web_view(NativeWindow& window, NativeContext& context,
                             const WindowSpec& window_config, const WebViewSetup& setup);

// Runs `script` in the main frame of `view`, in `world`, without waiting for its result.
void evaluate_script(WebKitWebView* view, std::string_view script, ScriptWorld world);

// Runs an editing command (copy, paste, ...) on `view`.
void edit_web_view(WebKitWebView* view, EditCommand command);

}  // namespace quillo::gtk
