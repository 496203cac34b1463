#include "host/gtk/window_placement.hpp"

#include <cmath>
#include <vector>

#if QUILLO_GTK == 3
#include <gdk/gdkx.h>
#else
#include <gdk/x11/gdkx.h>
#endif

#include "host/gtk/gobject_ptr.hpp"
#include "host/placement.hpp"

namespace quillo::gtk {
namespace {

// The monitors as placement sees them. Only X11 tells a client the work area; elsewhere the whole
// monitor stands in for it, which still keeps a window from opening larger than the screen.
std::vector<DisplayInfo> displays_of(GdkDisplay* display) {
  const bool x11 = GDK_IS_X11_DISPLAY(display);
  std::vector<DisplayInfo> displays;
#if QUILLO_GTK == 3
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    auto monitor = Ref<GdkMonitor>::retain(gdk_display_get_monitor(display, i));
#else
  GListModel* monitors = gdk_display_get_monitors(display);
  GdkMonitor* primary = x11 ? gdk_x11_display_get_primary_monitor(display) : nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto monitor = Ref<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(monitors, i)));
#endif
    GdkRectangle bounds;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor.get(), &bounds);
    if (x11) {
#if QUILLO_GTK == 3
      gdk_monitor_get_workarea(monitor.get(), &work);
#else
      gdk_x11_monitor_get_workarea(monitor.get(), &work);
#endif
    } else {
      work = bounds;
    }
    DisplayInfo info;
    info.scale_factor = gdk_monitor_get_scale_factor(monitor.get());
    info.bounds = {double(bounds.x), double(bounds.y), double(bounds.width), double(bounds.height)};
    // GDK reports the work area in points; placement works in physical pixels.
    auto px = [&](int v) { return static_cast<std::int32_t>(std::lround(v * info.scale_factor)); };
    info.work_area = {px(work.x), px(work.y), px(work.width), px(work.height)};
    info.primary = monitor.get() == primary;
    displays.push_back(info);
  }
  return displays;
}

}  // namespace

void place_window(GtkWindow* window, const WindowSpec& window_config) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#if QUILLO_GTK == 3
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
#else
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
#endif
  if (surface == nullptr) return;

  std::vector<DisplayInfo> displays = displays_of(display);
  std::optional<Placement> placement = quillo::place_window(window_config, displays);
  if (!placement) return;
  // GTK sizes windows in whole points; rounding down keeps a half-point size inside the area.
  int width = static_cast<int>(std::floor(placement->size.width));
  int height = static_cast<int>(std::floor(placement->size.height));
  gtk_window_set_default_size(window, width, height);
  if (!GDK_IS_X11_DISPLAY(display) || !placement->position || window_config.fullscreen) return;

#if QUILLO_GTK == 3
  int scale = gdk_window_get_scale_factor(surface);
  Window xid = gdk_x11_window_get_xid(surface);
#else
  int scale = gdk_surface_get_scale_factor(surface);
  Window xid = gdk_x11_surface_get_xid(surface);
#endif
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  XMoveWindow(xdisplay, xid, static_cast<int>(std::lround(placement->position->x * scale)),
              static_cast<int>(std::lround(placement->position->y * scale)));
  // The position as a program-specified hint, so that window managers keep it.
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(xdisplay, xid, &hints, &supplied);
  hints.flags |= PPosition;
  hints.x = static_cast<int>(std::lround(placement->position->x * scale));
  hints.y = static_cast<int>(std::lround(placement->position->y * scale));
  XSetWMNormalHints(xdisplay, xid, &hints);
}

}  // namespace quillo::gtk
