#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quillo::e2e {

// The address the shell under test was built to load, split for the loopback server.
struct AppAddress {
  std::string url;  // exactly as compiled in, such as "http://127.0.0.1:47811/app/"
  std::uint16_t port = 0;
  std::string path;  // such as "/app/"
};

// Parses the compiled-in app address. Fails, with a reason fit for a skipped test, unless it is
// a plain http address on 127.0.0.1 with an explicit port that a test server can take over.
Result<AppAddress> compiled_app_address();

// A loopback port for a test's own servers: the compiled app port plus `offset`, so that test
// sessions built with different app ports (one per work tree) never share a port. The app port
// itself when the address is unusable, so the test fails on that first.
std::uint16_t spare_port(std::uint16_t offset);

// The application identifier the shell under test was built with (names its data folders).
std::string compiled_app_id();

// The GTK release the shell under test was built with: 3 or 4.
inline constexpr int kToolkit = QUILLO_TEST_GTK;
// Whether its toolkit hands the page's accessibility tree to screen readers: GTK 3 does, GTK 4
// from 4.14 on.
inline constexpr bool kPageAccessible = QUILLO_TEST_PAGE_ACCESSIBLE;

// Whether the shell under test was built for an app served cross-origin isolated.
inline constexpr bool kAppIsolated = QUILLO_TEST_APP_ISOLATED;

// `text` with the first `token` in it replaced by `with`: how tests fill in their pages.
std::string replaced(std::string text, std::string_view token, std::string_view with);

// The whole content of the file at `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The shell executable under test.
std::filesystem::path shell_path();

// A fresh private folder (mode 0700) under the system's temporary folder, removed with all its
// content when the object is destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Calls `done` until it returns true or `timeout` has passed; returns its last answer. `done` is
// always called at least once, and once more after the deadline.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace quillo::e2e
