#pragma once

#include <vector>

#include "host/gtk/toolkit.hpp"

#include "host/menu_model.hpp"

namespace quillo {
class Application;
struct NativeWindow;
}  // namespace quillo

namespace quillo::gtk {

// A menu item's key: an accelerator in GTK syntax and the action it runs.
struct Shortcut {
  guint key = 0;                   // Lower case, as gdk_keyval_to_lower() gives it.
  GdkModifierType modifiers = {};  // Within gtk_accelerator_get_default_mod_mask().
  PredefinedAction kind;
};

// Installs `menu` as the application's menu bar: a GMenu whose items run "app." actions (Quit,
// Hide, About) on `app` and "win." actions (the window's own and the editing ones) on the window
// whose menu bar it is; add_window_actions() gives each window its "win." actions. The items'
// keys land in `shortcuts`.
void install_menu(GtkApplication* gtk_app, Application& app, const MenuBar& menu,
                  std::vector<Shortcut>& shortcuts);

// Gives `window` the "win." actions of the menu, run on its host.
void add_window_actions(NativeWindow& window);

// Makes the mnemonics of `window`'s menu bar wait for the page, as its menu shortcuts do: GTK
// matches mnemonics before the focused widget sees the key, so the page would never get Alt and a
// menu's letter. Call once the window has its menu bar.
void defer_menu_mnemonics(GtkWindow* window);

// Gives the keyboard back to the page of `window` whenever its menus shut (by an item, by Escape,
// by a click elsewhere), as GTK's applications give it back to the widget that had it. Call once
// the window has its menu bar.
void return_focus_after_menus(NativeWindow& window);

// Whether this key press is the mnemonic of a menu of `window`'s menu bar (Alt and the underlined
// letter).
bool is_menu_mnemonic(GtkWindow* window, guint keyval, GdkModifierType state);
// Opens the menu of `window`'s menu bar whose mnemonic is this key press; false when none is.
bool open_menu_by_mnemonic(GtkWindow* window, guint keyval, GdkModifierType state);

// Borrowed: the menu that a title of the menu bar opens (a popover on GTK 4, a menu on GTK 3),
// or null.
GtkWidget* menu_of_title(GtkWidget* title);

// Borrowed: the first descendant of `widget` that is a menu bar, or null.
GtkWidget* find_menu_bar(GtkWidget* widget);

// The menu item whose accelerator is this key press, or null.
const Shortcut* find_shortcut(const std::vector<Shortcut>& shortcuts, guint keyval,
                              GdkModifierType state);

}  // namespace quillo::gtk
