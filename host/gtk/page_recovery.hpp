#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "host/gtk/gobject_ptr.hpp"
#include "host/page_watch.hpp"

namespace quillo {
struct NativeWindow;
}

namespace quillo::gtk {

class Shell;

// One window's side of a page that ended, hangs or cannot be reached: the rule in PageWatch, the
// notice shown above the page once the engine's page process has ended, the pending retry of an
// unreachable page and the pending check that the page answers a shortcut.
struct PageRecovery {
  PageRecovery() = default;
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  PageWatch watch;
  std::string failed_uri;  // The address the offline page stands in for.
  // Borrowed: children of the window's content, which lives as long as the window.
  GtkWidget* notice = nullptr;
  // Owned: main-loop sources, removed by the destructor.
  guint retry_source = 0;
  guint answer_source = 0;
  // Owned: cancels the check that the page answers when the window goes.
  Ref<GCancellable> answer_check;
};

// Puts the page-recovery parts into a window whose web view exists: a hidden notice above the web
// view, the engine signals that feed the watch, and the capture-phase key handling that lets the
// window's own shortcuts act while the page does not answer. Returns the widget to use as the
// window's child.
GtkWidget* attach_page_recovery(NativeWindow& window);

// A load of the window's page has committed.
void page_committed(NativeWindow& window);

// A key the page left unhandled has come back to the window: the page answers.
void page_key_returned(NativeWindow& window);

// Call before a window's web view goes, with the window's signal handlers already disconnected: a
// page process that does not answer is ended at once instead of being waited for.
void end_unresponsive_page(NativeWindow& window);

// Tries unreachable pages again as soon as the network comes back, for as long as the object
// lives.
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
