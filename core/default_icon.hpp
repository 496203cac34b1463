#pragma once

#include <cstdint>
#include <span>

namespace quillo {

// The program's default window icon: straight (not premultiplied) RGBA, 8 bits per channel,
// rows from top to bottom without padding. The pixels live in static storage for the whole run.
struct DefaultIcon {
  std::uint32_t width = 32;
  std::uint32_t height = 32;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes; borrowed, never freed.
};

// The icon compiled into the program.
DefaultIcon default_icon();

}  // namespace quillo
