#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"

namespace quillo {

// The operating system's entropy source, with getentropy()'s contract: fills at most 256 bytes
// per call, returns 0 on success or -1 with errno set.
using EntropySource = int (*)(void* buffer, std::size_t length);

// Fills `out` from `source` (nullptr: getentropy()), asking for at most 256 bytes at a time.
// The error names the system error the source reported.
Result<void> fill_random(std::span<std::uint8_t> out, EntropySource source = nullptr);

// Makes the per-process invoke key: 16 random bytes from `source` (nullptr: getentropy()),
// Z85-encoded into 20 characters. The error names the system error when the entropy source fails.
Result<std::string> generate_invoke_key(EntropySource source = nullptr);

}  // namespace quillo
