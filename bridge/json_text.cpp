/*
 * Turns JSON text from the page into a value in two passes. The first replaces escapes of lone
 * surrogates, copying the text only if it finds one; the second parses the result under a depth
 * limit and turns a failure's byte offset into a line and column.
 */
#include "bridge/json_text.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <boost/json/parser.hpp>

namespace quillo {
namespace {

// The value of the four hex digits at `at`, or -1.
int hex4(std::string_view text, std::size_t at) {
  // Text that is too short gives -1, which lies in neither surrogate range, so a broken escape is
  // left as it is for the parser to refuse.
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (char c : text.substr(at, 4)) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(int unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool is_low_surrogate(int unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

}  // namespace

std::optional<std::string> without_lone_surrogates(std::string_view text) {
  std::optional<std::string> mended;
  for (auto at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    if (at + 1 >= text.size() || text[at + 1] != 'u') {
      // Skipping both characters keeps the "u" after an escaped backslash from being read as the
      // start of an escape.
      at += 2;  // Any other escape, an escaped backslash included.
      continue;
    }
    const int unit = hex4(text, at + 2);
    // The order matters: a high surrogate proves that four digits were there, so at + 6 is within
    // the text and substr cannot throw.
    const bool paired = is_high_surrogate(unit) && text.substr(at + 6, 2) == "\\u" &&
                        is_low_surrogate(hex4(text, at + 8));
    if (paired) {
      at += 12;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      // The replacement has the same length, so positions found in the original text also hold in
      // the copy.
      if (!mended) mended.emplace(text);
      mended->replace(at + 2, 4, "fffd");
    }
    // Moves past this escape alone, so a pair that follows a lone high surrogate is still
    // recognised.
    at += 6;
  }
  return mended;
}

Result<boost::json::value> parse_json(std::string_view text) {
  const std::optional<std::string> mended = without_lone_surrogates(text);
  // The view now points into the copy, which must therefore live until the function returns.
  if (mended) text = *mended;
  boost::json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  boost::json::parser parser({}, options);
  boost::system::error_code ec;
  std::size_t offset = parser.write(text.data(), text.size(), ec);
  if (!ec) return parser.release();

  // The reader reports where it stopped as a byte offset; people read lines and columns.
  std::string_view before = text.substr(0, std::min(offset, text.size()));
  auto line = std::ranges::count(before, '\n') + 1;
  auto last_newline = before.rfind('\n');
  auto column =
      last_newline == std::string_view::npos ? before.size() + 1 : before.size() - last_newline;
  return Error{ec.message() + " at line " + std::to_string(line) + " column " +
               std::to_string(column)};
}

}  // namespace quillo
