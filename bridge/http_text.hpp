#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillo {

// True when every byte is visible ASCII (32 to 126) or a tab; such a header value reads as text.
bool is_visible_ascii(std::string_view text);

// Parses an optional "+" followed by one or more decimal digits whose value fits 32 bits
// unsigned. Empty text, a lone sign, a "-", any other character or a larger value gives nothing.
std::optional<std::uint32_t> parse_numeric_string(std::string_view text);

// True for a non-empty HTTP token, the form of a header name.
bool is_http_token(std::string_view text);

// True for a valid HTTP header field value: visible ASCII, bytes from 128 up, spaces and tabs;
// no control characters (so no CR, LF or NUL) and no DEL.
bool is_field_value(std::string_view text);

}  // namespace quillo
