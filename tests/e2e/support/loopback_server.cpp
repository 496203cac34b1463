/*
 * Runs a libsoup server on a background thread and lets test threads steer and observe it. Each
 * request enters handle(), which records it and then answers it, drops it, stores a report or
 * parks it until its path is released. Test threads and the server thread share the pages, reports
 * and held messages under one mutex, while messages are answered on the server thread. A condition
 * variable announces both the outcome of startup and new reports. start() waits for the listening
 * result, and stop() joins the thread before giving up the main context.
 */
#include "support/loopback_server.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <strings.h>

#include <sstream>

namespace quillo::e2e {

namespace {

// The URL is relative, so a report goes to the origin the page was loaded from.
// JSON.stringify(undefined) yields undefined rather than text, so an undefined value is sent as
// null.
constexpr std::string_view kReportScript =
    "window.report = (name, value) => fetch('/report?name=' + encodeURIComponent(name), {\n"
    "  method: 'POST',\n"
    "  body: JSON.stringify(value === undefined ? null : value),\n"
    "});\n";

// The body is copied into the message, so callers may pass text that changes or goes away later.
// The type goes through a std::string because libsoup needs a terminated string and a string_view
// need not be one.
void set_body(SoupServerMessage* msg, guint status, std::string_view type, std::string_view body) {
  soup_server_message_set_status(msg, status, nullptr);
  const std::string content_type(type);
  soup_server_message_set_response(msg, content_type.c_str(), SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

std::uint16_t local_port(SoupServerMessage* msg) {
  GSocketAddress* address = soup_server_message_get_local_address(msg);
  if (address == nullptr || !G_IS_INET_SOCKET_ADDRESS(address)) return 0;
  return g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address));
}

// The raw query of the request; the decoded form the server hands to the callback loses order.
std::string raw_query(SoupServerMessage* msg) {
  const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
  return query == nullptr ? std::string() : std::string(query);
}

// Decodes the form encoding, so "name=a%20b" gives "a b". A missing key gives nullopt, while
// "name=" gives an empty string. The value is copied out before the table that owns it is
// released.
std::optional<std::string> query_value(const std::string& query, std::string_view key) {
  GHashTable* form = soup_form_decode(query.c_str());
  std::optional<std::string> value;
  if (const auto* found =
          static_cast<const char*>(g_hash_table_lookup(form, std::string(key).c_str()))) {
    value = found;
  }
  g_hash_table_unref(form);
  return value;
}

}  // namespace

// Static functions with the signatures GLib and libsoup expect; each gets the server back from its
// user data pointer. Being nested here lets them reach the private members.
struct LoopbackServer::Callbacks {
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                         gpointer self) {
    static_cast<LoopbackServer*>(self)->handle(msg, path);
  }

  // A held request whose connection went away must not be answered later.
  static void on_finished(SoupServerMessage* msg, gpointer self) {
    auto* server = static_cast<LoopbackServer*>(self);
    std::lock_guard lock(server->mutex_);
    std::erase_if(server->held_, [&](const auto& held) { return held.second == msg; });
  }

  static gboolean answer_released(gpointer self) {
    static_cast<LoopbackServer*>(self)->answer_released();
    // Run once for each release() rather than again on every loop iteration.
    return G_SOURCE_REMOVE;
  }
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Sizes are compared first because strncasecmp is given only a length bound: without that
    // check "Content-Type" would match a header that merely starts with it.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::add_page(std::string path, Page page) {
  std::lock_guard lock(mutex_);
  pages_.insert_or_assign(std::move(path), std::move(page));
}

void LoopbackServer::hold(std::string path) {
  std::lock_guard lock(mutex_);
  // False means held. Storing it over an earlier true is what lets a released path be held again.
  held_paths_.insert_or_assign(std::move(path), false);
}

void LoopbackServer::release(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    // The release is remembered even if no request is waiting yet, so a request that arrives
    // afterwards is answered at once.
    held_paths_.insert_or_assign(path, true);
  }
  // Messages must be touched on the server thread, which owns the context while it runs, so the
  // call is queued there. The lock has already been dropped because answer_released() takes the
  // same mutex.
  g_main_context_invoke(context_, Callbacks::answer_released, this);
}

void LoopbackServer::answer_released() {
  std::vector<std::pair<std::string, SoupServerMessage*>> ready;
  std::unique_lock lock(mutex_);
  // Moves the messages whose path is released from held_ to ready; the others stay parked. A path
  // held again before this runs is false once more, so its messages keep waiting.
  std::erase_if(held_, [&](const auto& held) {
    const auto path = held_paths_.find(held.first);
    if (path == held_paths_.end() || !path->second) return false;
    ready.push_back(held);
    return true;
  });
  for (const auto& [path, msg] : ready) {
    // The entry has already left held_, so on_finished has nothing to remove. It also locks
    // mutex_, which this thread holds here, so it must not run from within this loop.
    g_signal_handlers_disconnect_by_data(msg, this);
    // The lookup cannot miss: a message is held only after its page was found, and pages are
    // replaced but not removed. If the page was replaced meanwhile, the new status and body are
    // sent.
    const Page& page = pages_.at(path);
    set_body(msg, page.status, page.content_type, page.body);
    soup_server_message_unpause(msg);
  }
}

Result<void> LoopbackServer::start(std::uint16_t port, std::uint16_t second_port) {
  if (thread_.joinable()) return Error{"the loopback server is already started"};
  port_ = port;
  second_port_ = second_port;
  // Must be reset before the thread starts, or the loop in run() would end at once.
  stopping_ = false;
  if (context_ == nullptr) context_ = g_main_context_new();
  thread_ = std::thread([this, port, second_port] { run(port, second_port); });

  std::unique_lock lock(mutex_);
  // The condition variable used for reports also signals startup. The predicate covers a thread
  // that finishes listening before this wait begins.
  report_arrived_.wait(lock, [this] { return started_ || start_error_.has_value(); });
  if (start_error_) {
    // Copied under the lock, which is then released so that the thread can be joined without
    // holding mutex_ during its teardown.
    const std::string message = *start_error_;
    lock.unlock();
    thread_.join();
    return Error{message};
  }
  return {};
}

void LoopbackServer::run(std::uint16_t port, std::uint16_t second_port) {
  // Sockets attach to the thread-default context at listen time, so push it first.
  g_main_context_push_thread_default(context_);
  SoupServer* server = soup_server_new("server-header", "quillo-e2e", nullptr);
  // A null path registers the handler for every path; handle() does the routing.
  soup_server_add_handler(server, nullptr, Callbacks::on_request, this, nullptr);

  std::optional<std::string> error;
  for (const std::uint16_t each : {port, second_port}) {
    // Port 0 means no second port. After a failure the remaining port is not tried, so the first
    // error is the one reported.
    if (each == 0 || error) continue;
    GError* listen_error = nullptr;
    if (!soup_server_listen_local(server, each, SOUP_SERVER_LISTEN_IPV4_ONLY, &listen_error)) {
      error = "the loopback server cannot listen on 127.0.0.1:" + std::to_string(each) + ": " +
              listen_error->message;
      g_error_free(listen_error);
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (error) {
      start_error_ = error;
    } else {
      started_ = true;
    }
  }
  report_arrived_.notify_all();
  // A flag rather than a GMainLoop: a quit that comes before the loop runs is not lost.
  while (!error && !stopping_) g_main_context_iteration(context_, TRUE);

  soup_server_disconnect(server);
  g_object_unref(server);
  // Let the disconnected sockets' pending sources finish while the context is still ours.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

void LoopbackServer::stop() {
  if (thread_.joinable()) {
    // The flag is set before the wakeup, so the woken loop sees it. Without the wakeup the thread
    // could stay blocked in an iteration with no events. A wakeup that comes between iterations
    // makes the next one return without blocking.
    stopping_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
  }
  if (context_ != nullptr) {
    // Released only after the join, because run() uses the context until its last line.
    g_main_context_unref(context_);
    context_ = nullptr;
  }
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string LoopbackServer::second_url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(second_port_) + std::string(path);
}

// Runs on the server thread for each request. The built-in routes are checked before pages_, so a
// page registered under one of their paths is not served.
void LoopbackServer::handle(SoupServerMessage* msg, const char* path) {
  // Stamped before anything else, so that a report's time is the page's and not the server's.
  const auto arrived = std::chrono::steady_clock::now();
  RecordedRequest request;
  request.method = soup_server_message_get_method(msg);
  request.path = path;
  request.query = raw_query(msg);
  request.port = local_port(msg);
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(msg),
      [](const char* name, const char* value, gpointer headers) {
        static_cast<Headers*>(headers)->emplace_back(name, value);
      },
      &request.headers);
  if (SoupMessageBody* body = soup_server_message_get_request_body(msg); body != nullptr) {
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    request.body.assign(data == nullptr ? "" : data, size);
    g_bytes_unref(bytes);
  }

  std::unique_lock lock(mutex_);
  // A copy, because the routing below still needs the request. Recording comes before routing, so
  // requests answered 404, dropped or held are listed too.
  requests_.push_back(request);

  if (request.path == "/report") {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    // A browser's preflight for a cross-origin POST: it gets the permission headers and stores no
    // report.
    if (request.method == "OPTIONS") {
      soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "POST");
      soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "Content-Type");
      soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
      return;
    }
    const auto name = query_value(request.query, "name");
    if (request.method != "POST" || !name || name->empty()) {
      set_body(msg, SOUP_STATUS_BAD_REQUEST, "text/plain", "POST /report?name=NAME\n");
      return;
    }
    reports_[*name].push_back({std::move(request.body), arrived});
    // Unlocked before notifying, so that a woken waiter does not run straight into a held mutex.
    lock.unlock();
    report_arrived_.notify_all();
    soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
    return;
  }
  if (request.path == "/e2e/report.js") {
    set_body(msg, SOUP_STATUS_OK, "text/javascript", kReportScript);
    return;
  }
  const auto page = pages_.find(request.path);
  if (page == pages_.end()) {
    set_body(msg, SOUP_STATUS_NOT_FOUND, "text/plain", "not found\n");
    return;
  }
  if (page->second.drop_connection) {
    // Stealing takes the connection out of libsoup's hands, so closing it ends the exchange
    // without a response.
    GIOStream* connection = soup_server_message_steal_connection(msg);
    g_io_stream_close(connection, nullptr, nullptr);
    g_object_unref(connection);
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // Added before the hold check, since answer_released() sets only the status, type and body. A
  // held response therefore keeps the extra headers its page had when the request arrived.
  for (const auto& [name, value] : page->second.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (const auto held = held_paths_.find(request.path);
      held != held_paths_.end() && !held->second) {
    soup_server_message_pause(msg);
    // Connected only for held messages, so that held_ does not keep a pointer to a message that
    // finished while parked.
    g_signal_connect(msg, "finished", G_CALLBACK(Callbacks::on_finished), this);
    held_.emplace_back(request.path, msg);
    return;
  }
  set_body(msg, page->second.status, page->second.content_type, page->second.body);
}

Result<std::string> LoopbackServer::wait_for_report(std::string_view name,
                                                    std::chrono::milliseconds timeout) {
  Result<Report> report = take_report(name, timeout);
  if (!report) return report.error();
  return std::move(report->body);
}

void LoopbackServer::forget_reports() {
  std::lock_guard lock(mutex_);
  reports_.clear();
}

Result<Report> LoopbackServer::take_report(std::string_view name,
                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Takes the front of the queue, so reports of one name come out in arrival order. The emptied
  // queue stays in the map, which is why emptiness is checked as well as presence.
  const auto taken = [&]() -> std::optional<Report> {
    const auto found = reports_.find(name);
    if (found == reports_.end() || found->second.empty()) return std::nullopt;
    Report report = std::move(found->second.front());
    found->second.pop_front();
    return report;
  };
  std::optional<Report> report;
  // The predicate takes the report while the lock is held, so two waiters cannot get the same one.
  // It is checked before waiting and again at the deadline, so a zero timeout still finds a report
  // already queued.
  report_arrived_.wait_for(lock, timeout, [&] { return (report = taken()).has_value(); });
  if (report) return *std::move(report);

  std::ostringstream message;
  message << "no report \"" << name << "\" within " << timeout.count() << " ms; reports waiting:";
  for (const auto& [each, queue] : reports_) {
    if (!queue.empty()) message << " \"" << each << "\" (" << queue.size() << ")";
  }
  message << "; requests received:";
  if (requests_.empty()) message << " none (did the page load at all?)";
  for (const auto& request : requests_) {
    message << "\n  " << request.method << ' ' << request.path << " on port " << request.port;
  }
  return Error{message.str()};
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace quillo::e2e
