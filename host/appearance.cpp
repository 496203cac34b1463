/*
 * Chooses the fallback portal read and maps the colour-scheme value to a theme.
 */
#include "host/appearance.hpp"

namespace quillo {

std::optional<PortalRead> next_portal_read(PortalRead tried, std::string_view error_name) {
  if (tried == PortalRead::ReadOne && error_name == "org.freedesktop.DBus.Error.UnknownMethod") {
    return PortalRead::Read;
  }
  return std::nullopt;
}

Theme theme_for_color_scheme(std::optional<std::uint32_t> value) {
  // An empty optional never equals 1U, so no value gives Light.
  return value == 1U ? Theme::Dark : Theme::Light;
}

}  // namespace quillo
