/*
 * Mirrors the portal's colour-scheme setting into GTK's dark-theme preference through asynchronous
 * GDBus calls. The constructor starts creating the proxy; once that is ready, the follower
 * subscribes to its signal and reads the current value, trying another read method if
 * next_portal_read names one. Read replies and change signals both end in apply(). Callbacks carry
 * a plain pointer to the follower, so the destructor cancels pending calls and disconnects the
 * signal.
 */
#include "host/gtk/appearance.hpp"

#include <string_view>

#include "host/gtk/toolkit.hpp"

#include "host/appearance.hpp"
#include "host/gtk/callback.hpp"

namespace quillo::gtk {
namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

const char* method_name(PortalRead read) {
  return read == PortalRead::ReadOne ? "ReadOne" : "Read";
}

// Read wraps the value in one more variant than ReadOne and the signal do; any depth is unwrapped.
std::optional<std::uint32_t> color_scheme(GVariant* value) {
  // Takes a reference of its own, so the caller still has to release the one it holds.
  Owned<GVariant, g_variant_unref> inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
    // Returns a new reference to the inner value, obtained before reset drops the wrapper around
    // it.
    inner.reset(g_variant_get_variant(inner.get()));
  }
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner.get());
}

}  // namespace

AppearanceFollower::AppearanceFollower()
    : cancellable_(Ref<GCancellable>::adopt(g_cancellable_new())) {
  // No session bus (a headless test, say) simply means no portal.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION,
                           nullptr, "org.freedesktop.portal.Desktop",
                           "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                           cancellable_.get(), on_proxy, this);
}

AppearanceFollower::~AppearanceFollower() {
  // Cancelled calls still complete later, with an error, so their handlers must not touch the
  // follower on that path.
  g_cancellable_cancel(cancellable_.get());
  if (portal_) g_signal_handlers_disconnect_by_data(portal_.get(), this);
}

void AppearanceFollower::on_proxy(GObject*, GAsyncResult* result, gpointer data) {
  guarded([&] { proxy_ready(result, data); });
}

void AppearanceFollower::proxy_ready(GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
  if (proxy == nullptr) {
    g_error_free(error);  // Cancelled, or no bus: nothing to follow.
    return;
  }
  // Used only after success, since a cancelled creation can finish once the follower is gone.
  auto* self = static_cast<AppearanceFollower*>(data);
  self->portal_ = Ref<GDBusProxy>::adopt(proxy);
  // Subscribing before reading means a change made while the read is in flight is still heard.
  g_signal_connect(proxy, "g-signal", G_CALLBACK(on_signal), self);
  self->read(PortalRead::ReadOne);
}

void AppearanceFollower::read(PortalRead how) {
  // Remembered so that a failed reply can tell next_portal_read which method was tried.
  read_ = how;
  // The call consumes the floating argument tuple, and -1 selects the proxy's default timeout.
  g_dbus_proxy_call(portal_.get(), method_name(how), g_variant_new("(ss)", kNamespace, kKey),
                    G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_read, this);
}

void AppearanceFollower::on_read(GObject* proxy, GAsyncResult* result, gpointer data) {
  guarded([&] { read_done(proxy, result, data); });
}

void AppearanceFollower::read_done(GObject* proxy, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, &error);
  if (reply == nullptr) {
    // Cancelled (the follower is gone), no portal on this desktop, or one without ReadOne.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // An allocated copy of the D-Bus error name, or null for a local error, which is passed on as
    // an empty name.
    OwnedString remote(g_dbus_error_get_remote_error(error));
    g_error_free(error);
    if (cancelled) return;
    auto* self = static_cast<AppearanceFollower*>(data);
    if (auto next = next_portal_read(self->read_, remote ? remote.get() : "")) self->read(*next);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  apply(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void AppearanceFollower::on_signal(GDBusProxy*, const char*, const char* signal,
                                   GVariant* parameters, gpointer) {
  guarded([&] { setting_changed(signal, parameters); });
}

void AppearanceFollower::setting_changed(const char* signal, GVariant* parameters) {
  if (std::string_view(signal) != "SettingChanged") return;
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // "&s" borrows the strings from the parameters, while "v" returns a reference that must be
  // released whether or not the key matches.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::string_view(name_space) == kNamespace && std::string_view(key) == kKey) apply(value);
  g_variant_unref(value);
}

void AppearanceFollower::apply(GVariant* value) {
  // A value that is not a uint32 arrives as nullopt, and theme_for_color_scheme decides what that
  // means.
  const bool dark = theme_for_color_scheme(color_scheme(value)) == Theme::Dark;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace quillo::gtk
