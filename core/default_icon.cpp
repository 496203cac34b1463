#include "core/default_icon.hpp"

#include <cassert>

#include "core/default_icon_data.hpp"

namespace quillo {

DefaultIcon default_icon() {
  const std::string_view bytes = embedded::kDefaultIconRgba;
  DefaultIcon icon;
  // A wrong-sized artwork file is a build defect, not a run-time condition.
  assert(bytes.size() == std::size_t{icon.width} * icon.height * 4);
  icon.rgba = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  return icon;
}

}  // namespace quillo
