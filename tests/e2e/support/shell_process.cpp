/*
 * Starts the program under test in a controlled environment and reports on its life, output and
 * memory. start() gathers the variables and output targets, then spawns a child that leads its own
 * process group. From then on the raw wait status marks the boundary: until it is set the process
 * id is still reserved and may be signalled, and finish() sets it after killing the group.
 * wait_exit() polls, calls finish() and turns the status into an exit code or an error. The
 * remaining functions read /proc to find web processes and memory figures, and pick lines out of
 * standard error.
 */
#include "support/shell_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/test_env.hpp"

extern char** environ;

namespace quillo::e2e {

namespace {

// Keeps the end, where the last messages are: 5000 characters become "..." and the last 2000.
std::string tail(const std::string& text, std::size_t size = 2000) {
  if (text.empty()) return "(nothing)";
  return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

// Starts from the test's own environment and overrides it in steps. The order matters: the display
// choice decides whether the runtime folder is replaced, and the caller's entries come last so
// that they win over both.
std::map<std::string, std::string> environment_for(const ShellOptions& options,
                                                   const UserHome& home) {
  std::map<std::string, std::string> variables;
  for (char** each = environ; *each != nullptr; ++each) {
    const std::string entry = *each;
    const auto equals = entry.find('=');
    // Splits at the first "=" only, so "A=b=c" gives the name A and the value "b=c". Entries
    // without one are skipped.
    if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  variables["HOME"] = home.home().string();
  variables["XDG_DATA_HOME"] = home.data().string();
  variables["XDG_CACHE_HOME"] = home.cache().string();
  variables["XDG_CONFIG_HOME"] = home.config().string();
  if (!options.display) {
    variables.erase("DISPLAY");
    variables.erase("WAYLAND_DISPLAY");
  } else if (variables.contains("DISPLAY")) {
    variables.erase("WAYLAND_DISPLAY");  // An X11 session: GTK would prefer Wayland.
  } else if (variables.contains("WAYLAND_DISPLAY")) {
    variables["GDK_BACKEND"] = "wayland";
  }
  // The engine's sandbox finds the compositor's socket only by its name inside the session's
  // runtime folder, so a Wayland run keeps that folder.
  if (!variables.contains("WAYLAND_DISPLAY"))
    variables["XDG_RUNTIME_DIR"] = home.runtime().string();
  for (const auto& [name, value] : options.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  return variables;
}

}  // namespace

UserHome::UserHome() {
  for (const auto& folder : {home(), data(), cache(), config(), runtime()}) {
    std::filesystem::create_directory(folder);
  }
  // The runtime folder must be private to its user, or GLib and WebKit refuse to use it.
  chmod(runtime().c_str(), 0700);
}

Result<std::unique_ptr<ShellProcess>> ShellProcess::start(ShellOptions options) {
  // Plain new, because the constructor is private and std::make_unique could not call it.
  std::unique_ptr<ShellProcess> process(new ShellProcess());
  process->home_ = options.home ? options.home : std::make_shared<const UserHome>();

  std::vector<std::string> arguments{options.program.string()};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of arguments, so that vector must not change until the spawn is
  // done; the same holds for entries and envp.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> entries;
  for (const auto& [name, value] : environment_for(options, *process->home_)) {
    entries.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string out_path = (process->logs_.path() / "stdout.log").string();
  const std::string err_path = (process->logs_.path() / "stderr.log").string();

  int pipe_ends[2] = {-1, -1};
  // Close-on-exec keeps both original ends out of the child. The copy that adddup2 places on
  // standard error does not carry the flag and survives the exec.
  if (options.stderr_to_undrained_pipe && pipe2(pipe_ends, O_CLOEXEC) != 0) {
    return Error{std::string("cannot make a pipe: ") + std::strerror(errno)};
  }

  // posix_spawn rather than fork: the test process has other threads (the loopback server).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (options.stderr_to_undrained_pipe) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that helper processes it starts can be ended with it; default
  // signal handling, whatever the test runner set.
  sigset_t defaults;
  sigfillset(&defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);

  pid_t pid = -1;
  // Takes the program as a path, without searching PATH, and returns the error number instead of
  // setting errno.
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Done before the error check, so that the destructor closes the read end even when the spawn
  // failed. The parent must not keep a write end, or the pipe would not reach end of file when the
  // child's side closes.
  if (pipe_ends[1] >= 0) {
    close(pipe_ends[1]);
    process->stderr_pipe_ = pipe_ends[0];
  }
  if (error != 0) {
    return Error{"cannot start " + arguments[0] + ": " + std::strerror(error)};
  }
  process->pid_ = pid;
  return process;
}

ShellProcess::~ShellProcess() {
  // After a failed spawn pid_ is still -1, and there is no process to end.
  if (pid_ > 0) finish();
  if (stderr_pipe_ >= 0) close(stderr_pipe_);
}

bool ShellProcess::running() {
  if (wait_status_) return false;
  // WNOWAIT leaves the ended process a zombie: its id, and so its group's, stays ours until
  // finish() has ended the rest of the group.
  siginfo_t info{};
  int result = 0;
  do {
    result = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  // With WNOHANG a process that is still running leaves si_pid at 0, which is why info starts
  // zeroed. A failed waitid counts as not running.
  return result == 0 && info.si_pid == 0;
}

// Kills the group before reaping its leader: until waitpid returns, the id cannot be reused, so
// the negative pid still names this group. A process that is still running is killed too. The
// stored status makes later calls do nothing.
void ShellProcess::finish() {
  if (wait_status_) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  wait_status_ = status;
}

void ShellProcess::signal(int signal_number) {
  // Once reaped, the id may belong to an unrelated process.
  if (!wait_status_) ::kill(pid_, signal_number);
}

Result<int> ShellProcess::wait_exit(std::chrono::milliseconds timeout) {
  // The outcome is kept before finish(), after which running() is false in either case. finish()
  // also fills wait_status_, which is read below.
  const bool ended = poll_until([this] { return !running(); }, timeout);
  finish();
  if (!ended) {
    return Error{"the process did not exit within " + std::to_string(timeout.count()) +
                 " ms and was killed; its standard error:\n" + tail(stderr_text())};
  }
  const int status = *wait_status_;
  // An exit code exists only for a normal exit, so death by signal is sorted out first.
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    return Error{"the process was ended by signal " + std::to_string(number) + " (" +
                 strsignal(number) + "); its standard error:\n" + tail(stderr_text())};
  }
  return WEXITSTATUS(status);
}

std::string ShellProcess::stderr_text() const {
  if (stderr_pipe_ < 0) return read_file(logs_.path() / "stderr.log");
  // Lets the read loop stop when the pipe is empty instead of blocking while the child lives. The
  // flag affects only this read end, so the child's writes still block on a full pipe.
  fcntl(stderr_pipe_, F_SETFL, fcntl(stderr_pipe_, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(stderr_pipe_, buffer, sizeof buffer)) > 0;) {
    piped_stderr_.append(buffer, static_cast<std::size_t>(n));
  }
  return piped_stderr_;
}

std::string ShellProcess::stdout_text() const { return read_file(logs_.path() / "stdout.log"); }

// The children of process `pid`, from every one of its threads.
namespace {

// Each thread's "children" file lists the processes that thread started, so all the tasks are
// read. If the process has gone, the error code overload yields no entries instead of throwing,
// and the result is empty.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) children.push_back(child);
  }
  return children;
}

}  // namespace

// Under the engine's sandbox the web processes are grandchildren, behind bwrap, whose command line
// names the web process too, so the process name decides (the kernel cuts it to 15 characters).
std::vector<pid_t> web_processes_under(pid_t root) {
  std::vector<pid_t> found;
  // Visits all descendants, whatever their depth, starting from the children; root itself is not
  // tested. Entries are taken from the back, so the result has no meaningful order.
  std::vector<pid_t> queue = children_of(root);
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // "WebKitWebProcess" has 16 characters, so the kernel's cut drops the final "s".
    if (name.starts_with("WebKitWebProces")) found.push_back(pid);
    const auto children = children_of(pid);
    queue.insert(queue.end(), children.begin(), children.end());
  }
  return found;
}

long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The colon must follow directly, so that "VmR" does not match "VmRSS:". For "VmRSS:    5120
    // kB" strtol starts after the colon, skips the blanks and stops before the unit, giving 5120.
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

bool reports_wrong_key(std::string_view line) {
  // Matches the phrase anywhere in the line, with exact case, so it depends on the shell's
  // wording.
  return line.find("wrong invoke key") != std::string_view::npos;
}

std::vector<std::string> wrong_key_lines(std::string_view stderr_text) {
  std::vector<std::string> lines;
  std::istringstream text{std::string(stderr_text)};
  for (std::string line; std::getline(text, line);) {
    if (reports_wrong_key(line)) lines.push_back(line);
  }
  return lines;
}

}  // namespace quillo::e2e
