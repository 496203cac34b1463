#include "host/gtk/input_order.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "host/gtk/callback.hpp"

namespace quillo::gtk {
namespace {

// How often a wait checks whether its keys have stalled.
constexpr guint kTickMs = 100;

GdkEvent* event_of(EventQueue::EventId id) { return static_cast<GdkEvent*>(const_cast<void*>(id)); }

// What the gate needs to know of an event; nothing for events other than the user's input.
std::optional<InputGate::Kind> kind_of(GdkEventType type) {
  using Kind = InputGate::Kind;
  switch (type) {
    case GDK_KEY_PRESS:
      return Kind::KeyPress;
    case GDK_KEY_RELEASE:
      return Kind::KeyRelease;
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      return Kind::Press;
    case GDK_MOTION_NOTIFY:
      return Kind::Motion;
    case GDK_BUTTON_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
    case GDK_TOUCHPAD_HOLD:
      return Kind::Other;
    default:
      return std::nullopt;
  }
}

}  // namespace

InputOrder::InputOrder(GtkWindow* window, GtkWidget* view) : window_(window), view_(view) {}

InputOrder::~InputOrder() {
  if (tick_ != 0) g_source_remove(tick_);
}

bool InputOrder::capture(GdkEvent* event) {
  const auto kind = kind_of(gdk_event_get_event_type(event));
  // Menus and other popups have surfaces of their own; only the window's input reaches the page.
  if (!kind || gdk_event_get_surface(event) != gtk_native_get_surface(GTK_NATIVE(window_))) {
    return false;
  }
  // Keys count only on their way to the page: the window's own widgets take the others at once.
  const bool key = *kind == InputGate::Kind::KeyPress || *kind == InputGate::Kind::KeyRelease;
  if (key && gtk_window_get_focus(window_) != view_) return false;
  InputGate::Event input{event, *kind, gdk_event_get_time(event), {}};
  // GDK merges a motion into the next one and keeps the merged ones' times as its history; the
  // last entry is the event's own.
  std::vector<std::uint32_t> merged;
  if (*kind == InputGate::Kind::Motion) {
    guint length = 0;
    std::unique_ptr<GdkTimeCoord, decltype(&g_free)> history(gdk_event_get_history(event, &length),
                                                             &g_free);
    for (guint i = 0; history && i + 1 < length; ++i) merged.push_back(history.get()[i].time);
    input.merged = merged;
  }
  const bool held = gate_.capture(input, InputGate::Clock::now());
  update_tick();
  return held;
}

void InputOrder::key_handed() {
  gate_.key_handed(InputGate::Clock::now());
  update_tick();
}

void InputOrder::press_handed() {
  gate_.press_handed(InputGate::Clock::now());
  update_tick();
}

void InputOrder::focus_left() {
  gate_.focus_left(InputGate::Clock::now());
  update_tick();
}

void InputOrder::focus_entered() {
  gate_.focus_entered();
  update_tick();
}

void InputOrder::page_gone() {
  gate_.page_gone(InputGate::Clock::now());
  update_tick();
}

void InputOrder::keep(EventId event) { gdk_event_ref(event_of(event)); }

void InputOrder::drop(EventId event) { gdk_event_unref(event_of(event)); }

void InputOrder::put_back(EventId event) {
  // GTK 4.10 deprecates this without a replacement; it remains the one way to hand an event back
  // to the toolkit's own delivery, and the engine hands its unhandled keys back the same way.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_display_put_event(gtk_widget_get_display(GTK_WIDGET(window_)), event_of(event));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void InputOrder::update_tick() {
  if (gate_.holding() && tick_ == 0) tick_ = g_timeout_add(kTickMs, on_tick, this);
  if (!gate_.holding() && tick_ != 0) {
    g_source_remove(tick_);
    tick_ = 0;
  }
}

gboolean InputOrder::on_tick(gpointer data) {
  auto* self = static_cast<InputOrder*>(data);
  guarded([&] { self->gate_.release_if_done(InputGate::Clock::now()); });
  if (self->gate_.holding()) return G_SOURCE_CONTINUE;
  self->tick_ = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace quillo::gtk
