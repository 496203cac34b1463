#include "host/gtk/accessibility.hpp"

#include <string>

#include "host/gtk/menu.hpp"

namespace quillo::gtk {
namespace {

void set_label(GtkWidget* widget, const std::string& label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
}

}  // namespace

void name_menu_bar(GtkWindow* window, const std::vector<std::string>& titles) {
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
  if (bar == nullptr) return;
  set_label(bar, "Main menu");
  // Each title of the bar holds the popover that opens as its menu.
  std::size_t index = 0;
  for (GtkWidget* title = gtk_widget_get_first_child(bar);
       title != nullptr && index < titles.size();
       title = gtk_widget_get_next_sibling(title), ++index) {
    for (GtkWidget* child = gtk_widget_get_first_child(title); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (GTK_IS_POPOVER(child)) set_label(child, titles[index]);
    }
  }
}

void name_application_for_accessibility(const std::string& name) { g_set_prgname(name.c_str()); }

}  // namespace quillo::gtk
