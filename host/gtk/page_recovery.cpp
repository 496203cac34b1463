#include "host/gtk/page_recovery.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "host/gtk/menu.hpp"
#include "host/gtk/shell.hpp"
#include "host/offline_page.hpp"

namespace quillo::gtk {
namespace {

// The shortcuts that belong to the window rather than to the page: the ones a user reaches for
// when the page has stopped working.
constexpr std::array<std::string_view, 3> kWindowActions = {"app.quit", "app.close-window",
                                                            "app.toggle-fullscreen"};

Shell& shell_of(gpointer data) { return *static_cast<Shell*>(data); }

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

// What a deferred callback keeps of its window: the window itself may be gone when it runs.
struct WindowRef {
  Shell* shell;
  std::string label;
};

void delete_ref(gpointer data) { delete static_cast<WindowRef*>(data); }

gboolean on_retry(gpointer data) {
  auto* retry = static_cast<WindowRef*>(data);
  retry->shell->guard([&] {
    NativeWindow* window = retry->shell->find(retry->label);
    if (window == nullptr) return;
    window->recovery->retry_source = 0;
    if (window->recovery->watch.state() != PageWatch::State::Offline) return;
    webkit_web_view_load_uri(window->view, window->recovery->failed_uri.c_str());
  });
  return G_SOURCE_REMOVE;
}

void schedule_retry(Shell& shell, NativeWindow& window, std::chrono::milliseconds pause) {
  remove_source(window.recovery->retry_source);
  window.recovery->retry_source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(pause.count()), on_retry,
                         new WindowRef{&shell, window.label}, delete_ref);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                        gpointer data) {
  Shell& shell = shell_of(data);
  bool handled = false;
  shell.guard([&] {
    NativeWindow* window = shell.find(view);
    if (window == nullptr || uri == nullptr) return;
    const auto pause = window->recovery->watch.load_failed(classify(error));
    if (!pause) return;
    handled = true;
    window->recovery->failed_uri = uri;
    // The page stands in for the failed address, so the engine's history and reload treat it as
    // that address; it runs with no origin of its own.
    const std::string page = offline_page(uri);
    webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
    schedule_retry(shell, *window, *pause);
  });
  return handled;
}

void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  Shell& shell = shell_of(data);
  shell.guard([&] {
    NativeWindow* window = shell.find(view);
    // The shell ends page processes itself only on the way out.
    if (window == nullptr || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    window->recovery->watch.process_ended();
    remove_source(window->recovery->retry_source);
    gtk_widget_set_visible(window->recovery->notice, TRUE);
  });
}

void on_responsive_changed(GObject* object, GParamSpec*, gpointer data) {
  Shell& shell = shell_of(data);
  shell.guard([&] {
    auto* view = WEBKIT_WEB_VIEW(object);
    if (NativeWindow* window = shell.find(view)) {
      window->recovery->watch.responsiveness_changed(
          webkit_web_view_get_is_web_process_responsive(view));
    }
  });
}

void on_reload_clicked(GtkButton*, gpointer data) {
  auto* reload = static_cast<WindowRef*>(data);
  reload->shell->guard([&] {
    NativeWindow* window = reload->shell->find(reload->label);
    if (window == nullptr) return;
    window->recovery->watch.reload_requested();
    gtk_widget_set_visible(window->recovery->notice, FALSE);
    gtk_widget_grab_focus(GTK_WIDGET(window->view));
    webkit_web_view_reload(window->view);
  });
}

// A native bar above the page, so that it shows whatever state the page's process left behind.
GtkWidget* build_notice(Shell& shell, NativeWindow& window) {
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
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(on_reload_clicked), new WindowRef{&shell, window.label},
      [](gpointer data, GClosure*) { delete static_cast<WindowRef*>(data); }, GConnectFlags{});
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
  std::unique_ptr<WindowRef> answer(static_cast<WindowRef*>(data));
  GError* error = nullptr;
  auto value = Ref<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  // An error is no answer: the window is gone (cancelled) or the page's process has ended.
  if (error != nullptr) {
    g_error_free(error);
    return;
  }
  answer->shell->guard([&] {
    if (NativeWindow* window = answer->shell->find(answer->label)) {
      window->recovery->watch.page_answered();
      remove_source(window->recovery->answer_source);
    }
  });
}

gboolean on_answer_timeout(gpointer data) {
  auto* answer = static_cast<WindowRef*>(data);
  answer->shell->guard([&] {
    NativeWindow* window = answer->shell->find(answer->label);
    if (window == nullptr) return;
    window->recovery->answer_source = 0;
    if (auto action = window->recovery->watch.answer_timed_out()) {
      activate_action(*answer->shell, *action);
    }
  });
  return G_SOURCE_REMOVE;
}

gboolean on_key_capture(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state,
                        gpointer data) {
  Shell& shell = shell_of(data);
  bool handled = false;
  shell.guard([&] {
    NativeWindow* window =
        shell.find(GTK_WINDOW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys))));
    if (window == nullptr || gtk_window_get_focus(window->window) != GTK_WIDGET(window->view)) {
      return;  // Only the page can hold a key back; the window's own widgets answer at once.
    }
    const Shortcut* shortcut = find_shortcut(shell, keyval, state);
    if (shortcut == nullptr ||
        std::ranges::find(kWindowActions, shortcut->action) == kWindowActions.end()) {
      return;
    }
    PageRecovery& recovery = *window->recovery;
    if (recovery.watch.shortcuts_skip_page()) {
      handled = true;
      activate_action(shell, shortcut->action);
      return;
    }
    // The key goes to the page first, as always; if neither it nor an answer comes back in time,
    // the page is taken not to answer and the shortcut runs anyway.
    recovery.watch.shortcut_offered(shortcut->action);
    remove_source(recovery.answer_source);
    recovery.answer_source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(PageWatch::kAnswerTimeout.count()),
        on_answer_timeout, new WindowRef{&shell, window->label}, delete_ref);
    webkit_web_view_evaluate_javascript(window->view, "0", -1, kBridgeWorld, nullptr,
                                        recovery.answer_check.get(), on_answer,
                                        new WindowRef{&shell, window->label});
  });
  return handled;
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  Shell& shell = shell_of(data);
  shell.guard([&] {
    if (!available) return;
    for (NativeWindow* window : shell.windows()) {
      if (!window->recovery->watch.network_available()) continue;
      remove_source(window->recovery->retry_source);
      webkit_web_view_load_uri(window->view, window->recovery->failed_uri.c_str());
    }
  });
}

}  // namespace

PageRecovery::~PageRecovery() {
  remove_source(retry_source);
  remove_source(answer_source);
  if (answer_check) g_cancellable_cancel(answer_check.get());
}

GtkWidget* attach_page_recovery(Shell& shell, NativeWindow& window) {
  window.recovery = std::make_unique<PageRecovery>();
  window.recovery->answer_check = Ref<GCancellable>::adopt(g_cancellable_new());
  WebKitWebView* view = window.view;
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), &shell);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   &shell);

  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_capture), &shell);
  gtk_widget_add_controller(GTK_WIDGET(window.window), keys);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  window.recovery->notice = build_notice(shell, window);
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
  if (window.recovery && window.recovery->watch.state() == PageWatch::State::Unresponsive) {
    webkit_web_view_terminate_web_process(window.view);
  }
}

NetworkWatch::NetworkWatch(Shell& shell)
    : shell_(shell), monitor_(g_network_monitor_get_default()) {
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), &shell_);
}

NetworkWatch::~NetworkWatch() { g_signal_handlers_disconnect_by_data(monitor_, &shell_); }

}  // namespace quillo::gtk
