#pragma once

#include <string_view>

#include <gtk/gtk.h>

#include "host/input_gate.hpp"

namespace quillo::gtk {

// Whether windows order their input at all: a build without it measures what ordering costs.
inline constexpr bool kInputGate = QUILLO_INPUT_GATE;

// The script that tells the shell of every key event a frame is handed; it belongs in every frame,
// in the bridge's world, beside a message handler named "keys".
extern const std::string_view kKeyEchoScript;

// Keeps a window's clicks behind the keys typed before them: the GTK side of an InputGate, which
// sees the window's input before any of its widgets and puts held events back on GDK's queue.
// Main thread only.
class InputOrder final : private EventQueue {
 public:
  // Orders the input of `window`, whose page is shown by `view`.
  InputOrder(GtkWindow* window, GtkWidget* view);
  ~InputOrder() override;
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // An input event on its way into the window, before its widgets see it: true when it is held
  // here and must go no further now.
  bool capture(GdkEvent* event);
  // The page has been handed a key event.
  void key_handed();
  // The page has been handed a button press or a touch, and its release.
  void press_handed();
  // The focus left a frame of the page; a frame that tells of its keys took it.
  void focus_left();
  void focus_entered();
  // The page has gone, or another process took it over: nothing is waited for.
  void page_gone();

 private:
  void keep(EventId event) override;
  void drop(EventId event) override;
  void put_back(EventId event) override;
  void update_tick();
  static gboolean on_tick(gpointer data);

  GtkWindow* window_;  // Borrowed: owns this through its record.
  GtkWidget* view_;    // Borrowed: the window's child.
  InputGate gate_{*this};
  guint tick_ = 0;  // The timer that ends a wait for stalled keys; 0 when none.
};

}  // namespace quillo::gtk
