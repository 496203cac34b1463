#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "host/key_backlog.hpp"

namespace quillo::gtk {

// The script that tells the shell of every key event a frame is handed; it belongs in every frame,
// in the bridge's world, beside a message handler named "keys".
extern const std::string_view kKeyEchoScript;

// Keeps a window's clicks behind the keys typed before them (see KeyBacklog for why the engine
// alone does not). The input the page gets goes through here first: keys are counted; a press of
// a mouse button or a touch that comes while keys are still on their way is taken out of the
// toolkit's delivery, and so is every input event after it, until the page has been handed those
// keys; then they are put back, in order, at the end of the toolkit's queue of events.
// Main thread only.
class InputOrder {
 public:
  // Orders the input of `widget`'s display that reaches it.
  explicit InputOrder(GtkWidget* widget) : display_(gtk_widget_get_display(widget)) {}
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // An input event on its way to the web view, before anything else there sees it: true when it
  // is held here and must go no further now.
  bool capture(GdkEvent* event);
  // The page has been handed a key event.
  void key_handed();
  // The page has gone: nothing is waited for, and whatever is held goes now.
  void page_gone();

 private:
  void hold(GdkEvent* event);
  void release_if_done();
  static gboolean on_tick(gpointer data);
  void forget_returned();

  GdkDisplay* display_;  // Borrowed: lives as long as the process.
  KeyBacklog keys_;
  std::deque<GdkEvent*> held_;       // Owned references, oldest first.
  std::vector<GdkEvent*> returned_;  // Owned references: put back and not yet seen again.
  KeyBacklog::Clock::time_point returned_at_{};  // When the events in returned_ were put back.
  guint tick_ = 0;  // The timer that ends a wait for stalled keys; 0 when none.
};

}  // namespace quillo::gtk
