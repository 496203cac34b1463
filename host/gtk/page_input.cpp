#include "host/gtk/page_input.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "bridge/scripts/page_scripts.hpp"
#include "host/gtk/callback.hpp"
#include "host/gtk/native_window.hpp"
#include "host/window.hpp"

namespace quillo::gtk {
namespace {

// Extra mouse buttons: 8 (back) and 9 (forward) are taken before the engine sees them and replayed
// to the page as DOM button 3 or 4; the page can cancel the navigation on mouseup.
bool is_extra_button(guint button) { return button == 8 || button == 9; }

void on_extra_button(guint button, GdkModifierType state, int n_press, double x, double y,
                     bool press, NativeWindow& window) {
  int dom_button = button == 8 ? 3 : 4;
  std::uint32_t pressed = 0;
  if (state & GDK_BUTTON1_MASK) pressed |= 1;
  if (state & GDK_BUTTON3_MASK) pressed |= 2;
  if (state & GDK_BUTTON2_MASK) pressed |= 4;
  if (press) pressed |= 1u << dom_button;
  scripts::MouseButtonEvent event;
  event.phase = press ? scripts::MousePhase::press : scripts::MousePhase::release;
  event.button = button == 8 ? scripts::ExtraMouseButton::back : scripts::ExtraMouseButton::forward;
  event.buttons = pressed;
  event.x = x;
  event.y = y;
  event.click_count = static_cast<std::uint32_t>(std::max(n_press, 1));
  event.ctrl_key = (state & GDK_CONTROL_MASK) != 0;
  event.meta_key = (state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  event.shift_key = (state & GDK_SHIFT_MASK) != 0;
  event.alt_key = (state & kAltMask) != 0;
  window.host.evaluate(scripts::mouse_button_script(event));
}

#if QUILLO_GTK == 3
// Before the web view's own handler: a button the page gets from the script goes no further.
gboolean on_button_event(GtkWidget*, GdkEventButton* event, gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    if (!is_extra_button(event->button)) return FALSE;
    const bool press = event->type != GDK_BUTTON_RELEASE;
    const int n_press = event->type == GDK_3BUTTON_PRESS   ? 3
                        : event->type == GDK_2BUTTON_PRESS ? 2
                                                           : 1;
    on_extra_button(event->button, static_cast<GdkModifierType>(event->state), n_press, event->x,
                    event->y, press, window_of(data));
    return TRUE;
  });
}
#else
void on_button(GtkGestureClick* gesture, int n_press, double x, double y, bool press,
               NativeWindow& window) {
  guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
  if (!is_extra_button(button)) return;
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  GdkModifierType state =
      gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
  on_extra_button(button, state, n_press, x, y, press, window);
}

void on_button_pressed(GtkGestureClick* gesture, int n_press, double x, double y, gpointer data) {
  guarded([&] { on_button(gesture, n_press, x, y, true, window_of(data)); });
}

void on_button_released(GtkGestureClick* gesture, int n_press, double x, double y, gpointer data) {
  guarded([&] { on_button(gesture, n_press, x, y, false, window_of(data)); });
}

// Every input event on its way to the page; see InputOrder.
gboolean on_input_capture(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    return window_of(data).input_order->capture(event) ? TRUE : FALSE;
  });
}
#endif

void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
  guarded([&] {
    window_of(data).input_order->window_active(gtk_window_is_active(GTK_WINDOW(window)));
  });
}

// The input script's messages (see input_echo.js).
void on_input_message(WebKitUserContentManager*, ScriptMessage* posted, gpointer data) {
  guarded([&] {
    JSCValue* value = message_value(posted);
    InputOrder& order = *window_of(data).input_order;
    const double message = jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
    if (message == 1) {
      order.focus_left();
    } else if (message == 2) {
      order.focus_entered();
    } else if (message == 3) {
      order.press_handed();
    } else {
      order.key_handed();
    }
  });
}

void on_page_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  guarded([&] { window_of(data).input_order->page_gone(); });
}

void on_page_process_swapped(GObject*, GParamSpec*, gpointer data) {
  guarded([&] { window_of(data).input_order->page_gone(); });
}

// A new document in the main frame, which tells of its keys, whichever frame of the old one had
// the focus.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guarded([&] { window_of(data).input_order->focus_entered(); });
}

// File drags are the shell's: the engine never sees them, so pages get no native drop events for
// files from outside.
DragPosition drop_position(double x, double y) { return {drag_coordinate(x), drag_coordinate(y)}; }

void drag_event(gpointer data, const WindowEvent& event) {
  window_of(data).host.on_window_event(event);
}

#if QUILLO_GTK == 3
// GTK 3 hands a drag's files over only once asked for them: the first motion asks, and the answer
// starts the drag for the host. Every handler runs before the web view's own and stops the
// signal there.
constexpr const char* kFileList = "text/uri-list";
constexpr const char* kDragKey = "quillo-drag";  // On the web view: the drag's state.

struct Drag {
  GdkDragContext* context = nullptr;  // Borrowed: the drag this is for; identity only.
  bool entered = false;
  bool dropped = false;
  int x = 0;
  int y = 0;
};

Drag& drag_of(GtkWidget* view, GdkDragContext* context) {
  auto* drag = static_cast<Drag*>(g_object_get_data(G_OBJECT(view), kDragKey));
  if (drag == nullptr || drag->context != context) {
    drag = new Drag{context};
    g_object_set_data_full(G_OBJECT(view), kDragKey, drag,
                           [](gpointer p) { delete static_cast<Drag*>(p); });
  }
  return *drag;
}

std::vector<std::filesystem::path> dropped_paths(GtkSelectionData* selection) {
  std::vector<std::filesystem::path> paths;
  Owned<gchar*, g_strfreev> uris(gtk_selection_data_get_uris(selection));
  for (gchar** uri = uris.get(); uri != nullptr && *uri != nullptr; ++uri) {
    OwnedString path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, int x, int y, guint time,
                        gpointer data) {
  guarded([&] {
    Drag& drag = drag_of(view, context);
    drag.x = x;
    drag.y = y;
    if (drag.entered) {
      drag_event(data, DragOver{drop_position(x, y)});
    } else {
      gtk_drag_get_data(view, context, gdk_atom_intern_static_string(kFileList), time);
    }
  });
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, int x, int y, guint time,
                      gpointer) {
  guarded([&] {
    Drag& drag = drag_of(view, context);
    drag.dropped = true;
    drag.x = x;
    drag.y = y;
    gtk_drag_get_data(view, context, gdk_atom_intern_static_string(kFileList), time);
  });
  return TRUE;
}

void on_drag_data(GtkWidget* view, GdkDragContext* context, int, int, GtkSelectionData* selection,
                  guint, guint time, gpointer data) {
  g_signal_stop_emission_by_name(view, "drag-data-received");
  guarded([&] {
    Drag& drag = drag_of(view, context);
    if (drag.dropped) {
      drag_event(data, DragDrop{dropped_paths(selection), drop_position(drag.x, drag.y)});
      gtk_drag_finish(context, TRUE, FALSE, time);
      g_object_set_data(G_OBJECT(view), kDragKey, nullptr);
    } else if (!drag.entered) {
      drag.entered = true;
      drag_event(data, DragEnter{dropped_paths(selection), drop_position(drag.x, drag.y)});
    }
  });
}

void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
  g_signal_stop_emission_by_name(view, "drag-leave");
  guarded([&] {
    // GTK 3 leaves a drag before its drop too; only a drag that ends without one is left.
    Drag& drag = drag_of(view, context);
    if (drag.dropped) return;
    if (drag.entered) drag_event(data, DragLeave{});
    g_object_set_data(G_OBJECT(view), kDragKey, nullptr);
  });
}

void take_file_drops(NativeWindow& window) {
  GtkWidget* view = GTK_WIDGET(window.view);
  const GtkTargetEntry files{const_cast<gchar*>(kFileList), 0, 0};
  gtk_drag_dest_set(view, static_cast<GtkDestDefaults>(0), &files, 1, GDK_ACTION_COPY);
  connect(window, view, "drag-motion", G_CALLBACK(on_drag_motion));
  connect(window, view, "drag-drop", G_CALLBACK(on_drag_drop));
  connect(window, view, "drag-data-received", G_CALLBACK(on_drag_data));
  connect(window, view, "drag-leave", G_CALLBACK(on_drag_leave));
}
#else
std::vector<std::filesystem::path> dropped_paths(GtkDropTarget* target) {
  std::vector<std::filesystem::path> paths;
  const GValue* value = gtk_drop_target_get_value(target);
  if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  auto* files = static_cast<GSList*>(g_value_get_boxed(value));
  for (GSList* l = files; l != nullptr; l = l->next) {
    OwnedString path(g_file_get_path(G_FILE(l->data)));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

GdkDragAction on_drag_enter(GtkDropTarget* target, double x, double y, gpointer data) {
  guarded([&] { drag_event(data, DragEnter{dropped_paths(target), drop_position(x, y)}); });
  return GDK_ACTION_COPY;
}

GdkDragAction on_drag_motion(GtkDropTarget*, double x, double y, gpointer data) {
  guarded([&] { drag_event(data, DragOver{drop_position(x, y)}); });
  return GDK_ACTION_COPY;
}

gboolean on_drag_drop(GtkDropTarget* target, const GValue*, double x, double y, gpointer data) {
  guarded([&] { drag_event(data, DragDrop{dropped_paths(target), drop_position(x, y)}); });
  return TRUE;
}

void on_drag_leave(GtkDropTarget*, gpointer data) {
  guarded([&] { drag_event(data, DragLeave{}); });
}

void take_file_drops(NativeWindow& window) {
  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_drop_target_set_preload(drop, TRUE);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
  connect(window, drop, "enter", G_CALLBACK(on_drag_enter));
  connect(window, drop, "motion", G_CALLBACK(on_drag_motion));
  connect(window, drop, "drop", G_CALLBACK(on_drag_drop));
  connect(window, drop, "leave", G_CALLBACK(on_drag_leave));
  gtk_widget_add_controller(GTK_WIDGET(window.view), GTK_EVENT_CONTROLLER(drop));
}
#endif

}  // namespace

void attach_page_input(NativeWindow& window, WebKitUserContentManager* content,
                       const WindowSpec& window_config) {
  WebKitWebView* view = window.view;
#if QUILLO_GTK == 3
  connect(window, view, "button-press-event", G_CALLBACK(on_button_event));
  connect(window, view, "button-release-event", G_CALLBACK(on_button_event));
#else
  GtkGesture* buttons = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
  connect(window, buttons, "pressed", G_CALLBACK(on_button_pressed));
  connect(window, buttons, "released", G_CALLBACK(on_button_released));
  gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(buttons));
#endif

  if (window_config.dragDropEnabled) take_file_drops(window);

  if (!kInputGate) return;
  Window& host = window.host;
  window.input_order = std::make_unique<InputOrder>(
      window.window, view, [&host](bool stalled) { host.on_page_responsive(!stalled); });
  connect(window, content, "script-message-received::input", G_CALLBACK(on_input_message));
  connect(window, window.window, "notify::is-active", G_CALLBACK(on_active_changed));
  connect(window, view, "web-process-terminated", G_CALLBACK(on_page_process_gone));
  // A new page id is a new web process taking the page over (a navigation to another site): the
  // keys sent to the old one will not be heard of.
  connect(window, view, "notify::page-id", G_CALLBACK(on_page_process_swapped));
  connect(window, view, "load-changed", G_CALLBACK(on_load_changed));
#if QUILLO_GTK == 4
  // Added after the window's other capture controllers: GTK runs a widget's controllers last added
  // first, so an event held here reaches the others once, when it comes back.
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  connect(window, input, "event", G_CALLBACK(on_input_capture));
  gtk_widget_add_controller(GTK_WIDGET(window.window), input);
#endif
  // On GTK 3 the window's input comes to its InputOrder from the event entry (install_event_entry).
}

}  // namespace quillo::gtk
