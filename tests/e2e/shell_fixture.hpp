#pragma once

// A loopback stand-in for the hosted app at the compiled-in address, a connection to the X
// server, and a helper that starts the shell and waits for its window and first report.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "support/loopback_server.hpp"
#include "support/shell_process.hpp"
#include "support/test_env.hpp"
#include "support/x11_display.hpp"

namespace quillo::e2e {

using namespace std::chrono_literals;

// Generous for a cold engine start under a software-rendered virtual display.
inline constexpr auto kStartTimeout = 30s;
inline constexpr auto kReportTimeout = 20s;
inline constexpr auto kExitTimeout = 20s;

class ShellFixture : public ::testing::Test {
 protected:
  // Serves `pages` (path, body) besides the built-in report routes; `second_port` adds a second
  // origin.
  void start_server(const std::vector<std::pair<std::string, std::string>>& pages,
                    std::uint16_t second_port = 0) {
    if (std::getenv("DISPLAY") == nullptr) {
      GTEST_SKIP() << "DISPLAY is unset: the end-to-end tests need an X server; "
                      "scripts/test.sh starts one (Xvfb)";
    }
    auto address = compiled_app_address();
    if (!address.ok()) GTEST_SKIP() << address.error().message;
    address_ = *address;
    auto display = X11Display::open();
    ASSERT_TRUE(display.ok()) << display.error().message;
    display_.emplace(std::move(*display));
    for (const auto& [path, body] : pages) server_.add_page(path, {body});
    const auto started = server_.start(address_.port, second_port);
    ASSERT_TRUE(started.ok()) << started.error().message;
  }

  // Starts the shell and waits for its window and for the report `report` (none when null).
  std::unique_ptr<ShellProcess> start_shell(ShellOptions options = {},
                                            const char* report = nullptr) {
    auto started = ShellProcess::start(std::move(options));
    EXPECT_TRUE(started.ok()) << started.error().message;
    if (!started.ok()) return nullptr;
    std::unique_ptr<ShellProcess> shell = std::move(*started);
    Result<XWindowId> window = Error{"not searched"};
    poll_until(
        [&] {
          window = display_->wait_for_window(WindowQuery::with_pid(shell->pid()), 0ms);
          return window.ok() || !shell->running();
        },
        kStartTimeout);
    if (!window.ok()) {
      ADD_FAILURE() << "the shell's window did not appear: " << describe(*shell);
      return nullptr;
    }
    window_ = *window;
    if (report != nullptr && !wait_report(*shell, report)) return nullptr;
    return shell;
  }

  // Waits for the next report called `name` and parses it into last_report_.
  bool wait_report(ShellProcess& shell, const std::string& name,
                   std::chrono::milliseconds timeout = kReportTimeout) {
    Result<std::string> got = Error{"not waited for"};
    poll_until(
        [&] {
          got = server_.wait_for_report(name, 100ms);
          return got.ok() || !shell.running();
        },
        timeout);
    if (!got.ok()) {
      ADD_FAILURE() << got.error().message << "\n" << describe(shell);
      return false;
    }
    boost::system::error_code error;
    last_report_ = boost::json::parse(*got, error);
    EXPECT_FALSE(error) << "report " << name << " is not JSON: " << *got;
    return !error;
  }

  // How the shell ended, or that it still runs, with its standard error: for failure messages.
  static std::string describe(ShellProcess& shell) {
    if (shell.running())
      return "the shell is still running; its standard error:\n" + shell.stderr_text();
    const auto status = shell.wait_exit(0ms);
    if (!status.ok()) return status.error().message;
    return "the shell exited with status " + std::to_string(*status) + "; its standard error:\n" +
           shell.stderr_text();
  }

  AppAddress address_;
  std::optional<X11Display> display_;
  LoopbackServer server_;
  XWindowId window_ = 0;
  boost::json::value last_report_;
};

}  // namespace quillo::e2e
