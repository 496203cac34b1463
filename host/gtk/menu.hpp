#pragma once

#include <string_view>

#include <gtk/gtk.h>

namespace quillo::gtk {

class Shell;
struct Shortcut;

// Installs the application's menu bar: a GMenu built from the application's menu model, the
// actions its items run and their accelerators.
void install_menu(Shell& shell);

// Runs the menu item whose accelerator is this key press; false when no item has it.
bool activate_shortcut(Shell& shell, guint keyval, GdkModifierType state);

// The menu item whose accelerator is this key press, or nullptr.
const Shortcut* find_shortcut(Shell& shell, guint keyval, GdkModifierType state);

// Runs a menu item's action, named with its group ("app.quit").
void activate_action(Shell& shell, std::string_view action);

}  // namespace quillo::gtk
