#pragma once

#include <string_view>

#include "host/gtk/toolkit.hpp"

#include "host/platform.hpp"

namespace quillo::gtk {

// The bridge's transport on the engine's side: the requests of the context's URL schemes and the
// relay's posted messages in, the answers out as scripts.

// Answers a request of one of the context's URL schemes: the own scheme's from the main loop, the
// "ipc" scheme's through the host of the window whose view made it, or through `app` (the
// Application) when that window is gone.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer app);

// Hands the texts the relay posts to the "ipc" handler of `content` to the host of `window`.
void connect_bridge_messages(NativeWindow& window, WebKitUserContentManager* content);

// Runs `script` in the main frame of `view`, in `world`, without waiting for its result.
void evaluate_script(WebKitWebView* view, std::string_view script, ScriptWorld world);

}  // namespace quillo::gtk
