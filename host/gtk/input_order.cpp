#include "host/gtk/input_order.hpp"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/gtk/callback.hpp"
#include "host/gtk/native_window.hpp"
#include "host/gtk/rendering.hpp"

namespace quillo::gtk {
namespace {

// How often a wait is judged. The timer runs below the priority at which the engine reads its
// web processes' messages and GDK delivers input, so it fires only once the shell has heard all
// that the page has said: a shell busy with a flood of keys takes no silence for a stall.
constexpr guint kTickMs = 100;
constexpr int kTickPriority = G_PRIORITY_DEFAULT_IDLE;

GdkEvent* event_of(EventQueue::EventId id) { return static_cast<GdkEvent*>(const_cast<void*>(id)); }

#if QUILLO_GTK == 3
// GDK frees its events once it has handed them over and takes none back: an event the gate keeps
// is a copy of GDK's, counted here, and one put back goes to GTK from a queue of the shell's own.
// Events that the gate knows, with the references taken to each.
std::map<GdkEvent*, int>& copies() {
  static std::map<GdkEvent*, int> known;
  return known;
}

void ref_event(GdkEvent* event) { ++copies()[event]; }

void unref_event(GdkEvent* event) {
  auto it = copies().find(event);
  if (it == copies().end() || --it->second > 0) return;
  copies().erase(it);
  gdk_event_free(event);
}

// The event GTK is being handed now by GDK or from the queue below.
const GdkEvent* delivering = nullptr;

void deliver(GdkEvent* event) {
  const GdkEvent* outer = std::exchange(delivering, event);
  gtk_main_do_event(event);
  delivering = outer;
}

// The input order of the window that `event` is for; null for others (menus, dialogs).
InputOrder* order_of(GdkEvent* event) {
  GdkWindow* surface = gdk_event_get_window(event);
  if (surface == nullptr) return nullptr;
  gpointer widget = nullptr;
  gdk_window_get_user_data(gdk_window_get_toplevel(surface), &widget);
  NativeWindow* window = native_of(widget);
  return window != nullptr ? window->input_order.get() : nullptr;
}

// Events put back, oldest first; each holds a reference. They go to GTK at GDK's own priority,
// after whatever GDK is handing over now: the gate holds anything newer behind them.
std::deque<GdkEvent*>& returning() {
  static std::deque<GdkEvent*> queue;
  return queue;
}
guint returning_source = 0;

gboolean on_returning(gpointer) {
  returning_source = 0;
  guarded([] {
    // Each one's window is looked up anew: delivering one may close it, or put more back.
    while (!returning().empty()) {
      GdkEvent* event = returning().front();
      returning().pop_front();
      InputOrder* order = order_of(event);
      if (order == nullptr || !order->capture(event)) deliver(event);
      unref_event(event);
    }
  });
  return G_SOURCE_REMOVE;
}

void on_gdk_event(GdkEvent* event, gpointer) {
  guarded([&] {
    InputOrder* order = order_of(event);
    if (order == nullptr || !order->capture(event)) deliver(event);
  });
}
#endif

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
#if QUILLO_GTK == 4
    case GDK_TOUCHPAD_HOLD:
#endif
      return Kind::Other;
    default:
      return std::nullopt;
  }
}

// Whether a pointer press at the event's position lands on the web view rather than on the
// window's own widgets (the menu bar, the notice, client-side decorations).
bool lands_on([[maybe_unused]] GtkWindow* window, GtkWidget* view, GdkEvent* event) {
#if QUILLO_GTK == 3
  // GTK 3 gives every widget that takes input a window of its own.
  GtkWidget* picked = gtk_get_event_widget(event);
#else
  double x = 0;
  double y = 0;
  if (!gdk_event_get_position(event, &x, &y)) return true;
  // Surface coordinates include the decorations' shadow; the window's widget starts inside it.
  double shadow_x = 0;
  double shadow_y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &shadow_x, &shadow_y);
  GtkWidget* picked =
      gtk_widget_pick(GTK_WIDGET(window), x - shadow_x, y - shadow_y, GTK_PICK_DEFAULT);
#endif
  return picked != nullptr && (picked == view || gtk_widget_is_ancestor(picked, view));
}

}  // namespace

#if QUILLO_GTK == 3
void install_event_entry() { gdk_event_handler_set(on_gdk_event, nullptr, nullptr); }

bool from_window_system(const GdkEvent* event) { return event == delivering; }
#endif

InputOrder::InputOrder(GtkWindow* window, WebKitWebView* view, std::function<void(bool)> stalled)
    : window_(window), view_(view), stalled_(std::move(stalled)) {}

InputOrder::~InputOrder() {
  if (tick_ != 0) g_source_remove(tick_);
  g_cancellable_cancel(asking_.get());
}

bool InputOrder::capture(GdkEvent* event) {
  const auto kind = kind_of(gdk_event_get_event_type(event));
  if (!kind) return false;
#if QUILLO_GTK == 4
  // Menus and other popups have surfaces of their own; only the window's input reaches the page.
  if (gdk_event_get_surface(event) != gtk_native_get_surface(GTK_NATIVE(window_))) return false;
#endif
  using Kind = InputGate::Kind;
  // Keys to the window's own widgets (the menu bar, the notice) go there at once.
  const bool key = *kind == Kind::KeyPress || *kind == Kind::KeyRelease;
  if (key && gtk_window_get_focus(window_) != GTK_WIDGET(view_)) return false;
#if QUILLO_GTK == 3
  // An event put back is the gate's own copy already.
  const bool copy = !copies().contains(event);
  if (copy) {
    event = gdk_event_copy(event);
    ref_event(event);
  }
  if (!hold(event, *kind)) deliver(event);
  if (copy) unref_event(event);
  return true;
#else
  return hold(event, *kind);
#endif
}

bool InputOrder::hold(GdkEvent* event, InputGate::Kind kind) {
  using Kind = InputGate::Kind;
  InputGate::Event input{event, kind, gdk_event_get_time(event), {}};
  if (kind == Kind::PointerPress) input.on_page = lands_on(window_, GTK_WIDGET(view_), event);
#if QUILLO_GTK == 4
  // GDK merges a motion into the next one and keeps the merged ones' times as its history; the
  // last entry is the event's own.
  std::vector<std::uint32_t> merged;
  if (kind == Kind::Motion) {
    guint length = 0;
    std::unique_ptr<GdkTimeCoord, decltype(&g_free)> history(gdk_event_get_history(event, &length),
                                                             &g_free);
    for (guint i = 0; history && i + 1 < length; ++i) merged.push_back(history.get()[i].time);
    input.merged = merged;
  }
#endif
  const bool held = gate_.capture(input, InputGate::Clock::now());
  if (held && kind == Kind::PointerPress && input.on_page) {
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "input: a click waits for the keys typed before it");
  }
  update();
  return held;
}

void InputOrder::key_to_page(GdkEvent* event) {
  const auto kind = kind_of(gdk_event_get_event_type(event));
  if (kind != InputGate::Kind::KeyPress && kind != InputGate::Kind::KeyRelease) return;
#if QUILLO_GTK == 3
  // A key the engine hands back reached the page already.
  if (!from_window_system(event)) return;
#endif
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

#if QUILLO_GTK == 3
void InputOrder::keep(EventId event) { ref_event(event_of(event)); }

void InputOrder::drop(EventId event) { unref_event(event_of(event)); }

void InputOrder::put_back(EventId event) {
  ref_event(event_of(event));
  returning().push_back(event_of(event));
  if (returning_source == 0) {
    returning_source = g_idle_add_full(G_PRIORITY_DEFAULT, on_returning, nullptr, nullptr);
  }
}
#else
void InputOrder::keep(EventId event) { gdk_event_ref(event_of(event)); }

void InputOrder::drop(EventId event) { gdk_event_unref(event_of(event)); }

void InputOrder::put_back(EventId event) {
  // GTK 4.10 deprecates this without a replacement; it remains the one way to hand an event back
  // to the toolkit's own delivery, and the engine hands its unhandled keys back the same way.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_display_put_event(gtk_widget_get_display(GTK_WIDGET(window_)), event_of(event));
  G_GNUC_END_IGNORE_DEPRECATIONS
}
#endif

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
