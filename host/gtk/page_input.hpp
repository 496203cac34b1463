#pragma once

#include "host/gtk/toolkit.hpp"

#include "core/app_config.hpp"

namespace quillo {
struct NativeWindow;
}  // namespace quillo

namespace quillo::gtk {

// The input of the page in `window`, whose view is in place: the extra mouse buttons replayed to
// the page, file drops (when the window takes them) reported to the host, and the order of keys
// and clicks (InputOrder), with the input script's "input" handler of `content`. The order keeper's
// controller sees the window's input before the window's other controllers do, so that what it
// holds reaches them once: GTK runs the controllers of a phase from the last one added, so this
// comes after every other controller of the window.
void attach_page_input(NativeWindow& window, WebKitUserContentManager* content,
                       const WindowSpec& window_config);

}  // namespace quillo::gtk
