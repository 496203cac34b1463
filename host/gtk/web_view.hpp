#pragma once

#include <string_view>

#include "host/gtk/toolkit.hpp"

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
// the message relay and the input script with their message handlers; puts it in the window below
// the notice of an ended page, with the engine's decisions (engine_policy.hpp), the bridge's
// transport (scheme_transport.hpp) and the page's input (page_input.hpp), and focuses it when the
// window is visible and focused.
Result<void> create_web_view(NativeWindow& window, NativeContext& context,
                             const WindowSpec& window_config, const WebViewSetup& setup);

// Runs an editing command (copy, paste, ...) on `view`.
void edit_web_view(NativeWindow& window, EditCommand command);

}  // namespace quillo::gtk
