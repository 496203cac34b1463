/*
 * Draws random bytes from the system in bounded requests and encodes sixteen of them as the
 * printable invoke key; a failing source yields an error, not a partly random key.
 */
#include "core/invoke_key.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "core/z85.hpp"

namespace quillo {
namespace {

constexpr std::size_t kMaxEntropyRequest = 256;
constexpr std::size_t kInvokeKeyBytes = 16;

int system_entropy(void* buffer, std::size_t length) { return ::getentropy(buffer, length); }

}  // namespace

Result<void> fill_random(std::span<std::uint8_t> out, EntropySource source) {
  if (source == nullptr) source = &system_entropy;
  while (!out.empty()) {
    // getentropy refuses more than 256 bytes at once, so 600 bytes take requests of 256, 256 and
    // 88.
    const std::size_t length = std::min(out.size(), kMaxEntropyRequest);
    errno = 0;
    if (source(out.data(), length) != 0) {
      // Saved at once, since building the message may change errno.
      const int error = errno;
      return Error{"cannot read random bytes from the operating system: " +
                   std::generic_category().message(error) + " (errno " + std::to_string(error) +
                   ")"};
    }
    out = out.subspan(length);
  }
  return {};
}

Result<std::string> generate_invoke_key(EntropySource source) {
  std::array<std::uint8_t, kInvokeKeyBytes> bytes{};
  if (auto filled = fill_random(bytes, source); !filled) return filled.error();
  return z85_encode(bytes);
}

}  // namespace quillo
