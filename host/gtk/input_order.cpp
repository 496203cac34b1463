#include "host/gtk/input_order.hpp"

#include <algorithm>

#include "host/gtk/callback.hpp"

namespace quillo::gtk {
namespace {

bool is_press(GdkEventType type) { return type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN; }

bool is_key(GdkEventType type) { return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE; }

// What the user does with keys, pointer, touch and touchpad: what must keep its order.
bool is_input(GdkEventType type) {
  switch (type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
    case GDK_TOUCHPAD_HOLD:
      return true;
    default:
      return false;
  }
}

// How often a wait checks whether its keys have stalled.
constexpr guint kTickMs = 100;
// Events put back come through within a frame or two; one that does not come through by then was
// dropped by the toolkit (it merges pointer motions, say) and is no longer waited for.
constexpr std::chrono::milliseconds kReturnTimeout{500};

}  // namespace

InputOrder::~InputOrder() {
  if (tick_ != 0) g_source_remove(tick_);
  for (GdkEvent* event : held_) gdk_event_unref(event);
  forget_returned();
}

void InputOrder::forget_returned() {
  for (GdkEvent* event : returned_) gdk_event_unref(event);
  returned_.clear();
}

bool InputOrder::capture(GdkEvent* event) {
  const GdkEventType type = gdk_event_get_event_type(event);
  if (!is_input(type)) return false;
  const auto now = KeyBacklog::Clock::now();
  // An event put back comes through once more: it goes on unless something before it is held
  // again. Anything else that comes while events put back are still on their way was made after
  // them, and waits behind them.
  if (!returned_.empty() && now - returned_at_ > kReturnTimeout) forget_returned();
  auto back = std::ranges::find(returned_, event);
  const bool put_back = back != returned_.end();
  if (put_back) {
    gdk_event_unref(*back);
    returned_.erase(back);
  }
  if (!held_.empty() || (!put_back && !returned_.empty()) ||
      (is_press(type) && keys_.waiting(now))) {
    hold(event);
    return true;
  }
  if (is_key(type)) keys_.sent(now);
  return false;
}

void InputOrder::key_handed() {
  keys_.handed(KeyBacklog::Clock::now());
  release_if_done();
}

void InputOrder::page_gone() {
  keys_.clear();
  release_if_done();
}

void InputOrder::hold(GdkEvent* event) {
  held_.push_back(gdk_event_ref(event));
  if (tick_ == 0) tick_ = g_timeout_add(kTickMs, on_tick, this);
}

void InputOrder::release_if_done() {
  if (held_.empty() || keys_.waiting(KeyBacklog::Clock::now())) return;
  if (tick_ != 0) {
    g_source_remove(tick_);
    tick_ = 0;
  }
  // Appended to the toolkit's queue in order, behind whatever it holds already: those came
  // through here before and found nothing held, so they are older.
  std::deque<GdkEvent*> events;
  events.swap(held_);
  returned_at_ = KeyBacklog::Clock::now();
  for (GdkEvent* event : events) {
    returned_.push_back(event);  // Takes the held reference.
    // GTK 4.10 deprecates this without a replacement; it remains the one way to hand an event
    // back to the toolkit's own delivery.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_display_put_event(display_, event);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

gboolean InputOrder::on_tick(gpointer data) {
  auto* self = static_cast<InputOrder*>(data);
  guarded([&] {
    if (self->keys_.waiting(KeyBacklog::Clock::now())) return;
    self->tick_ = 0;
    self->release_if_done();
  });
  return self->tick_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace quillo::gtk
