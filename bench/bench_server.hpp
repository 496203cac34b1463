#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using GMainContext = struct _GMainContext;
using SoupServerMessage = struct _SoupServerMessage;

namespace quillo::bench {

using Clock = std::chrono::steady_clock;

// One timing report a page posted, stamped when it arrived.
struct Report {
  std::string name;
  std::string body;
  Clock::time_point arrived;
};

// The stand-in for the hosted app, on 127.0.0.1 with its own main context on a background thread.
// Routes:
//   GET <page path>       the bench page (`page_html`), never cached;
//   POST /report/<name>   stores the body as a report, stamped on arrival;
//   GET <file path>       a file added with add_file();
//   GET /go               held until release() is called for the current run, then answered
//                         with the run plan (JSON), so the page starts its timed work only
//                         once the driver has read the idle memory figures.
// Anything else is answered 404.
class BenchServer {
 public:
  BenchServer(std::string page_path, std::string page_html, std::string plan_json);
  ~BenchServer();
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  // Serves `body` at `path` with the media type `type`. Call before start().
  void add_file(std::string path, std::string type, std::string body);

  // Listens on `port`; the message names the port when it cannot be bound.
  std::optional<std::string> start(std::uint16_t port);

  // Forgets the reports and holds /go again: call before starting the next program.
  void reset();

  // Answers the held /go request (and any later one) with the plan.
  void release();

  // Takes the oldest report called `name`, waiting until `deadline`.
  std::optional<Report> wait_for(const std::string& name, Clock::time_point deadline);

 private:
  struct Callbacks;
  friend struct Callbacks;

  void run(std::uint16_t port);
  void handle(SoupServerMessage* msg, const char* path);
  void answer_held();  // On the server thread.

  const std::string page_path_;
  const std::string page_html_;
  const std::string plan_json_;
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> files_;  // type, body
  std::thread thread_;
  // Owned: created in the constructor, released in the destructor.
  GMainContext* context_ = nullptr;

  std::mutex mutex_;  // Guards what follows.
  std::condition_variable changed_;
  std::deque<Report> reports_;
  std::vector<SoupServerMessage*> held_;  // Paused /go requests; the server owns them.
  bool released_ = false;
  bool listening_ = false;
  bool stopping_ = false;
  std::optional<std::string> start_error_;
};

}  // namespace quillo::bench
