#pragma once

#include "host/gtk/toolkit.hpp"

namespace quillo {
struct NativeWindow;
}  // namespace quillo

namespace quillo::gtk {

// Connects the engine's decisions for the view of `window`: every navigation is allowed, no new
// window opens, a response that would become a download is not followed, script dialogs never
// show, and of the permission requests only camera and microphone are asked of the user.
void connect_engine_policy(NativeWindow& window, WebKitWebView* view);

}  // namespace quillo::gtk
