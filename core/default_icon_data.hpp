#pragma once
// Declares the bytes that the build embeds from icons/32x32.rgba (see CMakeLists.txt).

#include <string_view>

namespace quillo::embedded {

// The 32 x 32 window icon as straight RGBA rows, top to bottom: 4,096 bytes in static storage.
extern const std::string_view kDefaultIconRgba;

}  // namespace quillo::embedded
