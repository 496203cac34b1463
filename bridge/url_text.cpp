/*
 * Turns URL text from a web view into a command name or a parsed URL. Both rely on one search for
 * the end of the authority, and only text after it is decoded or re-encoded. A command name is cut
 * from the path, decoded to bytes and then repaired to valid UTF-8; a page URL is re-encoded only
 * when it does not parse as given.
 */
#include "bridge/url_text.hpp"

#include <unicode/utf8.h>
#include <boost/url/parse.hpp>

namespace quillo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_percent_triplet(std::string_view text, std::size_t at) {
  // The length test comes first, so a "%4" that ends the text is no triplet and nothing past the
  // end is read.
  return at + 2 < text.size() && text[at] == '%' && hex_value(text[at + 1]) >= 0 &&
         hex_value(text[at + 2]) >= 0;
}

// Where the path of an absolute URL starts: after the scheme and, when present, the authority.
std::size_t path_start(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return 0;
  std::size_t at = colon + 1;
  if (uri.substr(at).starts_with("//")) {
    at = uri.find_first_of("/?#", at + 2);
    if (at == std::string_view::npos) return uri.size();
  }
  return at;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t length = bytes.size();
  for (std::size_t i = 0; i < length;) {
    std::size_t start = i;
    UChar32 c = 0;
    // Moves i past the sequence, ill-formed or not, which is why the loop has no step of its own.
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_percent_triplet(text, i)) {
      // "%3A" gives 3 * 16 + 10 = 58, a colon. Decoding is single: "%253A" becomes "%3A".
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string command_from_uri(std::string_view uri) {
  std::string_view path = uri.substr(path_start(uri));
  // Cut before decoding, so an encoded "%3F" stays part of the name.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.starts_with('/')) path.remove_prefix(1);
  return to_valid_utf8(percent_decode(path));
}

std::optional<boost::urls::url> parse_page_url(std::string_view text) {
  if (auto parsed = boost::urls::parse_uri(text)) return boost::urls::url(*parsed);

  // Scheme and authority are kept as they are: a bad host must still fail.
  constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?";
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::size_t rest = path_start(text);
  std::string fixed(text.substr(0, rest));
  bool in_fragment = false;
  for (std::size_t i = rest; i < text.size(); ++i) {
    char c = text[i];
    bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                kAllowed.find(c) != std::string_view::npos || is_percent_triplet(text, i);
    // The first "#" opens the fragment; a later one becomes "%23".
    if (c == '#' && !in_fragment) keep = in_fragment = true;
    if (keep) {
      fixed += c;
    } else {
      // Unsigned, because a negative char would give an index outside kHex.
      auto b = static_cast<unsigned char>(c);
      fixed += '%';
      fixed += kHex[b >> 4];
      fixed += kHex[b & 15];
    }
  }
  if (auto parsed = boost::urls::parse_uri(fixed)) return boost::urls::url(*parsed);
  return std::nullopt;
}

}  // namespace quillo
