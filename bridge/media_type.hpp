#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quillo {

// A parsed media type such as "application/json; charset=utf-8". Only the essence is kept:
// nothing in the shell reads the parameters.
struct MediaType {
  std::string type;     // Lower case, for example "application".
  std::string subtype;  // Lower case, for example "json".

  // "type/subtype", for example "application/json".
  std::string essence() const { return type + "/" + subtype; }
};

// Parses a media type the way browsers do: surrounding whitespace is ignored, type and subtype
// must be HTTP tokens, and whatever follows the first ";" (the parameters) cannot make it fail.
// A value without a valid type and subtype gives "unknown content type".
Result<MediaType> parse_media_type(std::string_view text);

}  // namespace quillo
