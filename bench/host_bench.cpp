// The host's share of one call, without a web view: a request of the `ipc` scheme parsed,
// checked, dispatched to the channel-data fetch and answered, with small and large bodies.

#include <benchmark/benchmark.h>

#include <boost/url/parse.hpp>
#include <cstring>
#include <string>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/scheme_handler.hpp"
#include "core/permissions.hpp"

namespace quillo {
namespace {

constexpr const char* kKey = "0123456789abcdefghij";
constexpr const char* kFetchUri = "ipc://localhost/plugin%3A__KORVO_CHANNEL__%7Cfetch";
constexpr const char* kNotFound = "\"data not found\"";

// The shell's host side as start-up builds it, with this build's (empty) permission table.
struct Host {
  PermissionTable permissions = make_permission_table();
  PendingChannelData pending;
  Dispatcher dispatcher{permissions, *boost::urls::parse_uri("http://127.0.0.1:47821/app/"), kKey};
  std::optional<WebviewRef> webview = WebviewRef{"main", "main"};

  Host() {
    for (auto& group : make_builtin_groups(pending)) dispatcher.add_group(std::move(group));
  }
};

// The request the page's bridge sends for `invoke(fetch, payload, {headers: channel 0})`.
SchemeRequest fetch_request(std::size_t body_bytes) {
  bool binary = body_bytes > 0;
  SchemeRequest request{"POST",
                        kFetchUri,
                        {{"Origin", "http://127.0.0.1:47821"},
                         {"Content-Type", binary ? "application/octet-stream" : "application/json"},
                         {"Korvo-Channel-Id", "0"},
                         {"Korvo-Callback", "3195624217"},
                         {"Korvo-Error", "1290734455"},
                         {"Korvo-Invoke-Key", kKey}},
                        {}};
  if (binary) {
    request.body.resize(body_bytes);
    for (std::size_t i = 0; i < body_bytes; i += 4096) {
      request.body[i] = static_cast<std::uint8_t>(i);
    }
  } else {
    request.body = {'{', '}'};
  }
  return request;
}

bool is_not_found(const SchemeResponse& response) {
  const std::string* verdict = find_header(response.headers, "Korvo-Response");
  return response.status == 200 && verdict && *verdict == "error" &&
         response.body.size() == std::strlen(kNotFound) &&
         std::memcmp(response.body.data(), kNotFound, response.body.size()) == 0;
}

// Each iteration copies the request first, as the shell materialises every request from the
// engine's stream; BM_CopyRequest times that copy alone.
void BM_SchemeCall(benchmark::State& state) {
  Host host;
  const SchemeRequest prototype = fetch_request(static_cast<std::size_t>(state.range(0)));
  SchemeResponse last;
  for (auto _ : state) {
    handle_scheme_request(host.dispatcher, host.webview, prototype,
                          [&](SchemeResponse response) { last = std::move(response); });
    benchmark::DoNotOptimize(last);
  }
  if (!is_not_found(last)) state.SkipWithError("the fetch was not answered \"data not found\"");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(prototype.body.size()));
}

void BM_CopyRequest(benchmark::State& state) {
  const SchemeRequest prototype = fetch_request(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    SchemeRequest copy = prototype;
    benchmark::DoNotOptimize(copy.body.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(prototype.body.size()));
}

constexpr std::int64_t kMiB = 1024 * 1024;
// A body of 0 bytes stands for the JSON body "{}" that a call without a payload sends.
BENCHMARK(BM_SchemeCall)->ArgName("body_bytes")->Arg(0)->Arg(kMiB)->Arg(10 * kMiB);
BENCHMARK(BM_CopyRequest)->ArgName("body_bytes")->Arg(0)->Arg(kMiB)->Arg(10 * kMiB);

}  // namespace
}  // namespace quillo

BENCHMARK_MAIN();
