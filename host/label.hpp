#pragma once

#include <string_view>

#include "core/result.hpp"

namespace quillo {

// Accepts a window or web-view label made only of Unicode letters and numbers (Alphabetic, Nd, Nl,
// No) and "-", "/", ":", "_". Invalid UTF-8 is rejected; the empty label passes.
Result<void> check_label(std::string_view label);

}  // namespace quillo
