#include "host/gtk/window_keys.hpp"

#include "host/gtk/toolkit.hpp"

#include "host/gtk/callback.hpp"
#include "host/gtk/input_order.hpp"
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

// Before the page sees the key: true when it goes no further.
bool key_before_page(NativeWindow& window, guint keyval, GdkModifierType state) {
  // Wherever the focus is: on an ended page it is often on the notice's button.
  if (is_reload_key(keyval, state) && window.host.on_reload_key()) return true;
  // Only the page can hold a key back; the window's own widgets answer at once.
  if (!page_has_keyboard(window)) return false;
  if (const Shortcut* shortcut = find_shortcut(window.shortcuts, keyval, state)) {
    return window.host.on_page_shortcut(shortcut->kind);
  }
  // A page that hangs never lets the key come back: the menu opens all the same. The window
  // outlives its host's wait, which may open the menu.
  if (!is_menu_mnemonic(window.window, keyval, state)) return false;
  GtkWindow* gtk_window = window.window;
  return window.host.on_page_menu_key(
      [gtk_window, keyval, state] { open_menu_by_mnemonic(gtk_window, keyval, state); });
}

// Back from the page, which left it unhandled: true when it goes no further.
bool key_after_page(NativeWindow& window, guint keyval, GdkModifierType state) {
  const Shortcut* shortcut = find_shortcut(window.shortcuts, keyval, state);
  const bool mnemonic = shortcut == nullptr && is_menu_mnemonic(window.window, keyval, state);
  if (shortcut == nullptr && !mnemonic) return false;
  // A window key that comes back from the page is the page's answer to it: the wait for it
  // ends here. Another key shows nothing of the one waiting, which the page may not have yet;
  // neither does a key the window's own widgets (the notice, the menu bar) let pass.
  if (page_has_keyboard(window)) window.host.on_page_answered();
  if (shortcut != nullptr) {
    window.host.on_menu_action(shortcut->kind);
    return true;
  }
  return open_menu_by_mnemonic(window.window, keyval, state);
}

// On its way into the web view: none of the window's own handlers took it.
gboolean on_key_to_page(GtkWidget*, GdkEvent* event, gpointer data) {
  guarded([&] {
    NativeWindow& window = window_of(data);
    if (window.input_order) window.input_order->key_to_page(event);
  });
  return FALSE;
}

#if QUILLO_GTK == 3
// Every key press for the window, before GTK's own handling, which matches the window's mnemonics
// and accelerators before the focused widget sees the key: the page gets it first instead. The
// engine passes a key that its page leaves unhandled on to the window as an event of its own,
// which comes here as well.
gboolean on_window_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    NativeWindow& window = window_of(data);
    const auto state = static_cast<GdkModifierType>(event->state);
    if (!from_window_system(reinterpret_cast<GdkEvent*>(event))) {
      return key_after_page(window, event->keyval, state) ? TRUE : FALSE;
    }
    if (key_before_page(window, event->keyval, state)) return TRUE;
    if (!page_has_keyboard(window)) return FALSE;
    return gtk_window_propagate_key_event(GTK_WINDOW(widget), event);
  });
}
#else
gboolean on_key_capture(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                        gpointer data) {
  return guarded(FALSE, [&] { return key_before_page(window_of(data), keyval, state); });
}

gboolean on_key_bubble(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                       gpointer data) {
  return guarded(FALSE, [&] { return key_after_page(window_of(data), keyval, state); });
}
#endif

}  // namespace

void attach_window_keys(NativeWindow& window) {
#if QUILLO_GTK == 3
  connect(window, window.window, "key-press-event", G_CALLBACK(on_window_key));
  // Keys are counted where they reach the web view, once the window's handlers have let them pass.
  connect(window, window.view, "key-press-event", G_CALLBACK(on_key_to_page));
  connect(window, window.view, "key-release-event", G_CALLBACK(on_key_to_page));
#else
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
#endif
}

}  // namespace quillo::gtk
