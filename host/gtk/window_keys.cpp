#include "host/gtk/window_keys.hpp"

#include <gtk/gtk.h>

#include "host/gtk/callback.hpp"
#include "host/gtk/menu.hpp"
#include "host/gtk/native_window.hpp"
#include "host/window.hpp"

namespace quillo::gtk {
namespace {

// Every handler below carries the window's record and is disconnected before the record goes.

// F5 or Control+R, the keys every user tries on a page that has stopped.
bool is_reload_key(guint keyval, GdkModifierType state) {
  const auto pressed = state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(keyval);
  return (key == GDK_KEY_F5 && pressed == 0) || (key == GDK_KEY_r && pressed == GDK_CONTROL_MASK);
}

bool page_has_keyboard(const NativeWindow& window) {
  return window.view != nullptr && gtk_window_get_focus(window.window) == GTK_WIDGET(window.view);
}

// Before the page sees the key.
gboolean on_key_capture(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                        gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    NativeWindow& window = window_of(data);
    // Wherever the focus is: on an ended page it is often on the notice's button.
    if (is_reload_key(keyval, state) && window.host.on_reload_key()) return TRUE;
    // Only the page can hold a key back; the window's own widgets answer at once.
    if (!page_has_keyboard(window)) return FALSE;
    if (const Shortcut* shortcut = find_shortcut(window.shortcuts, keyval, state)) {
      return window.host.on_page_shortcut(shortcut->kind) ? TRUE : FALSE;
    }
    // A page that hangs never lets the key come back: the menu opens all the same. The window
    // outlives its host's wait, which may open the menu.
    if (!is_menu_mnemonic(window.window, keyval, state)) return FALSE;
    GtkWindow* gtk_window = window.window;
    const bool opened = window.host.on_page_menu_key(
        [gtk_window, keyval, state] { open_menu_by_mnemonic(gtk_window, keyval, state); });
    return opened ? TRUE : FALSE;
  });
}

// On its way into the web view: none of the window's own handlers took it.
gboolean on_key_to_page(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  guarded([&] {
    NativeWindow& window = window_of(data);
    if (window.input_order) window.input_order->key_to_page(event);
  });
  return FALSE;
}

// Back from the page, which left it unhandled.
gboolean on_key_bubble(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                       gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    NativeWindow& window = window_of(data);
    const Shortcut* shortcut = find_shortcut(window.shortcuts, keyval, state);
    const bool mnemonic = shortcut == nullptr && is_menu_mnemonic(window.window, keyval, state);
    if (shortcut == nullptr && !mnemonic) return FALSE;
    // A window key that comes back from the page is the page's answer to it: the wait for it
    // ends here. Another key shows nothing of the one waiting, which the page may not have yet;
    // neither does a key the window's own widgets (the notice, the menu bar) let pass.
    if (page_has_keyboard(window)) window.host.on_page_answered();
    if (shortcut != nullptr) {
      window.host.on_menu_action(shortcut->kind);
      return TRUE;
    }
    return open_menu_by_mnemonic(window.window, keyval, state) ? TRUE : FALSE;
  });
}

}  // namespace

void attach_window_keys(NativeWindow& window) {
  GtkEventController* capture = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(capture, GTK_PHASE_CAPTURE);
  connect(window, capture, "key-pressed", G_CALLBACK(on_key_capture));
  gtk_widget_add_controller(GTK_WIDGET(window.window), capture);

  // Keys are counted where they reach the web view, once the window's own capture-phase handlers
  // (above, and the menu bar's) have let them pass.
  GtkEventController* to_page = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(to_page, GTK_PHASE_CAPTURE);
  connect(window, to_page, "event", G_CALLBACK(on_key_to_page));
  gtk_widget_add_controller(GTK_WIDGET(window.view), to_page);

  // Menu shortcuts and mnemonics come after the page: only keys that the page and the web view
  // leave unhandled bubble up to the window.
  GtkEventController* bubble = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(bubble, GTK_PHASE_BUBBLE);
  connect(window, bubble, "key-pressed", G_CALLBACK(on_key_bubble));
  gtk_widget_add_controller(GTK_WIDGET(window.window), bubble);
}

}  // namespace quillo::gtk
