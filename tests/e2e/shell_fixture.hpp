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
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// Runs support/accessibility_tree.py on the process `pid` with `options`, and reads what it prints.
inline Result<boost::json::value> accessibility_script(pid_t pid,
                                                       const std::vector<std::string>& options) {
  ShellOptions script;
  script.program = "/usr/bin/python3";
  script.arguments = {QUILLO_E2E_SUPPORT_DIR "/accessibility_tree.py", std::to_string(pid)};
  script.arguments.insert(script.arguments.end(), options.begin(), options.end());
  auto started = ShellProcess::start(script);
  if (!started.ok()) return started.error();
  const auto status = (*started)->wait_exit(30s);
  if (!status.ok()) return status.error();
  if (*status != 0) return Error{"accessibility_tree.py failed: " + (*started)->stderr_text()};
  boost::system::error_code error;
  boost::json::value printed = boost::json::parse((*started)->stdout_text(), error);
  if (error) return Error{"accessibility_tree.py printed no JSON: " + (*started)->stdout_text()};
  return printed;
}

// What the accessibility bus shows of the process `pid`: the application's name and its tree of
// roles and names. `press` first presses the button of that name through the bus.
inline Result<boost::json::value> accessibility_tree(pid_t pid,
                                                     std::optional<std::string> press = {}) {
  if (press) return accessibility_script(pid, {"--press", *press});
  return accessibility_script(pid, {});
}

// The lines of a shell's standard error that tell of something wrong, without those that say
// nothing about the shell: GTK's word that the desktop has no settings portal, and GTK 3's
// complaints about a compositor without a seat (the headless test compositor has no input
// devices; every desktop has a seat), which its web processes make too.
inline std::string shell_complaints(const std::string& stderr_text) {
  std::string kept;
  std::istringstream lines(stderr_text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Failed to read portal settings") != std::string::npos) continue;
    if (line.find("gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)'") != std::string::npos) {
      continue;
    }
    kept += line + "\n";
  }
  return kept;
}

// The nodes of an accessibility tree with role `role` (and name `name` when given), depth first.
inline std::vector<const boost::json::object*> find_nodes(
    const boost::json::value& node, std::string_view role,
    std::optional<std::string_view> name = {}) {
  std::vector<const boost::json::object*> found;
  const auto* object = node.if_object();
  if (object == nullptr) return found;
  const auto* node_role = object->if_contains("role");
  const auto* node_name = object->if_contains("name");
  if (node_role != nullptr && node_role->is_string() && node_role->get_string() == role &&
      (!name ||
       (node_name != nullptr && node_name->is_string() && node_name->get_string() == *name))) {
    found.push_back(object);
  }
  if (const auto* children = object->if_contains("children"); children && children->is_array()) {
    for (const auto& child : children->get_array()) {
      auto more = find_nodes(child, role, name);
      found.insert(found.end(), more.begin(), more.end());
    }
  }
  return found;
}

// Whether the menu called `name` is open in the process `pid`, as the accessibility bus shows it.
inline bool menu_open(pid_t pid, std::string_view name) {
  const auto tree = accessibility_tree(pid);
  return tree.ok() && !find_nodes(tree->at("tree"), "menu", name).empty();
}

class ShellFixture : public ::testing::Test {
 protected:
  // Serves `pages` (path, body) besides the built-in report routes; `second_port` adds a second
  // origin.
  void start_server(const std::vector<std::pair<std::string, std::string>>& pages,
                    std::uint16_t second_port = 0) {
    if (!open_display()) return;
    auto address = compiled_app_address();
    if (!address.ok()) GTEST_SKIP() << address.error().message;
    address_ = *address;
    for (const auto& [path, body] : pages) server_.add_page(path, {body});
    const auto started = server_.start(address_.port, second_port);
    ASSERT_TRUE(started.ok()) << started.error().message;
  }

  // Connects to the test's X server, or, under a Wayland compositor (no DISPLAY, a
  // WAYLAND_DISPLAY), leaves display_ empty: the shell's window cannot be seen or driven from
  // outside there. Skips the test when there is neither; false when the test is to stop.
  bool open_display() {
    if (std::getenv("DISPLAY") == nullptr) {
      if (std::getenv("WAYLAND_DISPLAY") != nullptr) return true;
      [] {
        GTEST_SKIP() << "neither DISPLAY nor WAYLAND_DISPLAY is set: the end-to-end tests need an "
                        "X server or a Wayland compositor; scripts/test.sh starts both in turn";
      }();
      return false;
    }
    auto display = X11Display::open();
    EXPECT_TRUE(display.ok()) << display.error().message;
    if (!display.ok()) return false;
    display_.emplace(std::move(*display));
    return true;
  }

  // Skips the rest of a test that drives the window from outside (keys, clicks, the close button,
  // its geometry), which only X11 allows; `what` says what it needed.
  bool skip_without_x11(const char* what) {
    if (display_) return false;
    [what] {
      GTEST_SKIP() << what
                   << " needs X11: a Wayland compositor lets no other client see or "
                      "drive the window";
    }();
    return true;
  }

  // Starts the shell and waits for its window and for the report `report` (none when null). Under
  // Wayland, where the window cannot be seen from outside, only the report is waited for.
  std::unique_ptr<ShellProcess> start_shell(ShellOptions options = {},
                                            const char* report = nullptr) {
    auto started = ShellProcess::start(std::move(options));
    EXPECT_TRUE(started.ok()) << started.error().message;
    if (!started.ok()) return nullptr;
    std::unique_ptr<ShellProcess> shell = std::move(*started);
    if (!display_) {
      if (report != nullptr && !wait_report(*shell, report)) return nullptr;
      return shell;
    }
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
