#pragma once

#include <vector>

#include <gtk/gtk.h>

#include "host/menu_model.hpp"

namespace quillo::gtk {

class Shell;
struct Shortcut;

// Installs `menu` as the application's menu bar: a GMenu with an "app." action for each
// predefined item, whose activation goes to the application. The items' keys land in `shortcuts`.
void install_menu(Shell& shell, const MenuBar& menu, std::vector<Shortcut>& shortcuts);

// Runs the menu item whose accelerator is this key press; false when no item has it.
bool activate_shortcut(Shell& shell, guint keyval, GdkModifierType state);

// The menu item whose accelerator is this key press, or null.
const Shortcut* find_shortcut(Shell& shell, guint keyval, GdkModifierType state);

}  // namespace quillo::gtk
