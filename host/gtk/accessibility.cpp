/*
 * Gives the menu bar, its menus and the program the names that assistive technologies read,
 * through ATK on GTK 3 and GtkAccessible on GTK 4.
 */
#include "host/gtk/accessibility.hpp"

#include <string>

#include "host/gtk/menu.hpp"

namespace quillo::gtk {
namespace {

void set_label(GtkWidget* widget, const std::string& label) {
#if QUILLO_GTK == 3
  atk_object_set_name(gtk_widget_get_accessible(widget), label.c_str());
#else
  // The variadic property list ends at -1.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
#endif
}

}  // namespace

void name_menu_bar(GtkWindow* window, const std::vector<std::string>& titles) {
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
  if (bar == nullptr) return;
  set_label(bar, "Main menu");
  std::size_t index = 0;
  for_each_child(bar, [&](GtkWidget* title) {
    GtkWidget* menu = menu_of_title(title);
    if (menu != nullptr && index < titles.size()) set_label(menu, titles[index]);
    // Counts titles without a menu too, so later menus still match their own position in the list.
    ++index;
  });
}

void name_application_for_accessibility(const std::string& name) { g_set_prgname(name.c_str()); }

}  // namespace quillo::gtk
