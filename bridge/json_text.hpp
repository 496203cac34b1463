#pragma once

#include <string_view>

#include <boost/json/value.hpp>

#include "core/result.hpp"

namespace quillo {

// How deeply page JSON may nest; deeper input is refused rather than risking the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses one complete JSON text from the page. A failure carries the reader's description and
// the position, such as "syntax error at line 1 column 2".
Result<boost::json::value> parse_json(std::string_view text);

}  // namespace quillo
