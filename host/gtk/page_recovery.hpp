#pragma once

#include "host/gtk/toolkit.hpp"

namespace quillo {
class Application;
struct NativeWindow;
}  // namespace quillo

namespace quillo::gtk {

// Puts the page-recovery parts into a window whose web view exists: a hidden notice above the web
// view, and the engine signals that report the page's fate to the window's host. Returns the
// widget to use as the window's child.
GtkWidget* attach_page_recovery(NativeWindow& window);

// Shows or hides the notice of an ended page.
void show_ended_page_notice(NativeWindow& window, bool visible);

// Asks the page's process for a sign of life; the host hears on_page_answered() when it comes.
void check_page_answers(NativeWindow& window);

// Reports the network coming back to the application, for as long as the object lives.
class NetworkWatch {
 public:
  explicit NetworkWatch(Application& app);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

 private:
  Application& app_;
  GNetworkMonitor* monitor_;  // Borrowed: GIO's default monitor lives as long as the process.
};

}  // namespace quillo::gtk
