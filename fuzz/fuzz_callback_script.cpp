// Builds callback scripts from JSON texts and reads their argument back: written as a literal or
// handed to JSON.parse('...'), it must stand for exactly the text given, so the page gets the same
// value. Each JSON input is tried as written, as serialized, and inside an array long enough to
// take the JSON.parse form.
//
// The texts are compared rather than the values read back: Boost.JSON 1.81 does not always read
// a long number to the nearest double, so equal texts could otherwise look like different values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include "bridge/json_text.hpp"
#include "bridge/message_handler.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace quillo;

void check_round_trip(CallbackId id, std::string_view json) {
  auto argument = fuzz::callback_argument(relay_answer_script("d0c", id, json), id);
  fuzz::require(argument.has_value(), "the script has the answer(document, id, argument) form");
  fuzz::require(*argument == json, "the argument stands for the JSON text given");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto value = parse_json(text);
  if (!value) return 0;
  const auto id = static_cast<CallbackId>(size * 2654435761u);

  check_round_trip(id, text);
  check_round_trip(id, boost::json::serialize(*value));
  // Past 10 KiB an array goes through JSON.parse; the padding gets it there from a short input.
  check_round_trip(
      id, boost::json::serialize(boost::json::array{*value, boost::json::string(10240, 'x')}));
  return 0;
}
