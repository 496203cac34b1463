#include "bridge/json_text.hpp"

#include <algorithm>

#include <boost/json/parser.hpp>

namespace quillo {

Result<boost::json::value> parse_json(std::string_view text) {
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
