#pragma once

// The calls that differ between the two toolkits the backend builds on: GTK 4 with the engine's
// GTK 4 API (QUILLO_GTK == 4), and GTK 3 with its GTK 3 API (QUILLO_GTK == 3), which hands the
// page's accessibility tree to the desktop's screen readers on every GTK release. Everything else
// of the backend is written once, against these and the calls both toolkits share.

#include <gtk/gtk.h>

#if QUILLO_GTK == 3
#include <webkit2/webkit2.h>
#else
#include <webkit/webkit.h>
#endif

namespace quillo::gtk {

inline constexpr int kToolkit = QUILLO_GTK;

#if QUILLO_GTK == 3

// Where a web context keeps its website data: cookies, storage, caches.
using WebsiteData = WebKitWebsiteDataManager;
// What a script-message handler is handed.
using ScriptMessage = WebKitJavascriptResult;
inline JSCValue* message_value(ScriptMessage* message) {
  return webkit_javascript_result_get_js_value(message);
}
inline gboolean register_message_handler(WebKitUserContentManager* content, const char* name,
                                         const char* world) {
  return webkit_user_content_manager_register_script_message_handler_in_world(content, name, world);
}

inline constexpr GdkModifierType kAltMask = GDK_MOD1_MASK;
// A window's "close-request": the window manager's close button or Alt+F4.
inline constexpr const char* kCloseSignal = "delete-event";

inline void set_window_child(GtkWindow* window, GtkWidget* child) {
  gtk_container_add(GTK_CONTAINER(window), child);
  gtk_widget_show(child);
}
inline void destroy_window(GtkWindow* window) { gtk_widget_destroy(GTK_WIDGET(window)); }
inline void box_append(GtkBox* box, GtkWidget* child) {
  gtk_container_add(GTK_CONTAINER(box), child);
}
inline void add_css_class(GtkWidget* widget, const char* name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}
inline void minimize_window(GtkWindow* window) { gtk_window_iconify(window); }
inline GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
}
inline bool is_minimized(GtkWindow* window) {
  return (window_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
inline bool is_fullscreen(GtkWindow* window) {
  return (window_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
inline GtkWindow* window_of_widget(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}
inline int widget_width(GtkWidget* widget) { return gtk_widget_get_allocated_width(widget); }
inline int widget_height(GtkWidget* widget) { return gtk_widget_get_allocated_height(widget); }
inline bool init_toolkit() { return gtk_init_check(nullptr, nullptr); }
// Parses an accelerator such as "<Control>q"; false when it is none.
inline bool parse_accelerator(const char* text, guint* key, GdkModifierType* modifiers) {
  gtk_accelerator_parse(text, key, modifiers);
  return *key != 0;
}

// Calls `visit` with every child of `widget`, the ones GTK keeps to itself included (a window's
// menu bar, say).
template <typename Visit>
void for_each_child(GtkWidget* widget, Visit visit) {
  if (!GTK_IS_CONTAINER(widget)) return;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) { (*static_cast<Visit*>(data))(child); }, &visit);
}

#else

using WebsiteData = WebKitNetworkSession;
using ScriptMessage = JSCValue;
inline JSCValue* message_value(ScriptMessage* message) { return message; }
inline gboolean register_message_handler(WebKitUserContentManager* content, const char* name,
                                         const char* world) {
  return webkit_user_content_manager_register_script_message_handler(content, name, world);
}

inline constexpr GdkModifierType kAltMask = GDK_ALT_MASK;
inline constexpr const char* kCloseSignal = "close-request";

inline void set_window_child(GtkWindow* window, GtkWidget* child) {
  gtk_window_set_child(window, child);
}
inline void destroy_window(GtkWindow* window) { gtk_window_destroy(window); }
inline void box_append(GtkBox* box, GtkWidget* child) { gtk_box_append(box, child); }
inline void add_css_class(GtkWidget* widget, const char* name) {
  gtk_widget_add_css_class(widget, name);
}
inline void minimize_window(GtkWindow* window) { gtk_window_minimize(window); }
inline bool is_minimized(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface != nullptr && GDK_IS_TOPLEVEL(surface) &&
         (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}
inline bool is_fullscreen(GtkWindow* window) { return gtk_window_is_fullscreen(window); }
inline GtkWindow* window_of_widget(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}
inline int widget_width(GtkWidget* widget) { return gtk_widget_get_width(widget); }
inline int widget_height(GtkWidget* widget) { return gtk_widget_get_height(widget); }
inline bool init_toolkit() { return gtk_init_check(); }
inline bool parse_accelerator(const char* text, guint* key, GdkModifierType* modifiers) {
  return gtk_accelerator_parse(text, key, modifiers);
}

template <typename Visit>
void for_each_child(GtkWidget* widget, Visit visit) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    visit(child);
  }
}

#endif

}  // namespace quillo::gtk
