#pragma once

#include <gio/gio.h>

#include "host/appearance.hpp"
#include "host/gtk/gobject_ptr.hpp"

namespace quillo::gtk {

// Follows the desktop's light or dark preference, read from the settings portal, by setting GTK's
// dark-theme preference (which the web view passes on to pages as prefers-color-scheme). GTK 4
// without a platform library does not do this by itself. Without a portal everything stays light.
class AppearanceFollower {
 public:
  AppearanceFollower();
  ~AppearanceFollower();
  AppearanceFollower(const AppearanceFollower&) = delete;
  AppearanceFollower& operator=(const AppearanceFollower&) = delete;

 private:
  static void on_proxy(GObject*, GAsyncResult* result, gpointer data);
  static void on_read(GObject* proxy, GAsyncResult* result, gpointer data);
  static void on_signal(GDBusProxy*, const char* sender, const char* signal, GVariant* parameters,
                        gpointer data);
  static void proxy_ready(GAsyncResult* result, gpointer data);
  static void read_done(GObject* proxy, GAsyncResult* result, gpointer data);
  static void setting_changed(const char* signal, GVariant* parameters);
  static void apply(GVariant* value);
  // Asks the portal for the colour scheme in the way `how`.
  void read(PortalRead how);

  Ref<GCancellable> cancellable_;
  Ref<GDBusProxy> portal_;
  PortalRead read_ = PortalRead::ReadOne;  // The read in flight.
};

}  // namespace quillo::gtk
