// Feeds `ipc` scheme requests to the handler and checks that each gets one well-formed answer,
// or none only when its head is well formed and its invoke key wrong.
//
// Input framing, close to HTTP: the method line, the URL line, "Name: value" header lines up to
// an empty line, then the body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/scheme_handler.hpp"
#include "fuzz/dispatch_fixture.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace quillo;
using quillo::fuzz::first_line;
using quillo::fuzz::require;

using quillo::fuzz::kInvokeKey;

SchemeRequest read_request(std::string_view input) {
  SchemeRequest request;
  auto [method, after_method] = first_line(input);
  auto [uri, rest] = first_line(after_method);
  request.method = method;
  request.uri = uri;
  while (!rest.empty()) {
    auto [line, next] = first_line(rest);
    rest = next;
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(name, value);
  }
  request.body.assign(rest.begin(), rest.end());
  return request;
}

bool has_header(const SchemeResponse& response, std::string_view name, std::string_view value) {
  return std::ranges::any_of(response.headers,
                             [&](const Header& h) { return h.first == name && h.second == value; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quillo::fuzz::DispatchFixture fixture;
  fixture.refill_channel_data();

  SchemeRequest request = read_request(quillo::fuzz::as_text(data, size));
  const SchemeRequest copy = request;
  std::vector<SchemeResponse> answers;
  handle_scheme_request(fixture.dispatcher, WebviewRef{"main", "main"}, std::move(request),
                        [&](SchemeResponse response) { answers.push_back(std::move(response)); });

  require(answers.size() <= 1, "a request gets at most one answer");
  if (answers.empty()) {
    // With the right key in place of the one it carries, the same call must be answered.
    SchemeRequest keyed = copy;
    if (const std::string* key = find_header(keyed.headers, "Korvo-Invoke-Key")) {
      const_cast<std::string&>(*key) = kInvokeKey;  // The handler reads this first match.
    }
    bool answered = false;
    handle_scheme_request(fixture.dispatcher, WebviewRef{"main", "main"}, std::move(keyed),
                          [&](SchemeResponse) { answered = true; });
    require(copy.method == "POST" && answered,
            "only a call with a well-formed head and a wrong invoke key goes unanswered");
    return 0;
  }
  const SchemeResponse& answer = answers.front();
  require(answer.status == 200 || answer.status == 405 || answer.status == 500,
          "the status is 200, 405 or 500");
  require(has_header(answer, "Access-Control-Allow-Origin", "*") &&
              has_header(answer, "Access-Control-Expose-Headers", "Korvo-Response"),
          "every answer carries the CORS headers");
  if (copy.method == "OPTIONS") require(answer.status == 200, "OPTIONS is answered with 200");
  if (copy.method != "OPTIONS" && copy.method != "POST") {
    require(answer.status == 405, "other methods are answered with 405");
  }
  if (copy.method == "POST" && answer.status == 200) {
    require(
        has_header(answer, "Korvo-Response", "ok") || has_header(answer, "Korvo-Response", "error"),
        "a dispatched call says whether it succeeded");
  }
  return 0;
}
