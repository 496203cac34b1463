/*
 * Sends blocking HTTP requests on behalf of the tests, either through libsoup or over a plain
 * socket. The libsoup path builds a message, sends it through a session made for that call and
 * copies the answer into plain strings. The socket path writes the request line itself and reads
 * just far enough to find the status. The functions share no state, and failures come back as an
 * Error.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace quillo::e2e {

Result<HttpResponse> http_request(const std::string& method, const std::string& url,
                                  const std::string& body, const Headers& headers) {
  SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
  if (message == nullptr) return Error{"not a usable URL: " + url};
  SoupSession* session = soup_session_new_with_options("timeout", 10u, nullptr);
  // Without this flag libsoup would follow a 302 itself, and the caller would see the target's
  // status instead of the redirect and its Location.
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_message_get_request_headers(message), name.c_str(),
                                value.c_str());
  }
  if (!body.empty()) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(message, "application/json", bytes);
    g_bytes_unref(bytes);
  }
  GError* error = nullptr;
  GBytes* answer = soup_session_send_and_read(session, message, nullptr, &error);
  // A placeholder that both branches below replace, so that success and failure share the cleanup
  // at the end.
  Result<HttpResponse> result = Error{""};
  if (answer != nullptr) {
    HttpResponse response;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
    // GBytes may give a null pointer for an empty body; the size is then 0 and the body stays
    // empty.
    response.body.assign(data == nullptr ? "" : data, size);
    g_bytes_unref(answer);
    response.status = soup_message_get_status(message);
    SoupMessageHeaders* received = soup_message_get_response_headers(message);
    if (const char* type = soup_message_headers_get_one(received, "Content-Type")) {
      response.content_type = type;
    }
    if (const char* location = soup_message_headers_get_one(received, "Location")) {
      response.location = location;
    }
    result = std::move(response);
  } else {
    result = Error{method + " " + url + ": " + error->message};
    g_error_free(error);
  }
  g_object_unref(message);
  g_object_unref(session);
  return result;
}

Result<unsigned> raw_http_status(std::uint16_t port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{std::string("socket: ") + std::strerror(errno)};
  // The limit applies to each recv, not to the whole exchange; when it expires, recv fails and the
  // loop ends.
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a closed connection into a failed send instead of a SIGPIPE that could
    // end the test process. After a short send nothing is read, so the empty answer becomes the
    // error below.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[512];
      // The status line is all that is needed.
      for (ssize_t got; answer.find("\r\n") == std::string::npos &&
                        (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  close(fd);
  // "HTTP/1.x NNN ..."
  if (answer.size() < 12 || !answer.starts_with("HTTP/1.")) {
    return Error{"no HTTP answer to GET " + target + " on port " + std::to_string(port)};
  }
  // In "HTTP/1.0 404 Not Found" the version and space fill indexes 0 to 8, so the three digits
  // from index 9 give 404; hence the minimum length of 12.
  return static_cast<unsigned>(std::stoul(answer.substr(9, 3)));
}

}  // namespace quillo::e2e
