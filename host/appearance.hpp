#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/app_config.hpp"

namespace quillo {

// The desktop settings portal's two ways of reading one setting: ReadOne (interface version 2
// and later) answers the value itself; Read, all that version 1 has, answers it wrapped in one
// more variant.
enum class PortalRead { ReadOne, Read };

// The read to try after `tried` failed with the D-Bus error called `error_name`: Read when a portal
// too old for ReadOne says it does not know the method; nothing otherwise.
std::optional<PortalRead> next_portal_read(PortalRead tried, std::string_view error_name);

// The theme for the portal's colour-scheme value: 1 prefers dark; 0 (no preference), 2 (prefers
// light), any other value and no value are light.
Theme theme_for_color_scheme(std::optional<std::uint32_t> value);

}  // namespace quillo
