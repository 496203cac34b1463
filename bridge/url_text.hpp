#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

namespace quillo {

// Replaces every ill-formed UTF-8 sequence with U+FFFD, one per maximal ill-formed part, the way
// browsers decode text.
std::string to_valid_utf8(std::string_view bytes);

// Decodes each "%" followed by two hex digits to its byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// The command name a request URL such as "ipc://localhost/plugin%3Awindow%7Ctitle" addresses:
// its path without the leading "/", percent-decoded, with ill-formed UTF-8 replaced by U+FFFD.
std::string command_from_uri(std::string_view uri);

// Parses an absolute URL as a web view reports it. Browsers leave some characters raw that
// RFC 3986 does not allow (such as "|" or "^" in a query); those are percent-encoded first.
// Gives nothing for text that is not an absolute URL.
std::optional<boost::urls::url> parse_page_url(std::string_view text);

}  // namespace quillo
