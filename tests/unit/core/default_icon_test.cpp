#include "core/default_icon.hpp"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(DefaultIcon, IsA32By32StraightRgbaBlockWithItsAlphaKept) {
  const DefaultIcon icon = default_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);

  // Most pixels opaque, the rounded corners transparent, their edges partly so.
  int opaque = 0, transparent = 0, partial = 0;
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
    const std::uint8_t alpha = icon.rgba[i];
    (alpha == 255 ? opaque : alpha == 0 ? transparent : partial)++;
  }
  EXPECT_GT(opaque, 1024 * 3 / 4);
  EXPECT_GT(transparent, 0);
  EXPECT_GT(partial, 0);
  EXPECT_EQ(icon.rgba[3], 0) << "top-left corner";
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255) << "centre";

  // Straight alpha: a half-covered edge pixel keeps the full colour it would have when opaque,
  // so some partly transparent pixel has a channel above its alpha.
  bool channel_above_alpha = false;
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    const std::uint8_t alpha = icon.rgba[i + 3];
    if (alpha > 0 && alpha < 255 &&
        (icon.rgba[i] > alpha || icon.rgba[i + 1] > alpha || icon.rgba[i + 2] > alpha)) {
      channel_above_alpha = true;
    }
  }
  EXPECT_TRUE(channel_above_alpha);

  // The block is referenced in place, not copied.
  EXPECT_EQ(default_icon().rgba.data(), icon.rgba.data());
}

}  // namespace
}  // namespace quillo
