/*
 * Checks two small decisions behind the light or dark theme: which portal method to try after a
 * D-Bus error, and how the reported colour scheme maps to a theme. No bus is needed, since both
 * functions work on plain values.
 */
#include "host/appearance.hpp"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(PortalRead, FallsBackToReadOnlyWhenReadOneIsUnknown) {
  EXPECT_EQ(next_portal_read(PortalRead::ReadOne, "org.freedesktop.DBus.Error.UnknownMethod"),
            PortalRead::Read);
  // Read itself failing, or any other error (no portal, no such setting, access denied), ends it.
  EXPECT_EQ(next_portal_read(PortalRead::Read, "org.freedesktop.DBus.Error.UnknownMethod"),
            std::nullopt);
  for (const char* error :
       {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.portal.Error.NotFound",
        "org.freedesktop.DBus.Error.AccessDenied", ""}) {
    EXPECT_EQ(next_portal_read(PortalRead::ReadOne, error), std::nullopt) << error;
  }
}

TEST(ColorScheme, OnlyPreferDarkIsDark) {
  EXPECT_EQ(theme_for_color_scheme(1U), Theme::Dark);
  // No answer, 0, 2 and the unknown value 7 all give Light, so a failed portal read needs no
  // handling of its own.
  for (const auto value : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0U},
                           std::optional<std::uint32_t>{2U}, std::optional<std::uint32_t>{7U}}) {
    EXPECT_EQ(theme_for_color_scheme(value), Theme::Light);
  }
}

}  // namespace
}  // namespace quillo
