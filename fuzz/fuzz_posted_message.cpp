// Feeds texts posted through the message channel to the parser and the handler. The first line
// of the input is the frame URL, the rest the posted text. The handler must answer an unreadable
// text with one console error, a readable one with one callback script (none when the invoke key
// is wrong), and every script's argument must be a JSON value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json_text.hpp"
#include "bridge/message_handler.hpp"
#include "fuzz/dispatch_fixture.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace quillo;
using quillo::fuzz::callback_argument;
using quillo::fuzz::require;

using quillo::fuzz::kInvokeKey;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quillo::fuzz::DispatchFixture fixture;
  fixture.refill_channel_data();

  auto [frame_url, text] = quillo::fuzz::first_line(quillo::fuzz::as_text(data, size));
  auto posted = parse_posted_message(text);
  std::vector<std::string> scripts;
  handle_posted_message(fixture.dispatcher, WebviewRef{"main", "main"}, text, frame_url, "d0c",
                        std::nullopt,
                        [&](std::string script) { scripts.push_back(std::move(script)); });

  require(scripts.size() <= 1, "a posted text gets at most one script");
  if (!posted) {
    require(scripts.size() == 1, "an unreadable text gets a console error");
    constexpr std::string_view kOpen = "window.__quilloRelay.consoleError(\"d0c\", ";
    const std::string& script = scripts.front();
    require(script.starts_with(kOpen) && script.ends_with(')'), "the console error's form");
    auto message =
        parse_json(std::string_view(script).substr(kOpen.size(), script.size() - kOpen.size() - 1));
    require(message && message->is_string() && message->get_string() == posted.error().message,
            "the console error's argument is the message as a JSON string");
    return 0;
  }
  if (posted->invoke_key != kInvokeKey) {
    require(scripts.empty(), "a call with a wrong invoke key gets no script");
    return 0;
  }
  require(scripts.size() == 1, "a call with the right invoke key gets a script");
  auto argument = callback_argument(scripts.front(), posted->callback);
  if (!argument) argument = callback_argument(scripts.front(), posted->error);
  require(argument.has_value(), "the script runs the call's callback or error callback");
  require(parse_json(*argument).ok(), "the callback's argument is a JSON value");
  return 0;
}
