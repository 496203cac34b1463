/*
 * Runs a small HTTP server on its own thread, which serves a page, added files and a JSON plan,
 * and collects posted reports. The controlling thread and the server thread share the reports, the
 * parked requests and the state flags under one mutex, and a condition variable wakes start() and
 * wait_for() when these change. A GET of /go is answered at once after release(); before that it
 * is paused and parked until release() queues the answer on the server's main context. Files must
 * be added before start(), because requests look them up without the lock.
 */
#include "bench_server.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <string_view>

namespace quillo::bench {

namespace {

constexpr std::string_view kReportPrefix = "/report/";

void set_body(SoupServerMessage* msg, guint status, const char* type, std::string_view body) {
  soup_server_message_set_status(msg, status, nullptr);
  // The copy lets libsoup send the body later without relying on the caller's buffer.
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

}  // namespace

struct BenchServer::Callbacks {
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                         gpointer self) {
    static_cast<BenchServer*>(self)->handle(msg, path);
  }

  // A held request whose connection went away must not be answered later.
  static void on_finished(SoupServerMessage* msg, gpointer self) {
    auto* server = static_cast<BenchServer*>(self);
    std::lock_guard lock(server->mutex_);
    std::erase(server->held_, msg);
  }

  // Runs once for each release(), as G_SOURCE_REMOVE drops the source afterwards.
  static gboolean answer_held(gpointer self) {
    static_cast<BenchServer*>(self)->answer_held();
    return G_SOURCE_REMOVE;
  }
};

BenchServer::BenchServer(std::string page_path, std::string page_html, std::string plan_json)
    : page_path_(std::move(page_path)),
      page_html_(std::move(page_html)),
      plan_json_(std::move(plan_json)),
      context_(g_main_context_new()) {}

BenchServer::~BenchServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (thread_.joinable()) {
    // Ends a blocking iteration so that run() sees stopping_. A wakeup sent just before the loop
    // blocks still counts, so none is lost.
    g_main_context_wakeup(context_);
    thread_.join();
  }
  g_main_context_unref(context_);
}

std::optional<std::string> BenchServer::start(std::uint16_t port) {
  thread_ = std::thread([this, port] { run(port); });
  std::unique_lock lock(mutex_);
  // The predicate also covers a thread that finished listening, or failed, before this wait began.
  changed_.wait(lock, [&] { return listening_ || start_error_; });
  return start_error_;
}

void BenchServer::run(std::uint16_t port) {
  // Must precede the listen call: the sockets' sources attach to the thread's default context, the
  // one the loop below iterates.
  g_main_context_push_thread_default(context_);
  SoupServer* server = soup_server_new("server-header", "quillo-bench-server", nullptr);
  soup_server_add_handler(server, nullptr, Callbacks::on_request, this, nullptr);
  GError* error = nullptr;
  bool listening = soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
  {
    std::lock_guard lock(mutex_);
    if (listening) {
      listening_ = true;
    } else {
      start_error_ = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error->message;
      g_error_free(error);
    }
  }
  changed_.notify_all();
  while (listening) {
    {
      // The lock ends with this block, since the iteration may call handle(), which takes the same
      // mutex.
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    g_main_context_iteration(context_, TRUE);
  }
  soup_server_disconnect(server);
  g_object_unref(server);
  g_main_context_pop_thread_default(context_);
}

void BenchServer::handle(SoupServerMessage* msg, const char* path) {
  const std::string_view method = soup_server_message_get_method(msg);
  const std::string_view where = path;
  SoupMessageHeaders* response_headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(response_headers, "Cache-Control", "no-store");

  if (method == "GET" && where == page_path_) {
    set_body(msg, SOUP_STATUS_OK, "text/html; charset=utf-8", page_html_);
    return;
  }
  if (auto file = files_.find(where); method == "GET" && file != files_.end()) {
    set_body(msg, SOUP_STATUS_OK, file->second.first.c_str(), file->second.second);
    return;
  }
  if (method == "POST" && where.starts_with(kReportPrefix)) {
    // Stamped before anything else, so the figure is the page's and not the server's.
    Clock::time_point arrived = Clock::now();
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The name is what follows the prefix: "/report/paint" is stored as "paint".
    Report report{std::string(where.substr(kReportPrefix.size())), std::string(data, size),
                  arrived};
    g_bytes_unref(bytes);
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::move(report));
    }
    changed_.notify_all();
    soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
    return;
  }
  if (method == "GET" && where == "/go") {
    // Checking the flag and parking under one lock means that release() either is seen here or
    // finds the request in held_.
    std::lock_guard lock(mutex_);
    if (released_) {
      set_body(msg, SOUP_STATUS_OK, "application/json", plan_json_);
    } else {
      soup_server_message_pause(msg);
      g_signal_connect(msg, "finished", G_CALLBACK(Callbacks::on_finished), this);
      held_.push_back(msg);
    }
    return;
  }
  set_body(msg, SOUP_STATUS_NOT_FOUND, "text/plain", "not found\n");
}

void BenchServer::add_file(std::string path, std::string type, std::string body) {
  files_.insert_or_assign(std::move(path), std::pair{std::move(type), std::move(body)});
}

void BenchServer::reset() {
  std::lock_guard lock(mutex_);
  reports_.clear();
  released_ = false;
}

void BenchServer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  // Called from another thread, this queues the work for the server thread, where the paused
  // messages are handled.
  g_main_context_invoke(context_, Callbacks::answer_held, this);
}

void BenchServer::answer_held() {
  std::vector<SoupServerMessage*> held;
  {
    std::lock_guard lock(mutex_);
    // Taking the list leaves held_ empty, and the lock is free again before any message is
    // resumed.
    held.swap(held_);
  }
  for (SoupServerMessage* msg : held) {
    // Once taken from held_, the message no longer needs on_finished().
    g_signal_handlers_disconnect_by_data(msg, this);
    set_body(msg, SOUP_STATUS_OK, "application/json", plan_json_);
    soup_server_message_unpause(msg);
  }
}

std::optional<Report> BenchServer::wait_for(const std::string& name, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Searching before waiting returns a report already stored even when the deadline has passed.
    // Reports with other names stay queued: with "paint" and "invoke" stored, asking for "invoke"
    // leaves "paint".
    auto found = std::ranges::find(reports_, name, &Report::name);
    if (found != reports_.end()) {
      Report report = std::move(*found);
      reports_.erase(found);
      return report;
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

}  // namespace quillo::bench
