#include "host/gtk/input_order.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/gtk/callback.hpp"
#include "host/gtk/native_window.hpp"

namespace quillo::gtk {
namespace {

// How often a wait is judged. The timer runs below the priority at which the engine reads its
// web processes' messages and GDK delivers input, so it fires only once the shell has heard all
// that the page has said: a shell busy with a flood of keys takes no silence for a stall.
constexpr guint kTickMs = 100;
constexpr int kTickPriority = G_PRIORITY_DEFAULT_IDLE;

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
      return Kind::PointerPress;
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

// Whether a pointer press at the event's position lands on the web view rather than on the
// window's own widgets (the menu bar, the notice, client-side decorations).
bool lands_on(GtkWindow* window, GtkWidget* view, GdkEvent* event) {
  double x = 0;
  double y = 0;
  if (!gdk_event_get_position(event, &x, &y)) return true;
  // Surface coordinates include the decorations' shadow; the window's widget starts inside it.
  double shadow_x = 0;
  double shadow_y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &shadow_x, &shadow_y);
  GtkWidget* picked =
      gtk_widget_pick(GTK_WIDGET(window), x - shadow_x, y - shadow_y, GTK_PICK_DEFAULT);
  return picked != nullptr && (picked == view || gtk_widget_is_ancestor(picked, view));
}

}  // namespace

InputOrder::InputOrder(GtkWindow* window, WebKitWebView* view, std::function<void(bool)> stalled)
    : window_(window), view_(view), stalled_(std::move(stalled)) {}

InputOrder::~InputOrder() {
  if (tick_ != 0) g_source_remove(tick_);
  g_cancellable_cancel(asking_.get());
}

bool InputOrder::capture(GdkEvent* event) {
  const auto kind = kind_of(gdk_event_get_event_type(event));
  // Menus and other popups have surfaces of their own; only the window's input reaches the page.
  if (!kind || gdk_event_get_surface(event) != gtk_native_get_surface(GTK_NATIVE(window_))) {
    return false;
  }
  using Kind = InputGate::Kind;
  // Keys to the window's own widgets (the menu bar, the notice) go there at once.
  const bool key = *kind == Kind::KeyPress || *kind == Kind::KeyRelease;
  if (key && gtk_window_get_focus(window_) != GTK_WIDGET(view_)) return false;
  InputGate::Event input{event, *kind, gdk_event_get_time(event), {}};
  if (*kind == Kind::PointerPress) input.on_page = lands_on(window_, GTK_WIDGET(view_), event);
  // GDK merges a motion into the next one and keeps the merged ones' times as its history; the
  // last entry is the event's own.
  std::vector<std::uint32_t> merged;
  if (*kind == Kind::Motion) {
    guint length = 0;
    std::unique_ptr<GdkTimeCoord, decltype(&g_free)> history(gdk_event_get_history(event, &length),
                                                             &g_free);
    for (guint i = 0; history && i + 1 < length; ++i) merged.push_back(history.get()[i].time);
    input.merged = merged;
  }
  const bool held = gate_.capture(input, InputGate::Clock::now());
  update();
  return held;
}

void InputOrder::key_to_page(GdkEvent* event) {
  const auto kind = kind_of(gdk_event_get_event_type(event));
  if (kind != InputGate::Kind::KeyPress && kind != InputGate::Kind::KeyRelease) return;
  gate_.key_to_page(event, *kind, InputGate::Clock::now());
  // The question waits for this press, or, when it was not counted, for the keys sent before it.
  if (ask_after_ && !key_ && *kind == InputGate::Kind::KeyPress) key_ = gate_.keys().sent_total();
  update();
}

void InputOrder::key_handed() {
  gate_.key_handed(InputGate::Clock::now());
  update();
}

void InputOrder::press_handed() {
  gate_.press_handed(InputGate::Clock::now());
  update();
}

void InputOrder::focus_left() {
  gate_.focus_left(InputGate::Clock::now());
  update();
}

void InputOrder::focus_entered() {
  gate_.focus_entered();
  update();
}

void InputOrder::window_active(bool active) {
  gate_.window_active(active);
  update();
}

void InputOrder::page_gone() {
  gate_.page_gone();
  update();
}

void InputOrder::after_next_key(std::function<void()> ask) {
  ask_after_ = std::move(ask);
  key_.reset();
  update();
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

void InputOrder::ask_page() { gtk::ask_page(view_, asking_.get(), on_answer, this); }

void InputOrder::on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  // No answer when the window is gone (cancelled) or the page's process has ended.
  if (!evaluation_result(view, result)) return;
  guarded([&] {
    auto* self = static_cast<InputOrder*>(data);
    self->gate_.page_answered();
    self->update();
  });
}

void InputOrder::page_stalled(bool stalled) {
  if (stalled_) stalled_(stalled);
}

void InputOrder::update() {
  // A question put behind a key goes once the page has that key, or once it is no longer waited
  // for (the page stalled or went, or the key goes where nothing tells of it).
  if (ask_after_ && (!gate_.counting() || (key_ && gate_.keys().handed_total() >= *key_))) {
    std::exchange(ask_after_, nullptr)();
    key_.reset();
  }
  const bool busy = gate_.busy();
  if (busy && tick_ == 0) {
    tick_ = g_timeout_add_full(kTickPriority, kTickMs, on_tick, this, nullptr);
  }
  if (!busy && tick_ != 0) {
    g_source_remove(tick_);
    tick_ = 0;
  }
}

gboolean InputOrder::on_tick(gpointer data) {
  auto* self = static_cast<InputOrder*>(data);
  self->tick_ = 0;
  guarded([&] {
    self->gate_.tick(InputGate::Clock::now());
    self->update();
  });
  // update() started a new timer when the gate is still busy.
  return G_SOURCE_REMOVE;
}

}  // namespace quillo::gtk
