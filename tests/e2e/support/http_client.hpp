#pragma once

#include <string>

#include "support/loopback_server.hpp"

namespace quillo::e2e {

// One HTTP response as the client got it; redirects are not followed.
struct HttpResponse {
  unsigned status = 0;
  std::string content_type;
  std::string location;
  std::string body;
};

// Sends one request with a fresh client session and waits for the whole response. Fails with the
// transport's message when no response arrives.
Result<HttpResponse> http_request(const std::string& method, const std::string& url,
                                  const std::string& body = {}, const Headers& headers = {});

// Sends `target` exactly as given in a raw HTTP/1.0 request line to 127.0.0.1:`port`, so that
// paths a client library would normalise (such as "/a/../b") reach the server; returns the status.
Result<unsigned> raw_http_status(std::uint16_t port, const std::string& target);

}  // namespace quillo::e2e
