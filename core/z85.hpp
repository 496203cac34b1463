#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quillo {

// Encodes `bytes` with Z85 (ZeroMQ RFC 32): each 4 bytes, read as a big-endian number, become
// 5 characters. Fails unless the length is a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Decodes Z85 text back into bytes. Fails unless the length is a multiple of 5, every character
// is in the Z85 alphabet and every group of 5 stays below 2^32.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace quillo
