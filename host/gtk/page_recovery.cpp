#include "host/gtk/page_recovery.hpp"

#include "host/application.hpp"
#include "host/gtk/callback.hpp"
#include "host/gtk/native_window.hpp"
#include "host/window.hpp"

namespace quillo::gtk {
namespace {

// Every handler below carries the window's record and is disconnected before the record goes.

LoadFailure classify(const GError* error) {
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return LoadFailure::Cancelled;
      case WEBKIT_NETWORK_ERROR_FAILED:
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return LoadFailure::Network;
      default:
        return LoadFailure::Other;
    }
  }
  // Refused, reset, unreachable and timed-out connections, and names that do not resolve.
  if (error->domain == G_IO_ERROR) {
    return error->code == G_IO_ERROR_CANCELLED ? LoadFailure::Cancelled : LoadFailure::Network;
  }
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::Network;
  return LoadFailure::Other;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    if (uri == nullptr) return FALSE;
    return window_of(data).host.on_load_failed(uri, classify(error)) ? TRUE : FALSE;
  });
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  guarded([&] {
    // The shell's own ends (end_page_process) are not the page's fate.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    window_of(data).host.on_page_process_ended();
  });
}

void on_responsive_changed(GObject* view, GParamSpec*, gpointer data) {
  guarded([&] {
    window_of(data).host.on_page_responsive(
        webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)));
  });
}

void on_reload_clicked(GtkButton*, gpointer data) {
  guarded([&] { window_of(data).host.on_reload_request(); });
}

// A native bar above the page, so that it shows whatever state the page's process left behind.
GtkWidget* build_notice(NativeWindow& window) {
#if QUILLO_GTK == 3
  GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
#else
  GtkWidget* notice =
      GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing",
                              12, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr));
#endif
  add_css_class(notice, "toolbar");
  GtkWidget* text =
      gtk_label_new("The page stopped working. Reload it to go on (F5 or Control+R).");
  gtk_label_set_xalign(GTK_LABEL(text), 0.0F);
#if QUILLO_GTK == 3
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
#else
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
#endif
  gtk_widget_set_hexpand(text, TRUE);
  gtk_widget_set_margin_start(text, 6);
  // The button's text is a label of its own, which names it: GTK 4.8 names a button made with its
  // text after both the raw text and the label inside ("_Reload Reload").
  GtkWidget* button = gtk_button_new();
  GtkWidget* button_text = gtk_label_new_with_mnemonic("_Reload");
  gtk_label_set_mnemonic_widget(GTK_LABEL(button_text), button);
  add_css_class(button, "suggested-action");
  connect(window, button, "clicked", G_CALLBACK(on_reload_clicked));
#if QUILLO_GTK == 3
  gtk_container_add(GTK_CONTAINER(button), button_text);
  gtk_container_add(GTK_CONTAINER(notice), text);
  gtk_container_add(GTK_CONTAINER(notice), button);
  gtk_widget_show_all(notice);
  AtkObject* accessible = gtk_widget_get_accessible(notice);
  atk_object_set_role(accessible, ATK_ROLE_ALERT);
  atk_object_add_relationship(accessible, ATK_RELATION_LABELLED_BY,
                              gtk_widget_get_accessible(text));
#else
  gtk_button_set_child(GTK_BUTTON(button), button_text);
  gtk_box_append(GTK_BOX(notice), text);
  gtk_box_append(GTK_BOX(notice), button);
  gtk_accessible_update_relation(GTK_ACCESSIBLE(notice), GTK_ACCESSIBLE_RELATION_LABELLED_BY, text,
                                 nullptr, -1);
#endif
  gtk_widget_set_visible(notice, FALSE);
  return notice;
}

// The answer to check_page_answers(): a script in the bridge's own world, which the page cannot
// see, comes back only once the page's process has dealt with the key sent before it.
void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  // No answer when the window is gone (cancelled) or the page's process has ended.
  if (!evaluation_result(view, result)) return;
  guarded([&] { window_of(data).host.on_page_answered(); });
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  guarded([&] {
    if (available) static_cast<Application*>(data)->on_network_available();
  });
}

}  // namespace

GtkWidget* attach_page_recovery(NativeWindow& window) {
  window.answer_check = Ref<GCancellable>::adopt(g_cancellable_new());
  WebKitWebView* view = window.view;
  connect(window, view, "load-failed", G_CALLBACK(on_load_failed));
  connect(window, view, "web-process-terminated", G_CALLBACK(on_process_terminated));
  connect(window, view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed));

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  window.ended_notice = build_notice(window);
  box_append(GTK_BOX(content), window.ended_notice);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  box_append(GTK_BOX(content), GTK_WIDGET(view));
  gtk_widget_set_visible(GTK_WIDGET(view), TRUE);
  return content;
}

void show_ended_page_notice(NativeWindow& window, bool visible) {
  if (window.ended_notice != nullptr) gtk_widget_set_visible(window.ended_notice, visible);
}

void check_page_answers(NativeWindow& window) {
  auto ask = [&window] { ask_page(window.view, window.answer_check.get(), on_answer, &window); };
  // Asked ahead of the key that prompted it, the page would answer before it even has the key.
  if (window.input_order) {
    window.input_order->after_next_key(ask);
  } else {
    ask();
  }
}

NetworkWatch::NetworkWatch(Application& app)
    : app_(app), monitor_(g_network_monitor_get_default()) {
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), &app_);
}

NetworkWatch::~NetworkWatch() { g_signal_handlers_disconnect_by_data(monitor_, &app_); }

}  // namespace quillo::gtk
