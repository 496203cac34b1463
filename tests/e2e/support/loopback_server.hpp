#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.hpp"

using GMainContext = struct _GMainContext;
using SoupServer = struct _SoupServer;
using SoupServerMessage = struct _SoupServerMessage;

namespace quillo::e2e {

// HTTP header fields as name and value pairs, in order.
using Headers = std::vector<std::pair<std::string, std::string>>;

// One HTTP request as it reached the server.
struct RecordedRequest {
  std::string method;
  std::string path;        // percent-decoded
  std::string query;       // as sent, without the "?"
  std::uint16_t port = 0;  // the server port it arrived at
  Headers headers;         // in arrival order, names as sent
  std::string body;

  // The value of the first header called `name` (compared without regard to case), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// A registered response: a body, its content type and extra response headers.
struct Page {
  Page(std::string body_text, std::string type = "text/html; charset=utf-8", Headers extra = {})
      : body(std::move(body_text)), content_type(std::move(type)), headers(std::move(extra)) {}

  // Not a response at all: the connection is closed as soon as the request has arrived, as a
  // network that drops it would. The request is still recorded.
  static Page dropped() {
    Page page("");
    page.drop_connection = true;
    return page;
  }

  std::string body;
  std::string content_type;
  Headers headers;
  unsigned status = 200;  // Such as 204, or 302 with a Location header.
  bool drop_connection = false;
};

// One report a page posted, stamped when it arrived.
struct Report {
  std::string body;
  std::chrono::steady_clock::time_point arrived;
};

// An HTTP server on 127.0.0.1 that stands in for the hosted app, for the end-to-end tests and the
// benchmarks. It runs its own main context on a background thread, serves registered pages on one
// or two ports (two ports make two origins), collects the reports that pages post, and records
// every request.
//
// Built-in routes on both ports: POST /report?name=NAME stores the request body as the report
// NAME (answered 204, open to every origin), and GET /e2e/report.js defines
// `window.report(name, value)`, which posts JSON.stringify(value) there and returns the fetch
// promise. Any other path not registered with add_page is answered 404.
class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Serves `page` at `path` (exact match, query ignored) on every port. Can be called at any time;
  // a later registration of the same path replaces the earlier one.
  void add_page(std::string path, Page page);

  // Holds requests for the page at `path` unanswered until release(): a page can wait on it for a
  // go from the test. Call again to hold it once more.
  void hold(std::string path);
  // Answers the held requests for `path`, and later ones at once, with its page.
  void release(const std::string& path);

  // Starts listening on `port` and, when non-zero, on `second_port`. Fails with a message naming
  // the port when one cannot be bound. Call at most once.
  Result<void> start(std::uint16_t port, std::uint16_t second_port = 0);

  // Stops listening and joins the server thread. Safe to call more than once.
  void stop();

  // "http://127.0.0.1:<port><path>" for the first port, and the same for the second port.
  std::string url(std::string_view path) const;
  std::string second_url(std::string_view path) const;

  // Takes the oldest report called `name` that no earlier call has taken, waiting up to `timeout`
  // for one to arrive. The error lists the reports and requests seen, to help find what went wrong.
  Result<std::string> wait_for_report(std::string_view name, std::chrono::milliseconds timeout);
  // The same, with the report's arrival time (stamped before anything else is done with it).
  Result<Report> take_report(std::string_view name, std::chrono::milliseconds timeout);

  // Forgets every report not yet taken.
  void forget_reports();

  // A snapshot of every request received so far, oldest first.
  std::vector<RecordedRequest> requests() const;

 private:
  struct Callbacks;  // the C callbacks of the server thread
  friend struct Callbacks;

  void handle(SoupServerMessage* msg, const char* path);
  void run(std::uint16_t port, std::uint16_t second_port);
  void answer_released();  // On the server thread.

  std::uint16_t port_ = 0;
  std::uint16_t second_port_ = 0;
  std::thread thread_;
  GMainContext* context_ = nullptr;  // owned: created by start(), released by stop()
  std::atomic<bool> stopping_ = false;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable report_arrived_;
  std::map<std::string, Page, std::less<>> pages_;
  std::map<std::string, std::deque<Report>, std::less<>> reports_;
  std::map<std::string, bool, std::less<>> held_paths_;           // Path to whether it is released.
  std::vector<std::pair<std::string, SoupServerMessage*>> held_;  // Paused; the server owns them.
  std::vector<RecordedRequest> requests_;
  std::optional<std::string> start_error_;
  bool started_ = false;
};

}  // namespace quillo::e2e
