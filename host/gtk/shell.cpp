#include "host/gtk/shell.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/startup.hpp"
#include "host/application.hpp"
#include "host/gtk/accessibility.hpp"
#include "host/gtk/callback.hpp"
#include "host/gtk/input_order.hpp"
#include "host/gtk/main_loop.hpp"
#include "host/gtk/native_window.hpp"
#include "host/gtk/rendering.hpp"
#include "host/gtk/scheme_transport.hpp"
#include "host/gtk/web_view.hpp"
#include "host/gtk/window_placement.hpp"
#include "host/window.hpp"

namespace quillo::gtk {
namespace {

// Borrowed: the application whose loop runs, so that callbacks can report failures to it. Set
// and cleared by Shell::do_run_loop().
Application* running_app = nullptr;

}  // namespace

void report_failure(std::string message) noexcept {
  try {
    if (running_app != nullptr) {
      running_app->fail(std::move(message));
      return;
    }
  } catch (...) {
  }
  fatal("error while running Quillo", message);
}

// Signal trampolines: each body runs through guarded(). A window's carry its record, whose host
// hears the event; the application's carry the shell.
struct ShellCallbacks {
  static Shell& shell_of(gpointer data) { return *static_cast<Shell*>(data); }

  static void activate(GApplication*, gpointer data) {
    guarded([&] {
      Shell& shell = shell_of(data);
      shell.app_.on_activate();
      // Every window has taken its class from the identifier once it is realised (hidden ones
      // too, here); only then may the program name change.
      for (GList* l = gtk_application_get_windows(shell.gtk_app_.get()); l != nullptr;
           l = l->next) {
        gtk_widget_realize(GTK_WIDGET(l->data));
      }
      name_application_for_accessibility(shell.app_.package().name);
    });
  }

#if QUILLO_GTK == 3
  static gboolean close_request(GtkWindow*, GdkEvent*, gpointer data) {
#else
  static gboolean close_request(GtkWindow*, gpointer data) {
#endif
    guarded([&] { window_of(data).host.on_close_request(); });
    return TRUE;  // The host decides, and the window goes when it releases it.
  }

  static void size_changed(GObject*, GParamSpec*, gpointer data) {
    guarded([&] {
      NativeWindow& w = window_of(data);
      int width = widget_width(GTK_WIDGET(w.window));
      int height = widget_height(GTK_WIDGET(w.window));
      if (width <= 0 || height <= 0) gtk_window_get_default_size(w.window, &width, &height);
      w.host.on_window_event(Resized{static_cast<std::uint32_t>(std::max(width, 0)),
                                     static_cast<std::uint32_t>(std::max(height, 0))});
    });
  }

  static void active_changed(GObject*, GParamSpec*, gpointer data) {
    guarded([&] {
      NativeWindow& w = window_of(data);
      if (gtk_window_is_active(w.window)) {
        w.host.on_window_event(Focused{});
      } else {
        w.host.on_window_event(Unfocused{});
      }
    });
  }

  static void scale_changed(GObject*, GParamSpec*, gpointer data) {
    guarded([&] {
      NativeWindow& w = window_of(data);
      GtkWidget* widget = GTK_WIDGET(w.window);
      w.host.on_scale_factor(gtk_widget_get_scale_factor(widget), widget_width(widget),
                             widget_height(widget));
    });
  }

  static void theme_changed(GObject* settings, GParamSpec*, gpointer data) {
    guarded([&] {
      gboolean dark = FALSE;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
      shell_of(data).app_.on_theme(dark ? Theme::Dark : Theme::Light);
    });
  }

#if QUILLO_GTK == 3
  // GTK 3 keeps the default size as set, and tells of the window's new size by its allocation.
  static void size_allocated(GtkWidget* widget, GdkRectangle*, gpointer data) {
    guarded([&] {
      NativeWindow& w = window_of(data);
      int width = 0;
      int height = 0;
      gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
      if (width == w.width && height == w.height) return;
      w.width = width;
      w.height = height;
      w.host.on_window_event(Resized{static_cast<std::uint32_t>(std::max(width, 0)),
                                     static_cast<std::uint32_t>(std::max(height, 0))});
    });
  }
#endif

  static void realize(GtkWidget* widget, gpointer data) {
    guarded([&] { place_window(GTK_WINDOW(widget), window_of(data).window_config); });
  }

  static gboolean unix_signal(gpointer data) {
    guarded([&] { shell_of(data).app_.quit(); });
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

}  // namespace

Shell::Shell(Application& app) : app_(app) {
  gtk_app_ = Ref<GtkApplication>::adopt(
      gtk_application_new(app_.config().identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(gtk_app_.get(), "activate", G_CALLBACK(ShellCallbacks::activate), this);
  // The installed icon is named after the identifier, like the desktop entry.
  gtk_window_set_default_icon_name(app_.config().identifier.c_str());
}

Shell::~Shell() { g_signal_handlers_disconnect_by_data(gtk_app_.get(), this); }

int Shell::do_run_loop() {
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
  bool themed = std::ranges::any_of(app_.config().windows,
                                    [](const WindowSpec& w) { return w.theme.has_value(); });
  if (!themed) appearance_.emplace();
  network_.emplace(app_);

  running_app = &app_;
  // No arguments are passed on: the shell reads no command line.
  int status = g_application_run(G_APPLICATION(gtk_app_.get()), 0, nullptr);
  running_app = nullptr;

  appearance_.reset();
  network_.reset();
  g_signal_handlers_disconnect_by_data(settings, this);
  for (guint id : signal_sources) g_source_remove(id);
  return status;
}

void Shell::do_install_menu(const MenuBar& menu) {
  gtk::install_menu(gtk_app_.get(), app_, menu, shortcuts_);
  for (const MenuNode& submenu : menu.submenus) menu_titles_.push_back(submenu.label);
}

Result<NativeWindowPtr> Shell::do_create_window(const WindowSpec& window_config, Window& host) {
  GtkWidget* widget = gtk_application_window_new(gtk_app_.get());
  if (widget == nullptr) return Error{"failed to create window"};
  NativeWindowPtr native(new NativeWindow{
      host, shortcuts_, window_config, GTK_WINDOW(widget), nullptr, {}, nullptr, {}, 0, 0, {}});
  GtkWindow* window = native->window;
  g_object_set_data(G_OBJECT(window), kNativeWindowKey, native.get());
  log_window_renderer(window);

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
  // GTK 4.8 keeps the dark preference in the display's settings, not per window: a window's own
  // theme is the application's (the shell has one window) and stops it following the desktop.
  if (window_config.theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *window_config.theme == Theme::Dark, nullptr);
  }
  add_window_actions(*native);
  if (window_config.maximized) gtk_window_maximize(window);
  if (window_config.fullscreen) gtk_window_fullscreen(window);

  connect(*native, window, kCloseSignal, G_CALLBACK(ShellCallbacks::close_request));
  connect(*native, window, "realize", G_CALLBACK(ShellCallbacks::realize));
#if QUILLO_GTK == 3
  connect(*native, window, "size-allocate", G_CALLBACK(ShellCallbacks::size_allocated));
#else
  connect(*native, window, "notify::default-width", G_CALLBACK(ShellCallbacks::size_changed));
  connect(*native, window, "notify::default-height", G_CALLBACK(ShellCallbacks::size_changed));
#endif
  connect(*native, window, "notify::is-active", G_CALLBACK(ShellCallbacks::active_changed));
  connect(*native, window, "notify::scale-factor", G_CALLBACK(ShellCallbacks::scale_changed));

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
  name_menu_bar(window, menu_titles_);
  defer_menu_mnemonics(window);
  return_focus_after_menus(*native);
  return native;
}

Result<NativeContextPtr> Shell::do_create_web_context(const WebContext& context) {
  return gtk::create_web_context(app_, context);
}

Result<void> Shell::do_create_web_view(NativeWindow& window, NativeContext& context,
                                       const WindowSpec& window_config, const WebViewSetup& setup) {
  return gtk::create_web_view(window, context, window_config, setup);
}

void Shell::do_load(NativeWindow& window, const std::string& url) {
  webkit_web_view_load_uri(window.view, url.c_str());
}

void Shell::do_evaluate_script(NativeWindow& window, std::string_view script, ScriptWorld world) {
  gtk::evaluate_script(window.view, script, world);
}

bool Shell::do_raise_if_visible(NativeWindow& window) {
  if (!gtk_widget_get_visible(GTK_WIDGET(window.window)) || is_minimized(window.window)) {
    return false;
  }
  gtk_window_present(window.window);
  return true;
}

Window* Shell::do_active_window() {
  NativeWindow* active = native_of(gtk_application_get_active_window(gtk_app_.get()));
  return active != nullptr ? &active->host : nullptr;
}

void Shell::do_window_command(NativeWindow& window, WindowCommand command) {
  GtkWindow* w = window.window;
  switch (command) {
    case WindowCommand::Minimize:
      minimize_window(w);
      break;
    case WindowCommand::ToggleMaximize:
      gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
      break;
    case WindowCommand::ToggleFullscreen:
      is_fullscreen(w) ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
      break;
  }
}

void Shell::do_edit_command(NativeWindow& window, EditCommand command) {
  edit_web_view(window, command);
}

void Shell::do_hide_application() {
  // Linux has no application hiding: every window is minimised instead.
  for (GList* l = gtk_application_get_windows(gtk_app_.get()); l != nullptr; l = l->next) {
    minimize_window(GTK_WINDOW(l->data));
  }
}

void Shell::do_show_about(const AboutData& about, const DefaultIcon& icon, NativeWindow* parent) {
  auto pixels =
      Owned<GBytes, g_bytes_unref>(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
#if QUILLO_GTK == 3
  auto logo = Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
#else
  auto logo = Ref<GdkTexture>::adopt(
      gdk_memory_texture_new(static_cast<int>(icon.width), static_cast<int>(icon.height),
                             GDK_MEMORY_R8G8B8A8, pixels.get(), icon.width * 4));
#endif
  gtk_show_about_dialog(parent ? parent->window : nullptr, "program-name", about.name.c_str(),
                        "version", about.version.c_str(), "logo", logo.get(), "copyright",
                        about.copyright ? about.copyright->c_str() : nullptr, nullptr);
}

TimerId Shell::do_start_timer(std::chrono::milliseconds delay, std::function<void()> task) {
  return gtk::start_timer(delay, std::move(task));
}

void Shell::do_cancel_timer(TimerId timer) { g_source_remove(static_cast<guint>(timer)); }

void Shell::do_show_ended_page_notice(NativeWindow& window) {
  gtk::show_ended_page_notice(window, true);
}

void Shell::do_hide_ended_page_notice(NativeWindow& window) {
  gtk::show_ended_page_notice(window, false);
}

void Shell::do_reload(NativeWindow& window) {
  gtk_widget_grab_focus(GTK_WIDGET(window.view));
  webkit_web_view_reload(window.view);
}

void Shell::do_show_own_page(NativeWindow& window, const std::string& url,
                             const std::string& html) {
  webkit_web_view_load_alternate_html(window.view, html.c_str(), url.c_str(), nullptr);
}

int Shell::do_steps_back_past(NativeWindow& window, std::string_view url) {
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(window.view);
  for (int steps = 1;; ++steps) {
    WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(history, -steps);
    if (item == nullptr) return 0;
    const char* uri = webkit_back_forward_list_item_get_uri(item);
    if (uri == nullptr || uri != url) return steps;
  }
}

void Shell::do_check_page_answers(NativeWindow& window) { gtk::check_page_answers(window); }

void Shell::do_end_page_process(NativeWindow& window) {
  if (window.view != nullptr) webkit_web_view_terminate_web_process(window.view);
}

void Shell::do_quit() { g_application_quit(G_APPLICATION(gtk_app_.get())); }

void Shell::do_finish() {
  // Once the last web context and network session are released, the engine's helper processes
  // save what they hold (web storage above all) and end. Waiting for that keeps the last writes of
  // a page from being lost when the shell exits right after them; a stuck helper delays the exit
  // by a few seconds at most.
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < deadline) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (!engine_helpers_running()) return;
    g_usleep(10 * 1000);
  }
}

}  // namespace quillo::gtk

namespace quillo {

PlatformTraits platform_traits() {
  // Linux has no Services menu and no Hide Others; full screen is F11.
  // A menu without items would open as an empty box: no system adds to Help on Linux.
  return {.menu = {.services = false,
                   .hide_others = false,
                   .fullscreen = {0, "F11"},
                   .empty_submenus = false},
          .os_name = "linux"};
}

int run_platform(Application& app) {
  // The engine's data folders and the desktop's grouping follow the program name: set it before
  // anything else of GTK runs.
  g_set_prgname(app.config().identifier.c_str());
  g_set_application_name(app.package().name.c_str());
  // Shared memory is an option of the engine's script runtime, read once as each page process
  // starts, from the environment it inherits: set it before any process starts. Every window then
  // shows isolated documents only (Window::on_page_response).
  if (app.app_isolated()) g_setenv("JSC_useSharedArrayBuffer", "1", TRUE);
  // GTK 4.8's accessibility bridge speaks for the application under its session-bus path. With no
  // session bus (a program started over ssh -X, say) it has none, and once the display advertises
  // an accessibility bus it floods standard error and crashes when a window closes. Without a
  // session bus no assistive technology could reach the shell anyway, so the bridge stays off
  // then, unless the user chose otherwise.
  if (gtk::kToolkit == 4 && g_getenv("GTK_A11Y") == nullptr) {
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
      g_object_unref(bus);
    } else {
      g_error_free(error);
      g_setenv("GTK_A11Y", "none", FALSE);
    }
  }
  if (!gtk::init_toolkit()) {
    fatal(
        "error while running Quillo: cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY "
        "leads to one)");
  }
  gtk::choose_rendering_path(gdk_display_get_default());
#if QUILLO_GTK == 3
  gtk::install_event_entry();
  // The window class, which ties the window to its desktop entry: GTK 3 capitalises the program
  // name for it while it opens the display.
  gdk_set_program_class(app.config().identifier.c_str());
#endif
  gtk::Shell shell(app);
  return app.run(shell);
}

}  // namespace quillo
