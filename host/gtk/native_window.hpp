#pragma once

#include <memory>
#include <vector>

#include "host/gtk/toolkit.hpp"

#include "core/app_config.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/input_order.hpp"
#include "host/platform.hpp"

namespace quillo {

namespace gtk {
struct Shortcut;
}  // namespace gtk

// One window and its web view as GTK sees them. Every signal handler the backend connects for the
// window carries this record as its data and is disconnected when the record is released, so a
// handler always finds the window's host side through `host`.
struct NativeWindow {
  Window& host;  // Borrowed: owns this record, hears its events and its menu's actions.
  const std::vector<gtk::Shortcut>& shortcuts;  // Borrowed from the shell: the menu's keys.
  const WindowSpec& window_config;              // Borrowed from the application's configuration.
  // Borrowed: GTK keeps a toplevel alive until gtk_window_destroy(), which the release calls.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;  // Borrowed: the window's child; null until created.
  // Borrowed: the objects whose signals carry this record (the window, its controllers and
  // actions, the web view and its content manager); all live as long as the window.
  std::vector<gpointer> connected;
  // Borrowed: the notice of an ended page above the web view; null until the web view exists.
  GtkWidget* ended_notice = nullptr;
  // Owned: cancels the checks that the page answers when the window goes.
  gtk::Ref<GCancellable> answer_check;
  // The size last told to the host (GTK 3, which tells of sizes by allocations).
  int width = 0;
  int height = 0;
  // Owned: keeps clicks behind the keys typed before them; null until the web view exists.
  std::unique_ptr<gtk::InputOrder> input_order;
};

// One web context with the store of its website data.
struct NativeContext {
  gtk::Ref<WebKitWebContext> context;
  gtk::Ref<gtk::WebsiteData> website_data;
};

namespace gtk {

// The script world of the shell's own scripts. The message handlers live there, so that no page
// script, in the main frame or in any iframe, can post to them: only the shell's scripts can, the
// relay in the main frame ("ipc"), which names the main frame's address itself, and the input
// script in every frame ("input"), which tells only of input the frame was handed.
inline constexpr const char* kBridgeWorld = "quillo-bridge";

// Asks the page's process for a sign of life: a script in the bridge's world, which no page script
// reaches, answered only once the page's event loop has run everything queued before it. `done`
// reads the answer with evaluation_result(); none comes from a page that hangs.
void ask_page(WebKitWebView* view, GCancellable* cancellable, GAsyncReadyCallback done,
              gpointer data);

// The value of a script evaluation that has finished; null when it failed or was cancelled (the
// window went, or the page's process ended), which is no answer.
Ref<JSCValue> evaluation_result(GObject* view, GAsyncResult* result);

// The key under which a GtkWindow and its WebKitWebView carry their NativeWindow record.
inline constexpr const char* kNativeWindowKey = "quillo-native-window";

// The record a signal handler connected by connect() gets as its data.
inline NativeWindow& window_of(gpointer data) { return *static_cast<NativeWindow*>(data); }

// The record of the window showing `object` (its GtkWindow or web view); null once it is closing.
inline NativeWindow* native_of(gpointer object) {
  if (object == nullptr) return nullptr;
  return static_cast<NativeWindow*>(g_object_get_data(G_OBJECT(object), kNativeWindowKey));
}

// Connects `handler` to `signal` of `instance` with the window's record as its data, and notes
// the instance so that the release disconnects it.
void connect(NativeWindow& window, gpointer instance, const char* signal, GCallback handler);

}  // namespace gtk
}  // namespace quillo
