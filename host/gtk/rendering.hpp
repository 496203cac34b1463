#pragma once

#include "host/gtk/toolkit.hpp"

#include "host/rendering.hpp"

namespace quillo::gtk {

// The log domain of the shell's debug messages: G_MESSAGES_DEBUG=Quillo shows them.
inline constexpr const char* kLogDomain = "Quillo";

// Asks the display's GL driver for its renderer (on a GL context of the kind GTK's GL renderer
// uses; GTK has loaded the driver while opening the display), chooses the rendering path with the
// user's variables, and sets it in the environment. Call after GTK has opened the display and
// before any window realises or web view is created.
void choose_rendering_path(GdkDisplay* display);

// Sets on a web view's settings what the chosen rendering path asks of each web view: on the lean
// path, unless the user chose for the engine, its compositing off.
void apply_rendering_path(WebKitSettings* settings);

// Logs, once the window is mapped, which renderer GTK took for it.
void log_window_renderer(GtkWindow* window);

}  // namespace quillo::gtk
