/*
 * Turns the yes or no of is_name_text() into a Result carrying a fixed error message.
 */
#include "host/label.hpp"

#include "bridge/name_text.hpp"

namespace quillo {

Result<void> check_label(std::string_view label) {
  if (is_name_text(label)) return {};
  return Error{
      "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and "
      "`_`."};
}

}  // namespace quillo
