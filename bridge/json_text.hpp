#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "core/result.hpp"

namespace quillo {

// How deeply page JSON may nest; deeper input is refused rather than risking the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The JSON text with every escape of a lone surrogate (a "\ud800" not followed by the escape of
// a low surrogate, or a "\udc00" on its own) replaced by the escape of U+FFFD, at the same length;
// nothing when there is none. Script engines write such escapes for strings that hold half a
// pair, and the reader below refuses them: read this way, such a string arrives with U+FFFD in
// place of the half, as it would in any UTF-8 text.
std::optional<std::string> without_lone_surrogates(std::string_view text);

// Parses one complete JSON text from the page, lone surrogates read as above. A failure carries the
// reader's description and the position, such as "syntax error at line 1 column 2".
Result<boost::json::value> parse_json(std::string_view text);

}  // namespace quillo
