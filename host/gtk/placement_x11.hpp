#pragma once

#include <gtk/gtk.h>

#include "core/app_config.hpp"

namespace quillo::gtk {

// Places a realised window as its settings ask (centred in the work area, kept inside it). Only
// X11 lets a client position its windows; elsewhere the compositor places them and this does
// nothing.
void place_window(GtkWindow* window, const WindowSpec& window_config);

}  // namespace quillo::gtk
