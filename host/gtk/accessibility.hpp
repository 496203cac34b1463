#pragma once

#include <string>
#include <vector>

#include "host/gtk/toolkit.hpp"

namespace quillo::gtk {

// Gives the window's menu bar and each of its menus a name for assistive technologies: GTK 4.8
// names the bar after its widget class and its menus not at all, GTK 3 neither. `titles` are the
// menus' titles as shown, in the bar's order.
void name_menu_bar(GtkWindow* window, const std::vector<std::string>& titles);

// Makes the application appear under `name` on the accessibility bus. GTK 4.8 shows the program
// name there, which stays the application identifier until the windows exist, because the window
// class and the engine's defaults are taken from it.
void name_application_for_accessibility(const std::string& name);

}  // namespace quillo::gtk
