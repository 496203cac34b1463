#pragma once

#include <string_view>

namespace quillo {

// How a response's Content-Disposition header asks for it to be handled.
enum class Disposition {
  Inline,      // Shown in place: no header, "inline", or a value without a disposition type.
  Attachment,  // Saved rather than shown: "attachment", or a disposition type this shell
               // does not know, which RFC 6266 says to treat as "attachment".
};

// The disposition a Content-Disposition value asks for. The disposition type is the token
// before the first ";", compared without regard to ASCII case, with surrounding spaces and tabs
// ignored. A value whose first part is not a token ("filename=a.json", a quoted string, empty)
// names no type and counts as inline, as no header would.
Disposition parse_disposition(std::string_view header);

}  // namespace quillo
