#include "host/gtk/rendering.hpp"

#include <epoxy/gl.h>
#include <malloc.h>

#include <memory>
#include <optional>
#include <string>

#include "host/gtk/gobject_ptr.hpp"

namespace quillo::gtk {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = g_getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The GL renderer string of the display, or nullopt when it has no working GL. GTK has loaded
// the GL driver while opening the display; one context more costs a few milliseconds.
std::optional<std::string> gl_renderer(GdkDisplay* display) {
  GError* error = nullptr;
#if QUILLO_GTK == 3
  // GTK 3 makes GL contexts for windows alone: a small one that is never shown serves.
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_TOPLEVEL;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.width = 1;
  attributes.height = 1;
  std::unique_ptr<GdkWindow, decltype(&gdk_window_destroy)> probe(
      gdk_window_new(gdk_screen_get_root_window(gdk_display_get_default_screen(display)),
                     &attributes, 0),
      &gdk_window_destroy);
  auto context = Ref<GdkGLContext>::adopt(gdk_window_create_gl_context(probe.get(), &error));
#else
  if (!gdk_display_prepare_gl(display, &error)) {
    OwnedError owned(error);
    return std::nullopt;
  }
  auto context = Ref<GdkGLContext>::adopt(gdk_display_create_gl_context(display, &error));
#endif
  if (!context || !gdk_gl_context_realize(context.get(), &error)) {
    OwnedError owned(error);
    return std::nullopt;
  }
  gdk_gl_context_make_current(context.get());
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> renderer;
  if (name != nullptr) renderer = name;
  gdk_gl_context_clear_current();
  return renderer;
}

// The engine's side of the chosen path, set on every web view; chosen once, before the first.
bool engine_cpu_painting = false;

void on_window_mapped(GtkWidget* widget, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_window_mapped),
                                       nullptr);
#if QUILLO_GTK == 3
  // GTK 3 draws its windows with cairo, in memory, whatever the display has.
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "window renderer: cairo");
#else
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "window renderer: %s",
        renderer ? G_OBJECT_TYPE_NAME(renderer) : "none");
#endif
}

}  // namespace

void choose_rendering_path(GdkDisplay* display) {
  RenderingVariables user{variable("GSK_RENDERER"),
                          variable("WEBKIT_DISABLE_COMPOSITING_MODE"),
                          variable("WEBKIT_DISABLE_DMABUF_RENDERER"),
                          variable("LIBGL_ALWAYS_SOFTWARE"),
                          variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING"),
                          variable("GLIBC_TUNABLES"),
                          variable("MALLOC_MMAP_THRESHOLD_"),
                          variable("MALLOC_TRIM_THRESHOLD_")};
  std::optional<std::string> renderer;
  if (needs_gl_probe(user)) renderer = gl_renderer(display);
  RenderingPath path =
      quillo::choose_rendering_path(classify_gl_renderer(renderer), renderer.value_or(""), user);
  // GTK reads its variable when it creates the first window's renderer; the engine's processes,
  // started with the first web view, inherit theirs (the engine has no setting for painting on
  // the CPU). A value of the user's that counts as a choice keeps the path from setting the
  // variable; one that does not (an empty one, the engine's "0") is replaced.
  if (path.toolkit_renderer) g_setenv("GSK_RENDERER", path.toolkit_renderer->c_str(), TRUE);
  if (path.engine_cpu_painting) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
  // The engine's compositing is a setting of each web view; the environment variable alone is
  // not what every engine release reads.
  engine_cpu_painting = path.engine_cpu_painting;
  if (path.keep_frame_memory) {
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBuffer);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
  }
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "rendering: %s", path.description.c_str());
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "rendering: %s", describe_settings(path, user).c_str());
}

void apply_rendering_path(WebKitSettings* settings) {
  if (engine_cpu_painting) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

void log_window_renderer(GtkWindow* window) {
  g_signal_connect(window, "map", G_CALLBACK(on_window_mapped), nullptr);
}

}  // namespace quillo::gtk
