// A development web server for the bundled demo app: serves one folder at /app/ on the loopback
// interface, so that the shell can be tried without the hosted Quillo app.

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kDefaultPort = 47800;
constexpr std::string_view kMount = "/app";

// Lives in main() for as long as the server does; the request handler holds a plain pointer to it
// and only reads it.
struct ServerState {
  fs::path root;  // canonical
};

std::string_view content_type_for(const fs::path& file) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
  };
  // Holds the last extension with its dot, so "app.min.js" gives ".js". The comparison is
  // case-sensitive: ".HTML" falls through to the generic type.
  const std::string extension = file.extension().string();
  for (const auto& entry : kTypes) {
    if (extension == entry.extension) return entry.type;
  }
  return "application/octet-stream";
}

// True when `path` is `root` or lies below it; both must be canonical.
bool is_within(const fs::path& root, const fs::path& path) {
  // Compares whole path components, so "/srv/app2" is not within "/srv/app", as a plain string
  // prefix test would have it. Reaching the end of the root means that all its components were
  // found.
  auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

void send_text(SoupServerMessage* msg, guint status, std::string_view text) {
  soup_server_message_set_status(msg, status, nullptr);
  // The body is copied, so `text` need not outlive this call.
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(),
                                   text.size());
}

// Answers each request in a fixed order: redirect to the mount, check prefix and method, resolve
// the path, turn a folder into its index page, then read the file. Each failing step sends its own
// status and returns, so the later steps can rely on the earlier ones.
void handle_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                    gpointer user_data) {
  const auto& state = *static_cast<const ServerState*>(user_data);
  const std::string_view method = soup_server_message_get_method(msg);
  const std::string_view request_path = path;

  if (request_path == "/" || request_path == kMount) {
    soup_server_message_set_redirect(msg, SOUP_STATUS_MOVED_PERMANENTLY, "/app/");
    return;
  }
  // The trailing slash keeps out neighbours such as "/apple", and ensures that the substr() below
  // starts within the path.
  if (!request_path.starts_with("/app/")) {
    send_text(msg, SOUP_STATUS_NOT_FOUND, "Not found\n");
    return;
  }
  if (method != "GET" && method != "HEAD") {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                 "GET, HEAD");
    send_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "Method not allowed\n");
    return;
  }

  // The server has already percent-decoded the path, so "%2e%2e" arrives as "..": resolve the
  // whole path, symbolic links included, and serve it only when it still lies under the root.
  const fs::path relative = fs::path(request_path.substr(kMount.size() + 1)).relative_path();
  std::error_code error;
  // For "/app//etc" the remainder is "/etc", and joining an absolute path would replace the root;
  // relative_path() has cut it to "etc". weakly_canonical() accepts a tail that does not exist, so
  // a missing file gets its 404 further down.
  fs::path file = fs::weakly_canonical(state.root / relative, error);
  if (error || !is_within(state.root, file)) {
    send_text(msg, SOUP_STATUS_NOT_FOUND, "Not found\n");
    return;
  }
  if (fs::is_directory(file, error)) {
    if (!request_path.ends_with('/')) {
      // Relative links in the folder's index page need the trailing slash.
      const std::string target = std::string(request_path) + "/";
      soup_server_message_set_redirect(msg, SOUP_STATUS_MOVED_PERMANENTLY, target.c_str());
      return;
    }
    // Resolved and checked a second time because index.html may itself be a symbolic link that
    // leads out of the root.
    file = fs::weakly_canonical(file / "index.html", error);
    if (error || !is_within(state.root, file)) {
      send_text(msg, SOUP_STATUS_NOT_FOUND, "Not found\n");
      return;
    }
  }
  // Besides missing files this turns away special ones such as FIFOs, where the read below could
  // block the whole server.
  if (!fs::is_regular_file(file, error)) {
    send_text(msg, SOUP_STATUS_NOT_FOUND, "Not found\n");
    return;
  }

  gchar* contents = nullptr;
  gsize length = 0;
  // On failure `contents` stays null, so there is nothing to free.
  if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    send_text(msg, SOUP_STATUS_FORBIDDEN, "Forbidden\n");
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // A development server: edits to the pages must show on the next reload.
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  // Browsers then go by the declared type alone, so a new kind of script or style sheet needs its
  // extension in content_type_for().
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  // libsoup needs a NUL-terminated string, which a view does not promise.
  const std::string type(content_type_for(file));
  // The message takes ownership of `contents` and releases it with g_free.
  soup_server_message_set_response(msg, type.c_str(), SOUP_MEMORY_TAKE, contents, length);
}

// Keeps the source installed, because main() removes all three by number after the loop; one that
// had removed itself would make that call complain.
gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing text such as "80x". Parsing into a wider type lets 70000 be seen
  // and refused, where 16 bits would wrap it to 4464.
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

int usage(std::ostream& out, int status) {
  out << "Usage: quillo-demo-server [--port PORT] [--root FOLDER]\n"
         "Serves FOLDER (default: the bundled demo app) at http://127.0.0.1:PORT/app/ "
         "(default port "
      << kDefaultPort << ").\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = kDefaultPort;
  fs::path root = QUILLO_DEMO_APP_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return usage(std::cout, 0);
    // An option given last, without its value, fails this test and ends in the unknown-argument
    // message. When an option is repeated, the last value wins.
    if ((arg == "--port" || arg == "--root") && i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (arg == "--root") {
        root = value;
        continue;
      }
      const auto parsed = parse_port(value);
      if (!parsed) {
        std::cerr << "quillo-demo-server: invalid port '" << value << "'\n";
        return 2;
      }
      port = *parsed;
      continue;
    }
    std::cerr << "quillo-demo-server: unknown argument '" << arg << "'\n";
    return usage(std::cerr, 2);
  }

  std::error_code error;
  // is_within() needs a canonical root. Resolving also fails for a folder that does not exist,
  // which the next test reports.
  ServerState state{fs::canonical(root, error)};
  if (error || !fs::is_directory(state.root)) {
    std::cerr << "quillo-demo-server: no such folder: " << root.string() << '\n';
    return 1;
  }

  SoupServer* server = soup_server_new("server-header", "quillo-demo-server", nullptr);
  // The null path makes this the handler for every request, so paths outside the mount get their
  // answer there too.
  soup_server_add_handler(server, nullptr, handle_request, &state, nullptr);
  GError* listen_error = nullptr;
  if (!soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &listen_error)) {
    std::cerr << "quillo-demo-server: cannot listen on 127.0.0.1:" << port << ": "
              << listen_error->message << '\n';
    g_error_free(listen_error);
    g_object_unref(server);
    return 1;
  }
  // Printed only once listening has succeeded, and flushed at once, so a script reading the output
  // can take it as the ready signal.
  std::cout << "Serving " << state.root.string() << " at http://127.0.0.1:" << port << "/app/"
            << std::endl;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // GLib runs these callbacks from the main loop and not inside the signal handler, so they may
  // call ordinary functions.
  const guint sources[] = {g_unix_signal_add(SIGINT, quit_loop, loop),
                           g_unix_signal_add(SIGTERM, quit_loop, loop),
                           g_unix_signal_add(SIGHUP, quit_loop, loop)};
  g_main_loop_run(loop);
  // The sources hold a bare pointer to the loop, so they go before it is released.
  for (const guint source : sources) g_source_remove(source);
  soup_server_disconnect(server);
  g_object_unref(server);
  g_main_loop_unref(loop);
  return 0;
}
