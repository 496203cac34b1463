#include "host/gtk/shell.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <utility>

#include "core/startup.hpp"
#include "host/application.hpp"
#include "host/gtk/appearance.hpp"
#include "host/gtk/menu.hpp"
#include "host/gtk/placement_x11.hpp"
#include "host/gtk/rendering.hpp"
#include "host/platform.hpp"

namespace quillo::gtk {

// Signal trampolines, each run through Shell::guard().
struct ShellCallbacks {
  static void activate(GApplication*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->guard([&] { shell->started_ ? shell->on_reopen() : shell->on_ready(); });
  }

  static gboolean close_request(GtkWindow* window, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->guard([&] {
      if (NativeWindow* w = shell->find(window)) shell->request_close(*w);
    });
    return TRUE;  // The shell decides, and destroys the window itself.
  }

  static void destroy(GtkWidget* widget, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->guard([&] { shell->on_destroyed(GTK_WINDOW(widget)); });
  }

  static void size_changed(GObject* object, GParamSpec*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->guard([&] {
      NativeWindow* w = shell->find(GTK_WINDOW(object));
      if (w == nullptr) return;
      int width = gtk_widget_get_width(GTK_WIDGET(w->window));
      int height = gtk_widget_get_height(GTK_WIDGET(w->window));
      if (width <= 0 || height <= 0) gtk_window_get_default_size(w->window, &width, &height);
      shell->app_.window_event(w->window, Resized{static_cast<std::uint32_t>(std::max(width, 0)),
                                                  static_cast<std::uint32_t>(std::max(height, 0))});
    });
  }

  static void active_changed(GObject* object, GParamSpec*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->guard([&] {
      NativeWindow* w = shell->find(GTK_WINDOW(object));
      if (w == nullptr) return;
      if (gtk_window_is_active(w->window)) {
        shell->app_.window_event(w->window, Focused{});
      } else {
        shell->app_.window_event(w->window, Unfocused{});
      }
    });
  }

  static void scale_changed(GObject* object, GParamSpec*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->guard([&] {
      NativeWindow* w = shell->find(GTK_WINDOW(object));
      if (w == nullptr) return;
      double factor = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
      shell->app_.scale_factor_changed(w->window, factor,
                                       gtk_widget_get_width(GTK_WIDGET(w->window)),
                                       gtk_widget_get_height(GTK_WIDGET(w->window)));
    });
  }

  static void theme_changed(GObject* settings, GParamSpec*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->guard([&] {
      gboolean dark = FALSE;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
      for (auto& w : shell->windows_) {
        shell->app_.theme_changed(w->window, dark ? Theme::Dark : Theme::Light);
      }
    });
  }

  static void realize(GtkWidget* widget, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->guard([&] {
      NativeWindow* w = shell->find(GTK_WINDOW(widget));
      if (w == nullptr) return;
      w->scale_factor = gtk_widget_get_scale_factor(widget);
      if (const WindowSpec* window_config = shell->app_.window_spec(w->label))
        place_window(GTK_WINDOW(widget), *window_config);
    });
  }

  static gboolean key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                              gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    bool handled = false;
    shell->guard([&] { handled = activate_shortcut(*shell, keyval, state); });
    return handled;
  }

  static gboolean unix_signal(gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->guard([&] { shell->quit(); });
    return G_SOURCE_CONTINUE;
  }
};

namespace {
// Whether any thread of this process has a child still running: the engine's web and network
// processes are the shell's only children.
bool engine_helpers_running() {
  Owned<GDir, g_dir_close> tasks(g_dir_open("/proc/self/task", 0, nullptr));
  if (!tasks) return false;
  while (const char* task = g_dir_read_name(tasks.get())) {
    OwnedString path(g_build_filename("/proc/self/task", task, "children", nullptr));
    gchar* children = nullptr;
    if (!g_file_get_contents(path.get(), &children, nullptr, nullptr)) continue;
    OwnedString owned(children);
    if (children[0] != '\0') return true;
  }
  return false;
}

// Once the last web context and network session are released, the engine's helper processes
// save what they hold (web storage above all) and end. Waiting for that keeps the last writes of a
// page from being lost when the shell exits right after them; a stuck helper delays the exit by a
// few seconds at most.
void wait_for_engine_helpers() {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < deadline) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (!engine_helpers_running()) return;
    g_usleep(10 * 1000);
  }
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}
}  // namespace

Shell::Shell(Application& app, RenderingPath rendering)
    : app_(app),
      rendering_(std::move(rendering)),
      context_table_(environment(kWebviewAutomationVariable)) {
  gtk_app_ = Ref<GtkApplication>::adopt(
      gtk_application_new(app_.config().identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(gtk_app_.get(), "activate", G_CALLBACK(ShellCallbacks::activate), this);
}

Shell::~Shell() { g_signal_handlers_disconnect_by_data(gtk_app_.get(), this); }

int Shell::run() {
  // A terminal's stop or a log-out ends the shell like Quit does, so the engine gets to save the
  // website data on the way out instead of being killed mid-write.
  guint signal_sources[] = {
      g_unix_signal_add(SIGTERM, ShellCallbacks::unix_signal, this),
      g_unix_signal_add(SIGINT, ShellCallbacks::unix_signal, this),
      g_unix_signal_add(SIGHUP, ShellCallbacks::unix_signal, this),
  };
  GtkSettings* settings = gtk_settings_get_default();
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(ShellCallbacks::theme_changed), this);

  // Windows with a theme of their own keep it; the others follow the desktop.
  std::optional<AppearanceFollower> appearance;
  bool themed = std::ranges::any_of(app_.config().windows,
                                    [](const WindowSpec& w) { return w.theme.has_value(); });
  if (!themed) appearance.emplace();

  // No arguments are passed on: the shell reads no command line.
  int status = g_application_run(G_APPLICATION(gtk_app_.get()), 0, nullptr);

  g_signal_handlers_disconnect_by_data(settings, this);
  for (guint id : signal_sources) g_source_remove(id);
  tear_down();
  if (failure_) fatal(*failure_);
  return status != 0 ? status : exit_status_;
}

void Shell::on_ready() {
  started_ = true;
  // The installed icon is named after the identifier, like the desktop entry.
  gtk_window_set_default_icon_name(app_.config().identifier.c_str());
  install_menu(*this);
  for (const WindowSpec& window_config : app_.config().windows) {
    if (!window_config.create) continue;
    if (auto created = create_window(window_config); !created) {
      fail("Failed to setup app: " + created.error().message);
      return;
    }
  }
}

void Shell::on_reopen() {
  // A second start while the shell runs: nothing new opens. As with a Dock click, a visible
  // window comes to the front and a minimised one stays minimised.
  bool any_visible = false;
  for (auto& w : windows_) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w->window));
    bool minimized = surface != nullptr && GDK_IS_TOPLEVEL(surface) &&
                     (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
    if (gtk_widget_get_visible(GTK_WIDGET(w->window)) && !minimized) {
      any_visible = true;
      gtk_window_present(w->window);
    }
  }
  app_.reopen(any_visible);
}

Result<void> Shell::create_window(const WindowSpec& window_config) {
  auto plan = app_.plan_window(window_config);
  if (!plan) return plan.error();

  auto record = std::make_unique<NativeWindow>();
  record->label = plan->label;
  GtkWidget* widget = gtk_application_window_new(gtk_app_.get());
  if (widget == nullptr) return Error{"runtime error: failed to create window"};
  record->window = GTK_WINDOW(widget);
  GtkWindow* window = record->window;

  gtk_window_set_title(window, window_config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(window_config.width),
                              static_cast<int>(window_config.height));
  if (window_config.minWidth || window_config.minHeight) {
    gtk_widget_set_size_request(
        widget, window_config.minWidth ? static_cast<int>(*window_config.minWidth) : -1,
        window_config.minHeight ? static_cast<int>(*window_config.minHeight) : -1);
  }
  gtk_window_set_resizable(window, window_config.resizable);
  gtk_window_set_decorated(window, window_config.decorations);
  gtk_window_set_deletable(window, window_config.closable);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), TRUE);
  if (window_config.theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *window_config.theme == Theme::Dark, nullptr);
  }
  if (window_config.maximized) gtk_window_maximize(window);
  if (window_config.fullscreen) gtk_window_fullscreen(window);

  // Menu shortcuts come after the page: only keys that the page and the web view leave unhandled
  // bubble up to the window.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(ShellCallbacks::key_pressed), this);
  gtk_widget_add_controller(widget, keys);
  g_signal_connect(window, "close-request", G_CALLBACK(ShellCallbacks::close_request), this);
  g_signal_connect(window, "destroy", G_CALLBACK(ShellCallbacks::destroy), this);
  g_signal_connect(window, "realize", G_CALLBACK(ShellCallbacks::realize), this);
  g_signal_connect(window, "notify::default-width", G_CALLBACK(ShellCallbacks::size_changed), this);
  g_signal_connect(window, "notify::default-height", G_CALLBACK(ShellCallbacks::size_changed),
                   this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(ShellCallbacks::active_changed), this);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(ShellCallbacks::scale_changed), this);
  log_window_renderer(window);

  windows_.push_back(std::move(record));
  NativeWindow& added = *windows_.back();

  // The window is shown before the engine starts its web and network processes, so the user sees
  // it while the page loads. The page's first paint waits for the window's realization instead:
  // a few milliseconds with a GPU, several hundred with software GL (see bench/README.md).
  if (window_config.visible) {
    if (window_config.focus) {
      gtk_window_present(window);
    } else {
      gtk_widget_set_visible(widget, TRUE);
    }
  }

  WebKitWebView* view = create_web_view(window_config, added, plan->scripts);
  if (view == nullptr) {
    g_signal_handlers_disconnect_by_data(window, this);
    windows_.pop_back();
    gtk_window_destroy(window);
    return Error{"runtime error: failed to create webview: the engine refused the web view"};
  }
  added.view = view;
  gtk_window_set_child(window, GTK_WIDGET(view));
  if (window_config.visible && window_config.focus) gtk_widget_grab_focus(GTK_WIDGET(view));

  // "about:blank" is not loaded at all: the view stays empty.
  if (plan->url.buffer() != "about:blank") webkit_web_view_load_uri(view, plan->url.c_str());
  app_.add_window(*plan, window);
  return {};
}

void Shell::request_close(NativeWindow& window) {
  if (!app_.request_close(window.window)) return;
  // The window releases its child, the web view, before it emits "destroy": the view's handlers
  // go while the view is still there.
  g_signal_handlers_disconnect_by_data(window.view, this);
  gtk_window_destroy(window.window);
}

void Shell::on_destroyed(GtkWindow* window) {
  auto it = std::ranges::find_if(windows_, [&](auto& w) { return w->window == window; });
  if (it == windows_.end()) return;
  // The web view is gone by now (see request_close).
  g_signal_handlers_disconnect_by_data(window, this);
  std::string label = (*it)->label;
  windows_.erase(it);
  // The web context ends with the last web view that uses it.
  if (auto unused = context_table_.detach(label)) native_contexts_.erase(unused->native);
  if (quitting_) return;
  if (std::optional<int> exit_code = app_.window_destroyed(window)) {
    exit_status_ = *exit_code;
    quitting_ = true;
    g_application_quit(G_APPLICATION(gtk_app_.get()));
  }
}

void Shell::post(std::function<void()> task) {
  // Answers may come from any thread; the engine is only touched from the main one.
  auto* owned = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Shell::post_later(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Shell::quit() {
  if (quitting_) return;
  quitting_ = true;
  g_application_quit(G_APPLICATION(gtk_app_.get()));
}

void Shell::fail(std::string message) {
  if (!failure_) failure_ = std::move(message);
  quitting_ = true;
  g_application_quit(G_APPLICATION(gtk_app_.get()));
}

void Shell::tear_down() {
  quitting_ = true;
  // Windows still open at Quit go without close requests or destroyed events: their handlers are
  // disconnected first. Destroying them releases the web views, and with the last reference to the
  // network session the engine writes out cookies and web storage.
  auto windows = std::move(windows_);
  for (auto& w : windows) {
    g_signal_handlers_disconnect_by_data(w->window, this);
    g_signal_handlers_disconnect_by_data(w->view, this);
    gtk_window_destroy(w->window);
  }
  windows.clear();
  native_contexts_.clear();
  wait_for_engine_helpers();
}

NativeWindow* Shell::find(GtkWindow* window) {
  auto it = std::ranges::find_if(windows_, [&](auto& w) { return w->window == window; });
  return it == windows_.end() ? nullptr : it->get();
}

NativeWindow* Shell::find(WebKitWebView* view) {
  auto it = std::ranges::find_if(windows_, [&](auto& w) { return w->view == view; });
  return it == windows_.end() ? nullptr : it->get();
}

NativeWindow* Shell::find(std::string_view webview_label) {
  auto it = std::ranges::find_if(windows_, [&](auto& w) { return w->label == webview_label; });
  return it == windows_.end() ? nullptr : it->get();
}

NativeWindow* Shell::active_window() {
  GtkWindow* active = gtk_application_get_active_window(gtk_app_.get());
  if (NativeWindow* w = active ? find(active) : nullptr) return w;
  return windows_.empty() ? nullptr : windows_.front().get();
}

}  // namespace quillo::gtk

namespace quillo::platform {

int run(Application& app) {
  // The engine's data folders and the desktop's grouping follow the program name: set it before
  // anything else of GTK runs.
  g_set_prgname(app.config().identifier.c_str());
  g_set_application_name(app.package().name.c_str());
  // GTK 4.8's accessibility bridge speaks for the application under its session-bus path. With no
  // session bus (a program started over ssh -X, say) it has none, and once the display advertises
  // an accessibility bus it floods standard error and crashes when a window closes. Without a
  // session bus no assistive technology could reach the shell anyway, so the bridge stays off
  // then, unless the user chose otherwise.
  if (g_getenv("GTK_A11Y") == nullptr) {
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
      g_object_unref(bus);
    } else {
      g_error_free(error);
      g_setenv("GTK_A11Y", "none", FALSE);
    }
  }
  if (!gtk_init_check()) {
    fatal(
        "error while running Quillo: cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY "
        "leads to one)");
  }
  gtk::Shell shell(app, gtk::choose_rendering_path(gdk_display_get_default()));
  return shell.run();
}

}  // namespace quillo::platform
