#pragma once

#include "host/gtk/toolkit.hpp"

#include "core/app_config.hpp"

namespace quillo::gtk {

// Places a realised window as its settings ask: sized to fit the work area and, on X11, centred
// in it. Only X11 lets a client position its windows; elsewhere the compositor places them and
// only the size is fitted, to the whole monitor.
void place_window(GtkWindow* window, const WindowSpec& window_config);

}  // namespace quillo::gtk
