#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "support/test_env.hpp"

namespace quillo::e2e {

// The per-user folders a shell run sees: HOME and the XDG data, cache, config and runtime homes,
// all inside one temporary folder. Share one between two runs to test what persists.
class UserHome {
 public:
  UserHome();

  std::filesystem::path home() const { return root_.path() / "home"; }
  std::filesystem::path data() const { return root_.path() / "data"; }
  std::filesystem::path cache() const { return root_.path() / "cache"; }
  std::filesystem::path config() const { return root_.path() / "config"; }
  std::filesystem::path runtime() const { return root_.path() / "runtime"; }

 private:
  TempDir root_;
};

// How to start the process under test.
struct ShellOptions {
  std::filesystem::path program = shell_path();
  std::vector<std::string> arguments;
  // The user folders to use; a fresh UserHome for this run alone when null.
  std::shared_ptr<const UserHome> home;
  // False removes DISPLAY and WAYLAND_DISPLAY. Otherwise the process gets the test's X server when
  // DISPLAY is set (WAYLAND_DISPLAY is then removed so that GTK uses X11), or else the test's
  // Wayland compositor, with GDK_BACKEND=wayland and the test's own XDG_RUNTIME_DIR.
  bool display = true;
  // Applied last: a value sets the variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // Standard error goes to a pipe that nobody reads while the process runs (as under a stalled
  // log collector), instead of a file; stderr_text() reads what the pipe holds.
  bool stderr_to_undrained_pipe = false;
};

// A child process with a hermetic environment and its standard output and error captured to
// files. The child leads its own process group; the destructor kills whatever is left of it.
class ShellProcess {
 public:
  // Spawns the process; fails with the reason when it cannot be started.
  static Result<std::unique_ptr<ShellProcess>> start(ShellOptions options = {});

  ~ShellProcess();
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  pid_t pid() const { return pid_; }
  const UserHome& home() const { return *home_; }

  // Sends `signal_number` to the process itself (not its group). No effect once it has been
  // waited for.
  void signal(int signal_number);

  // True while the process has not ended.
  bool running();

  // Waits up to `timeout` for the process to end and returns its exit status; what is left of its
  // process group is then killed. Fails when it was ended by a signal, or when it is still running
  // at the deadline (it is then killed); the message quotes the end of its standard error.
  Result<int> wait_exit(std::chrono::milliseconds timeout);

  // Everything the process has written so far to standard error, and to standard output. With
  // stderr_to_undrained_pipe, the first call empties the pipe, and that text is kept.
  std::string stderr_text() const;
  std::string stdout_text() const;

 private:
  ShellProcess() = default;
  // Kills the process group and reaps the process, once.
  void finish();

  pid_t pid_ = -1;
  std::optional<int> wait_status_;  // the raw waitpid status, once reaped
  std::shared_ptr<const UserHome> home_;
  TempDir logs_;
  int stderr_pipe_ = -1;  // Owned: the read end of the undrained pipe, closed by the destructor.
  mutable std::string piped_stderr_;
};

// The engine's web processes among the descendants of process `root`.
std::vector<pid_t> web_processes_under(pid_t root);

// A figure of /proc/<pid>/status in KiB, such as "VmRSS" or "VmHWM"; -1 when it cannot be read.
long status_kib(pid_t pid, std::string_view field);

// Whether a line of the shell's standard error reports a call with a wrong invoke key.
bool reports_wrong_key(std::string_view line);

// The lines of `stderr_text` that report a call with a wrong invoke key.
std::vector<std::string> wrong_key_lines(std::string_view stderr_text);

}  // namespace quillo::e2e
