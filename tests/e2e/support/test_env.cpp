/*
 * Supplies the end-to-end tests with values fixed at build time (app address, identifier, shell
 * path) and with helpers for files, page text and waiting. The address is parsed and checked anew
 * on each request, and spare ports are derived from that same check, so an unusable address shows
 * up in both.
 */
#include "support/test_env.hpp"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <boost/url/parse.hpp>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace quillo::e2e {

Result<AppAddress> compiled_app_address() {
  const std::string url = QUILLO_TEST_APP_URL;
  const auto parsed = boost::urls::parse_uri(url);
  const std::string unusable = "the shell under test loads " + url +
                               ", which the end-to-end tests cannot serve; configure with the "
                               "`test` preset (an http address on 127.0.0.1 with a port)";
  if (!parsed || parsed->scheme() != "http" || parsed->encoded_host() != "127.0.0.1" ||
      !parsed->has_port() || parsed->port_number() == 0) {
    return Error{unusable};
  }
  std::string path(parsed->encoded_path());
  return AppAddress{url, parsed->port_number(), path.empty() ? "/" : path};
}

std::uint16_t spare_port(std::uint16_t offset) {
  const auto address = compiled_app_address();
  // With app port 47811 an offset of 2 gives 47813; an unusable address gives 0.
  return address ? static_cast<std::uint16_t>(address->port + offset) : 0;
}

std::string compiled_app_id() { return QUILLO_TEST_APP_ID; }

std::string replaced(std::string text, std::string_view token, std::string_view with) {
  // The token must occur in the text: otherwise find() returns npos and replace() throws
  // std::out_of_range.
  text.replace(text.find(token), token.size(), with);
  return text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path shell_path() { return QUILLO_SHELL_PATH; }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillo-e2e-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so `pattern` holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary folder");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Catches a condition that came true during the last sleep; with a zero timeout this is the sole
  // call.
  return done();
}

}  // namespace quillo::e2e
