#pragma once

#include <gtk/gtk.h>

namespace quillo::gtk {

class Shell;

// Installs the application's menu bar: a GMenu built from the application's menu model, the
// actions its items run and their accelerators.
void install_menu(Shell& shell);

// Runs the menu item whose accelerator is this key press; false when no item has it.
bool activate_shortcut(Shell& shell, guint keyval, GdkModifierType state);

}  // namespace quillo::gtk
