/*
 * Converts between bytes and Z85 text in 32-bit groups, written as five base-85 digits with the
 * most significant first. Encoding and decoding share one alphabet, from which the reverse table
 * is built at compile time, so the two cannot drift apart. Neither pads: a partial group is an
 * error, and empty input gives empty output.
 */
#include "core/z85.hpp"

#include <array>

namespace quillo {
namespace {

// A character's position is its digit value, so the order is part of the format.
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr int kNoDigit = -1;

constexpr std::array<int, 256> make_digit_table() {
  std::array<int, 256> table{};
  // Zero is a real digit, so unused entries need a different mark.
  table.fill(kNoDigit);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}

constexpr std::array<int, 256> kDigits = make_digit_table();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return Error{"Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4"};
  }
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Remainders give the last digit first, so the group fills from the back: bytes 0, 0, 0, 86
    // make 86 = 1 * 85 + 1, written "00011".
    for (int digit = 4; digit >= 0; --digit) {
      group[digit] = kAlphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return Error{"Z85 text length " + std::to_string(text.size()) + " is not a multiple of 5"};
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1, above 2^32 - 1, so the sum is kept in 64 bits and checked.
    std::uint64_t value = 0;
    for (std::size_t j = i; j < i + 5; ++j) {
      const int digit = kDigits[static_cast<unsigned char>(text[j])];
      if (digit == kNoDigit) {
        return Error{"Z85 text has a character outside the alphabet at offset " +
                     std::to_string(j)};
      }
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    // Without this check the casts below would silently drop the higher bits.
    if (value > 0xFFFF'FFFFu) {
      return Error{"Z85 group at offset " + std::to_string(i) + " exceeds 32 bits"};
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return bytes;
}

}  // namespace quillo
