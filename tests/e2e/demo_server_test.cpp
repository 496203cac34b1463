// The demo app's development server: what it serves, and that nothing outside its folder leaks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/http_client.hpp"
#include "support/shell_process.hpp"
#include "support/test_env.hpp"

namespace quillo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The server's --port argument, url() and the raw requests all use this one number, so they have
// to agree on it; the fixture's tests take turns on it.
const std::uint16_t kPort = spare_port(82);

// Creates the parent folders first, since std::ofstream makes none. The temporary stream is closed
// at the end of its statement, so the text is in the file before the server can be asked for it.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

ShellOptions demo_server(std::vector<std::string> arguments) {
  ShellOptions options;
  options.program = QUILLO_DEMO_SERVER_PATH;
  options.arguments = std::move(arguments);
  return options;
}

// Each test gets a new fixture object, and with it its own folder tree and its own server process.
class DemoServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // site/ is served; secret.txt and site2/ lie beside it and must stay out of reach.
    write(dir_.path() / "site/index.html", "<p>index</p>");
    write(dir_.path() / "site/app.js", "1;");
    write(dir_.path() / "site/blob.bin", "raw");
    write(dir_.path() / "site/sub/index.html", "<p>sub</p>");
    write(dir_.path() / "secret.txt", "secret");
    write(dir_.path() / "site2/file.txt", "beside");
    // Link targets are relative to the link's own folder: from site/, "../secret.txt" is the
    // secret beside the root, while "sub/index.html" stays within it. One link must be refused and
    // the other followed.
    fs::create_symlink("../secret.txt", dir_.path() / "site/outside-link");
    fs::create_symlink("sub/index.html", dir_.path() / "site/inside-link.html");

    auto started = ShellProcess::start(
        demo_server({"--port", std::to_string(kPort), "--root", (dir_.path() / "site").string()}));
    ASSERT_TRUE(started.ok()) << started.error().message;
    server_ = std::move(*started);
    // Any HTTP answer counts as started, whatever its status. The wait also ends when the process
    // exits, so running() is asked again afterwards: an early exit fails here with the server's
    // standard error.
    ASSERT_TRUE(
        poll_until([&] { return http_request("GET", url("/")).ok() || !server_->running(); },
                   10s) &&
        server_->running())
        << "the demo server did not start:\n"
        << server_->stderr_text();
  }

  static std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(kPort) + path;
  }

  // Members are destroyed in reverse order, so server_ goes first, while the folder it serves
  // still exists.
  TempDir dir_;
  std::unique_ptr<ShellProcess> server_;
};

TEST_F(DemoServerTest, ServesTheFolderAtAppWithContentTypes) {
  // body_or_location holds the full redirect address for a 301 and the exact body for any other
  // status. HEAD expects GET's content type with an empty body.
  struct Case {
    std::string method;
    std::string path;
    unsigned status;
    std::string content_type;
    std::string body_or_location;
  };
  const Case cases[] = {
      {"GET", "/app/", 200, "text/html; charset=utf-8", "<p>index</p>"},
      {"GET", "/app/index.html", 200, "text/html; charset=utf-8", "<p>index</p>"},
      {"GET", "/app/app.js", 200, "text/javascript; charset=utf-8", "1;"},
      {"GET", "/app/blob.bin", 200, "application/octet-stream", "raw"},
      {"GET", "/app/sub/", 200, "text/html; charset=utf-8", "<p>sub</p>"},
      {"GET", "/app/inside-link.html", 200, "text/html; charset=utf-8", "<p>sub</p>"},
      {"HEAD", "/app/app.js", 200, "text/javascript; charset=utf-8", ""},
      {"GET", "/", 301, "", url("/app/")},
      {"GET", "/app", 301, "", url("/app/")},
      {"GET", "/app/sub", 301, "", url("/app/sub/")},
      {"GET", "/app/missing.html", 404, "text/plain; charset=utf-8", "Not found\n"},
      {"GET", "/other/index.html", 404, "text/plain; charset=utf-8", "Not found\n"},
      {"POST", "/app/", 405, "text/plain; charset=utf-8", "Method not allowed\n"},
  };
  for (const auto& each : cases) {
    const auto response = http_request(each.method, url(each.path));
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->status, each.status) << each.method << ' ' << each.path;
    EXPECT_EQ(response->content_type, each.content_type) << each.method << ' ' << each.path;
    EXPECT_EQ(response->status == 301 ? response->location : response->body, each.body_or_location)
        << each.method << ' ' << each.path;
  }
}

// The encoded paths climb out of the root once decoded: "/app/%2e%2e/site2/file.txt" becomes
// site/../site2/file.txt, which is site2/file.txt. That folder's name begins with "site", so
// comparing paths as plain text prefixes would wrongly take it for part of the root. In
// "/app//etc/passwd" the rest after "/app/" is itself an absolute path, which would replace the
// root if joined to it with std::filesystem.
TEST_F(DemoServerTest, ServesNothingOutsideItsFolder) {
  for (const char* path :
       {"/app/%2e%2e/secret.txt", "/app/%2E%2E/%2e%2e/site/../secret.txt", "/app/outside-link",
        "/app/%2e%2e/site2/file.txt", "/app/sub/%2e%2e/%2e%2e/secret.txt", "/app//etc/passwd"}) {
    const auto response = http_request("GET", url(path));
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->status, 404u) << path;
    EXPECT_EQ(response->body.find("secret"), std::string::npos) << path;
  }
  // Dot segments sent as they are, which a client library would have removed.
  for (const char* target : {"/app/../secret.txt", "/app/../../../../etc/passwd",
                             "/app/sub/../../secret.txt", "/app/..%2fsecret.txt"}) {
    const auto status = raw_http_status(kPort, target);
    ASSERT_TRUE(status.ok()) << status.error().message;
    // Either refusal will do: the target may be rejected as malformed or looked up and not found.
    EXPECT_TRUE(*status == 404 || *status == 400) << target << " answered " << *status;
  }
}

// Uses no fixture, because each server started here is expected to exit by itself with an error.
// Ports 0 and 65536 lie just outside the valid range of 1 to 65535. Unusable arguments give status
// 2, a missing folder status 1.
TEST(DemoServerArguments, RefusesWhatItCannotUse) {
  TempDir dir;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--port", "abc"}, 2, "invalid port 'abc'"},
      {{"--port", "0"}, 2, "invalid port '0'"},
      {{"--port", "65536"}, 2, "invalid port '65536'"},
      {{"--root", (dir.path() / "missing").string()}, 1, "no such folder"},
      {{"--verbose"}, 2, "unknown argument '--verbose'"},
  };
  for (const auto& each : cases) {
    auto server = ShellProcess::start(demo_server(each.arguments));
    ASSERT_TRUE(server.ok()) << server.error().message;
    // Waiting for the exit comes before reading standard error, so the message has been written by
    // then. The limit keeps a server that accepts the argument and goes on serving from blocking
    // the test.
    const auto status = (*server)->wait_exit(10s);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(*status, each.status) << each.arguments.front();
    // Looks for the message anywhere in the output, so other text around it does not matter.
    EXPECT_NE((*server)->stderr_text().find(each.message), std::string::npos)
        << (*server)->stderr_text();
  }
}

}  // namespace
}  // namespace quillo::e2e
