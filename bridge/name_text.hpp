#pragma once

#include <string_view>

namespace quillo {

// The character rule of window, web-view and event names: only Unicode letters and numbers
// (Alphabetic, Nd, Nl, No) and "-", "/", ":", "_". Invalid UTF-8 fails; the empty text passes.
bool is_name_text(std::string_view text);

}  // namespace quillo
