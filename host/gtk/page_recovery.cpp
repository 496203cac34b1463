#include "host/gtk/page_recovery.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "host/gtk/callback.hpp"
#include "host/gtk/menu.hpp"
#include "host/gtk/shell.hpp"
#include "host/gtk/web_view.hpp"
#include "host/offline_page.hpp"

namespace quillo::gtk {
namespace {

// The shortcuts that belong to the window rather than to the page: the ones a user reaches for
// when the page has stopped working.
constexpr std::array<std::string_view, 3> kWindowActions = {"quit", "close-window",
                                                            "toggle-fullscreen"};

// Every handler and main-loop source below carries the window's record: the handlers are
// disconnected and the sources removed (by ~PageRecovery) before the record goes.
NativeWindow& window_of(gpointer data) { return *static_cast<NativeWindow*>(data); }

void remove_source(guint& source) {
  if (source != 0) g_source_remove(source);
  source = 0;
}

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

void try_again(NativeWindow& window) {
  remove_source(window.recovery->retry_source);
  webkit_web_view_load_uri(window.view, window.recovery->failed_uri.c_str());
}

gboolean on_retry(gpointer data) {
  guarded([&] {
    NativeWindow& window = window_of(data);
    window.recovery->retry_source = 0;
    if (window.recovery->watch.state() == PageWatch::State::Offline) try_again(window);
  });
  return G_SOURCE_REMOVE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                        gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    NativeWindow& window = window_of(data);
    if (uri == nullptr) return FALSE;
    const auto pause = window.recovery->watch.load_failed(classify(error));
    if (!pause) return FALSE;
    window.recovery->failed_uri = uri;
    // The page stands in for the failed address, so the engine's history and reload treat it as
    // that address; it runs with no origin of its own.
    const std::string page = offline_page(uri);
    webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
    remove_source(window.recovery->retry_source);
    window.recovery->retry_source =
        g_timeout_add(static_cast<guint>(pause->count()), on_retry, &window);
    return TRUE;
  });
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  guarded([&] {
    NativeWindow& window = window_of(data);
    // The shell ends page processes itself only on the way out.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    window.recovery->watch.process_ended();
    remove_source(window.recovery->retry_source);
    gtk_widget_set_visible(window.recovery->notice, TRUE);
  });
}

void on_responsive_changed(GObject* view, GParamSpec*, gpointer data) {
  guarded([&] {
    window_of(data).recovery->watch.responsiveness_changed(
        webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)));
  });
}

void on_reload_clicked(GtkButton*, gpointer data) {
  guarded([&] {
    NativeWindow& window = window_of(data);
    window.recovery->watch.reload_requested();
    gtk_widget_set_visible(window.recovery->notice, FALSE);
    gtk_widget_grab_focus(GTK_WIDGET(window.view));
    webkit_web_view_reload(window.view);
  });
}

// A native bar above the page, so that it shows whatever state the page's process left behind.
GtkWidget* build_notice(NativeWindow& window) {
  GtkWidget* notice =
      GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing",
                              12, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr));
  gtk_widget_add_css_class(notice, "toolbar");
  GtkWidget* text = gtk_label_new("The page stopped working. Reload it to go on.");
  gtk_label_set_xalign(GTK_LABEL(text), 0.0F);
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_widget_set_margin_start(text, 6);
  // The button's text is a label of its own, which names it: GTK 4.8 names a button made with its
  // text after both the raw text and the label inside ("_Reload Reload").
  GtkWidget* button = gtk_button_new();
  GtkWidget* button_text = gtk_label_new_with_mnemonic("_Reload");
  gtk_label_set_mnemonic_widget(GTK_LABEL(button_text), button);
  gtk_button_set_child(GTK_BUTTON(button), button_text);
  gtk_widget_add_css_class(button, "suggested-action");
  connect(window, button, "clicked", G_CALLBACK(on_reload_clicked));
  gtk_box_append(GTK_BOX(notice), text);
  gtk_box_append(GTK_BOX(notice), button);
  gtk_accessible_update_relation(GTK_ACCESSIBLE(notice), GTK_ACCESSIBLE_RELATION_LABELLED_BY, text,
                                 nullptr, -1);
  gtk_widget_set_visible(notice, FALSE);
  return notice;
}

// The check that the page answers: a script in the bridge's own world, which the page cannot see.
// It comes back only once the page's process has dealt with the key sent before it.
void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  auto value = Ref<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  // An error is no answer: the window is gone (cancelled) or the page's process has ended.
  if (error != nullptr) {
    g_error_free(error);
    return;
  }
  guarded([&] {
    NativeWindow& window = window_of(data);
    window.recovery->watch.page_answered();
    remove_source(window.recovery->answer_source);
  });
}

gboolean on_answer_timeout(gpointer data) {
  guarded([&] {
    NativeWindow& window = window_of(data);
    window.recovery->answer_source = 0;
    if (auto action = window.recovery->watch.answer_timed_out()) {
      activate_action(window.shell, *action);
    }
  });
  return G_SOURCE_REMOVE;
}

gboolean on_key_capture(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                        gpointer data) {
  return guarded(FALSE, [&]() -> gboolean {
    NativeWindow& window = window_of(data);
    // Only the page can hold a key back; the window's own widgets answer at once.
    if (gtk_window_get_focus(window.window) != GTK_WIDGET(window.view)) return FALSE;
    const Shortcut* shortcut = find_shortcut(window.shell, keyval, state);
    if (shortcut == nullptr ||
        std::ranges::find(kWindowActions, shortcut->action) == kWindowActions.end()) {
      return FALSE;
    }
    PageRecovery& recovery = *window.recovery;
    if (recovery.watch.shortcuts_skip_page()) {
      activate_action(window.shell, shortcut->action);
      return TRUE;
    }
    // The key goes to the page first, as always; if neither it nor an answer comes back in time,
    // the page is taken not to answer and the shortcut runs anyway.
    recovery.watch.shortcut_offered(shortcut->action);
    remove_source(recovery.answer_source);
    recovery.answer_source = g_timeout_add(static_cast<guint>(PageWatch::kAnswerTimeout.count()),
                                           on_answer_timeout, &window);
    webkit_web_view_evaluate_javascript(window.view, "0", -1, kBridgeWorld, nullptr,
                                        recovery.answer_check.get(), on_answer, &window);
    return FALSE;
  });
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  guarded([&] {
    if (!available) return;
    auto& shell = *static_cast<Shell*>(data);
    for (GList* l = gtk_application_get_windows(shell.gtk_app()); l != nullptr; l = l->next) {
      auto* window =
          static_cast<NativeWindow*>(g_object_get_data(G_OBJECT(l->data), kNativeWindowKey));
      if (window != nullptr && window->recovery && window->recovery->watch.network_available()) {
        try_again(*window);
      }
    }
  });
}

}  // namespace

PageRecovery::~PageRecovery() {
  remove_source(retry_source);
  remove_source(answer_source);
  if (answer_check) g_cancellable_cancel(answer_check.get());
}

GtkWidget* attach_page_recovery(NativeWindow& window) {
  window.recovery = std::make_unique<PageRecovery>();
  window.recovery->answer_check = Ref<GCancellable>::adopt(g_cancellable_new());
  WebKitWebView* view = window.view;
  connect(window, view, "load-failed", G_CALLBACK(on_load_failed));
  connect(window, view, "web-process-terminated", G_CALLBACK(on_process_terminated));
  connect(window, view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed));

  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect(window, keys, "key-pressed", G_CALLBACK(on_key_capture));
  gtk_widget_add_controller(GTK_WIDGET(window.window), keys);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  window.recovery->notice = build_notice(window);
  gtk_box_append(GTK_BOX(content), window.recovery->notice);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  gtk_box_append(GTK_BOX(content), GTK_WIDGET(view));
  return content;
}

void page_committed(NativeWindow& window) {
  if (!window.recovery) return;
  window.recovery->watch.committed();
  if (window.recovery->watch.state() == PageWatch::State::Live) {
    remove_source(window.recovery->retry_source);
    gtk_widget_set_visible(window.recovery->notice, FALSE);
  }
}

void page_key_returned(NativeWindow& window) {
  if (!window.recovery) return;
  window.recovery->watch.page_answered();
  remove_source(window.recovery->answer_source);
}

void end_unresponsive_page(NativeWindow& window) {
  if (window.view != nullptr && window.recovery &&
      window.recovery->watch.state() == PageWatch::State::Unresponsive) {
    webkit_web_view_terminate_web_process(window.view);
  }
}

NetworkWatch::NetworkWatch(Shell& shell)
    : shell_(shell), monitor_(g_network_monitor_get_default()) {
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), &shell_);
}

NetworkWatch::~NetworkWatch() { g_signal_handlers_disconnect_by_data(monitor_, &shell_); }

}  // namespace quillo::gtk
