#pragma once

#include <gtk/gtk.h>

namespace quillo {
struct NativeWindow;
}

namespace quillo::gtk {

class Shell;

// Puts the page-recovery parts into a window whose web view exists: a hidden notice above the web
// view, the engine signals that report the page's fate to the application, and the capture-phase
// key handling that offers the window's own shortcuts to the application before the page sees
// them. Returns the widget to use as the window's child.
GtkWidget* attach_page_recovery(NativeWindow& window);

// Reports the network coming back to the application, for as long as the object lives.
class NetworkWatch {
 public:
  explicit NetworkWatch(Shell& shell);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

 private:
  Shell& shell_;
  GNetworkMonitor* monitor_;  // Borrowed: GIO's default monitor lives as long as the process.
};

}  // namespace quillo::gtk
