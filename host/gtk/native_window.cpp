#include "host/gtk/native_window.hpp"

#include <algorithm>

namespace quillo {
namespace gtk {

void connect(NativeWindow& window, gpointer instance, const char* signal, GCallback handler) {
  g_signal_connect(instance, signal, handler, &window);
  if (std::ranges::find(window.connected, instance) == window.connected.end()) {
    window.connected.push_back(instance);
  }
}

void ask_page(WebKitWebView* view, GCancellable* cancellable, GAsyncReadyCallback done,
              gpointer data) {
  webkit_web_view_evaluate_javascript(view, "0", -1, kBridgeWorld, nullptr, cancellable, done,
                                      data);
}

Ref<JSCValue> evaluation_result(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  auto value = Ref<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  if (error == nullptr) return value;
  g_error_free(error);
  return {};
}

}  // namespace gtk

void NativeWindowRelease::operator()(NativeWindow* window) const noexcept {
  // Handlers go before the window: nothing may reach a record that is gone.
  for (gpointer instance : window->connected) {
    g_signal_handlers_disconnect_by_data(instance, window);
  }
  // A check that the page answers may still be on its way; it must not reach the record.
  if (window->answer_check) g_cancellable_cancel(window->answer_check.get());
  if (window->view != nullptr)
    g_object_set_data(G_OBJECT(window->view), gtk::kNativeWindowKey, nullptr);
  g_object_set_data(G_OBJECT(window->window), gtk::kNativeWindowKey, nullptr);
  gtk::destroy_window(window->window);
  delete window;
}

void NativeContextRelease::operator()(NativeContext* context) const noexcept { delete context; }

}  // namespace quillo
