// Runs the shell and the bare-engine baseline side by side, interleaved, and prints one table:
// start-up (window mapped, first painted frame), memory of the whole process tree once the page
// has painted, and the round trip of calls the host answers at once.
//
// Usage: quillo-bench-driver [--pairs N] [--settle-ms MS] [--raw FILE] NAME=PROGRAM NAME=PROGRAM
// The first program is compared with the second; both must load the compiled-in address.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.hpp"
#include "support/shell_process.hpp"

// Last: Xlib defines macros (Bool, Status, None) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillo::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the page runs once told to go: warm-up calls, then the timed ones.
constexpr const char* kPlan = R"({"warmup": 100, "calls": 2000, "payloads": [
  {"bytes": 1048576, "calls": 50, "warmup": 3},
  {"bytes": 10485760, "calls": 10, "warmup": 1}]})";

constexpr auto kStartTimeout = 60s;
constexpr auto kInvokeTimeout = 300s;

[[noreturn]] void die(const std::string& message) {
  std::cerr << "quillo-bench-driver: " << message << '\n';
  std::exit(1);
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- X11: the moment a new top-level window of a process is mapped -------------------------

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // Windows may vanish mid-query.

class MapWatch {
 public:
  MapWatch() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) die("cannot open the X display (is DISPLAY set?)");
    XSetErrorHandler(ignore_x_errors);
    root_ = DefaultRootWindow(display_);
    wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~MapWatch() { XCloseDisplay(display_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  int fd() const { return ConnectionNumber(display_); }

  // Reads every queued event; returns when the first one shows a top-level window of `pid`
  // being mapped. The display is private to the bench, so a top-level without a process id
  // is taken to be the program's as well.
  bool drain(pid_t pid) {
    bool mapped = false;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != MapNotify || event.xmap.event != root_ || event.xmap.override_redirect) {
        continue;
      }
      std::optional<long> owner = window_pid(event.xmap.window);
      if (!owner || *owner == pid) mapped = true;
    }
    return mapped;
  }

 private:
  std::optional<long> window_pid(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display_, window, wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
      pid = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) XFree(data);
    return pid;
  }

  Display* display_ = nullptr;  // Owned: closed in the destructor.
  Window root_ = 0;
  Atom wm_pid_ = None;
};

// ---- The process tree and its memory -------------------------------------------------------

std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    // The parent is the second field after the command name, which may hold spaces.
    std::string stat = read_file(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) children.emplace(parent, pid);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

struct Memory {
  double pss_kib = 0;
  double uss_kib = 0;
  double dirty_kib = 0;
  int processes = 0;
  int unreadable = 0;
};

// PSS and private memory (USS) of every process in the tree, from smaps_rollup. Both shrink when
// other programs map the same library files (such as another engine running on the machine);
// private dirty memory, which no other program can share, does not.
Memory tree_memory(pid_t root) {
  Memory memory;
  for (pid_t pid : process_tree(root)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double kib = 0;
    std::string unit;
    bool seen = false;
    while (in >> key) {
      if (key == "Pss:" || key == "Private_Clean:" || key == "Private_Dirty:") {
        in >> kib >> unit;
        (key == "Pss:" ? memory.pss_kib : memory.uss_kib) += kib;
        if (key == "Private_Dirty:") memory.dirty_kib += kib;
        seen = true;
      } else {
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      }
    }
    ++memory.processes;
    if (!seen) ++memory.unreadable;
  }
  return memory;
}

// ---- One run of one program ----------------------------------------------------------------

struct Program {
  std::string name;
  fs::path path;
};

struct Figures {
  double mapped_ms = 0;
  double painted_ms = 0;
  double pss_mib = 0;
  double uss_mib = 0;
  double dirty_mib = 0;
  double call_us = 0;
  double mib1_ms = 0;
  double mib10_ms = 0;
  int processes = 0;
};

// Starts one run of `program` with a fresh home and XDG data, cache and configuration folders,
// removed with it. The runtime folder (sockets only) stays the session's, as on a desktop: the
// accessibility bus that the first run starts keeps its socket there for the runs after it.
std::unique_ptr<e2e::ShellProcess> spawn(const Program& program) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  e2e::ShellOptions options;
  options.program = program.path;
  options.environment = {
      {"GDK_BACKEND", "x11"},
      {"XDG_RUNTIME_DIR", runtime ? std::optional<std::string>(runtime) : std::nullopt}};
  auto process = e2e::ShellProcess::start(std::move(options));
  if (!process) die(process.error().message);
  return std::move(*process);
}

// Ends the program and every process it started, and waits until they are gone, so that the
// next run starts on a quiet machine. The driver is their subreaper, so orphans come back to it.
void end_tree(pid_t pid) {
  std::vector<pid_t> tree = process_tree(pid);
  ::kill(-pid, SIGKILL);
  for (pid_t each : tree) ::kill(each, SIGKILL);
  auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    pid_t ended = waitpid(-1, nullptr, WNOHANG);
    if (ended < 0 && errno == ECHILD) return;
    if (ended <= 0) std::this_thread::sleep_for(5ms);
  }
  std::cerr << "quillo-bench-driver: some processes of the run did not end within 10 s\n";
}

[[noreturn]] void run_failed(const Program& program, e2e::ShellProcess& process,
                             const std::string& what) {
  end_tree(process.pid());
  std::string log = process.stderr_text() + process.stdout_text();
  if (log.size() > 3000) log = "..." + log.substr(log.size() - 3000);
  die(program.name + ": " + what + "\nits output:\n" + (log.empty() ? "(nothing)" : log));
}

double number(const boost::json::value& value) {
  return value.is_double() ? value.as_double() : static_cast<double>(value.to_number<double>());
}

// The report called `name`, waiting up to `timeout`; empty when none came.
std::optional<e2e::Report> report(e2e::LoopbackServer& server, std::string_view name,
                                  std::chrono::milliseconds timeout) {
  auto taken = server.take_report(name, timeout);
  return taken ? std::optional<e2e::Report>(std::move(*taken)) : std::nullopt;
}

Figures run_once(const Program& program, e2e::LoopbackServer& server, MapWatch& watch,
                 std::chrono::milliseconds settle) {
  // The page waits on /go for the driver's go, given once the idle memory figures are read.
  server.forget_reports();
  server.hold("/go");
  watch.drain(0);
  Figures figures;

  const Clock::time_point spawned = Clock::now();
  std::unique_ptr<e2e::ShellProcess> process = spawn(program);
  const pid_t pid = process->pid();
  std::optional<Clock::time_point> mapped;
  std::optional<e2e::Report> painted;
  const auto deadline = spawned + kStartTimeout;
  while (!mapped || !painted) {
    if (Clock::now() > deadline) {
      run_failed(program, *process, mapped ? "no painted frame reported" : "no window mapped");
    }
    pollfd x{watch.fd(), POLLIN, 0};
    poll(&x, 1, 10);
    if (!mapped && watch.drain(pid)) mapped = Clock::now();
    if (!painted) painted = report(server, "paint", 0ms);
    if (!process->running()) run_failed(program, *process, "ended early");
  }
  figures.mapped_ms = ms_between(spawned, *mapped);
  figures.painted_ms = ms_between(spawned, painted->arrived);

  // The page sits idle, waiting for the go: let the just-painted view settle, then read.
  std::this_thread::sleep_for(settle);
  Memory memory = tree_memory(pid);
  if (memory.unreadable > 0) {
    std::cerr << "quillo-bench-driver: " << memory.unreadable << " of " << memory.processes
              << " processes of " << program.name << " could not be read\n";
  }
  figures.pss_mib = memory.pss_kib / 1024;
  figures.uss_mib = memory.uss_kib / 1024;
  figures.dirty_mib = memory.dirty_kib / 1024;
  figures.processes = memory.processes;

  server.release("/go");
  std::optional<e2e::Report> invoked = report(server, "invoke", kInvokeTimeout);
  if (!invoked) run_failed(program, *process, "the calls did not finish");
  boost::system::error_code error;
  boost::json::value result = boost::json::parse(invoked->body, error);
  if (error || !result.is_object()) run_failed(program, *process, "unreadable call report");
  if (const auto* message = result.as_object().if_contains("error")) {
    run_failed(program, *process, "a call failed: " + std::string(message->as_string()));
  }
  figures.call_us = number(result.at("calls_ms")) * 1000 / number(result.at("calls"));
  for (const auto& entry : result.at("payloads").as_array()) {
    double per_call = number(entry.at("ms")) / number(entry.at("calls"));
    (number(entry.at("bytes")) > 2 * 1048576 ? figures.mib10_ms : figures.mib1_ms) = per_call;
  }
  end_tree(pid);
  return figures;
}

// ---- Statistics and the table --------------------------------------------------------------

struct Figure {
  const char* label;
  double Figures::*field;
  double goal;  // Largest acceptable ratio first / second; 0 for a figure without a goal.
};

constexpr Figure kFigures[] = {
    {"window mapped (ms)", &Figures::mapped_ms, 0.85},
    {"first paint (ms)", &Figures::painted_ms, 1.02},
    {"PSS, process tree (MiB)", &Figures::pss_mib, 0.93},
    {"USS, process tree (MiB)", &Figures::uss_mib, 0.85},
    {"private dirty (MiB)", &Figures::dirty_mib, 0},
    {"small call (us/call, 2000)", &Figures::call_us, 1.10},
    {"1 MiB call (ms/call)", &Figures::mib1_ms, 1.10},
    {"10 MiB call (ms/call)", &Figures::mib10_ms, 1.10},
};

struct Summary {
  double median, min, max;
};

Summary summarise(std::vector<double> values) {
  std::ranges::sort(values);
  std::size_t n = values.size();
  double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

std::string format(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
  return text;
}

std::string cell(const Summary& s) {
  return format(s.median) + " [" + format(s.min) + "-" + format(s.max) + "]";
}

std::string ratio_cell(const Summary& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f [%.3f-%.3f]", s.median, s.min, s.max);
  return text;
}

std::string load_average() {
  std::string text = read_file("/proc/loadavg");
  return text.substr(0, text.find(' '));
}

void print_table(const Program& a, const Program& b, const std::vector<Figures>& first,
                 const std::vector<Figures>& second, const std::string& load_before) {
  const std::size_t pairs = first.size();
  std::printf(
      "\n%s (A) against %s (B): %zu interleaved pairs, load average %s at start, %s at "
      "end\n",
      a.name.c_str(), b.name.c_str(), pairs, load_before.c_str(), load_average().c_str());
  std::printf("processes in the tree: A %d, B %d\n\n", first.front().processes,
              second.front().processes);
  std::printf("%-27s %-24s %-24s %-30s %-7s %s\n", "figure", "A median [min-max]",
              "B median [min-max]", "A/B by pair: median [min-max]", "goal", "");
  for (const Figure& figure : kFigures) {
    std::vector<double> va, vb, ratios;
    for (std::size_t i = 0; i < pairs; ++i) {
      va.push_back(first[i].*figure.field);
      vb.push_back(second[i].*figure.field);
      ratios.push_back(first[i].*figure.field / second[i].*figure.field);
    }
    Summary ratio = summarise(ratios);
    std::string goal = figure.goal > 0 ? "<= " + format(figure.goal) : "-";
    const char* verdict = figure.goal <= 0 ? "" : ratio.median <= figure.goal ? "met" : "MISSED";
    std::printf("%-27s %-24s %-24s %-30s %-7s %s\n", figure.label, cell(summarise(va)).c_str(),
                cell(summarise(vb)).c_str(), ratio_cell(ratio).c_str(), goal.c_str(), verdict);
  }
  std::printf("\nA/B pair by pair\n%-27s", "figure");
  for (std::size_t i = 0; i < pairs; ++i) std::printf(" %6zu", i + 1);
  std::printf("\n");
  for (const Figure& figure : kFigures) {
    std::printf("%-27s", figure.label);
    for (std::size_t i = 0; i < pairs; ++i) {
      std::printf(" %6.3f", first[i].*figure.field / second[i].*figure.field);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

void write_raw(const fs::path& path, const Program& a, const Program& b,
               const std::vector<Figures>& first, const std::vector<Figures>& second) {
  std::ofstream out(path);
  out << "pair\tprogram";
  for (const Figure& figure : kFigures) out << '\t' << figure.label;
  out << "\tprocesses\n";
  for (std::size_t i = 0; i < first.size(); ++i) {
    for (const auto& [program, figures] : {std::pair{&a, &first[i]}, std::pair{&b, &second[i]}}) {
      out << i + 1 << '\t' << program->name;
      for (const Figure& figure : kFigures) out << '\t' << figures->*figure.field;
      out << '\t' << figures->processes << '\n';
    }
  }
}

std::string progress(const Figures& f) {
  std::ostringstream text;
  text << "mapped " << format(f.mapped_ms) << " ms, painted " << format(f.painted_ms) << " ms, PSS "
       << format(f.pss_mib) << " MiB, USS " << format(f.uss_mib) << " MiB, call "
       << format(f.call_us) << " us, 1 MiB " << format(f.mib1_ms) << " ms, 10 MiB "
       << format(f.mib10_ms) << " ms";
  return text.str();
}

Program parse_program(std::string_view text) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    die("expected NAME=PROGRAM, got " + std::string(text));
  }
  fs::path path(text.substr(eq + 1));
  if (access(path.c_str(), X_OK) != 0) die("not an executable program: " + path.string());
  return {std::string(text.substr(0, eq)), fs::absolute(path)};
}

int positive(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
    die("expected a positive number, got " + std::string(text));
  }
  return value;
}

}  // namespace
}  // namespace quillo::bench

int main(int argc, char** argv) {
  using namespace quillo::bench;
  int pairs = 7;
  std::chrono::milliseconds settle = 1000ms;
  std::optional<fs::path> raw;
  std::vector<Program> programs;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--pairs" && has_value) {
      pairs = positive(argv[++i]);
    } else if (arg == "--settle-ms" && has_value) {
      settle = std::chrono::milliseconds(positive(argv[++i]));
    } else if (arg == "--raw" && has_value) {
      raw = argv[++i];
    } else if (!arg.starts_with("-")) {
      programs.push_back(parse_program(arg));
    } else {
      die("unknown argument " + std::string(arg));
    }
  }
  if (programs.size() != 2) {
    die("usage: quillo-bench-driver [--pairs N] [--settle-ms MS] [--raw FILE] NAME=PROGRAM "
        "NAME=PROGRAM");
  }

  auto address = boost::urls::parse_absolute_uri(QUILLO_BENCH_APP_URL);
  if (!address || address->host() != "127.0.0.1" || !address->has_port()) {
    die("the compiled-in address must be http://127.0.0.1:<port>/..., got " QUILLO_BENCH_APP_URL);
  }
  std::string page = read_file(QUILLO_BENCH_PAGE);
  if (page.empty()) die("cannot read the bench page " QUILLO_BENCH_PAGE);
  quillo::e2e::LoopbackServer server;
  const quillo::e2e::Headers never_cached = {{"Cache-Control", "no-store"}};
  server.add_page(std::string(address->path()),
                  quillo::e2e::Page(std::move(page), "text/html; charset=utf-8", never_cached));
  server.add_page("/go", quillo::e2e::Page(kPlan, "application/json", never_cached));
  if (auto started = server.start(address->port_number()); !started) die(started.error().message);

  // Orphaned engine processes come back to the driver, which waits for them after each run.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  MapWatch watch;
  const std::string load_before = load_average();

  // One unrecorded run of each first, so that neither pays for a cold disk cache.
  for (const Program& program : programs) {
    std::fprintf(stderr, "warm-up %s: %s\n", program.name.c_str(),
                 progress(run_once(program, server, watch, settle)).c_str());
  }
  std::vector<Figures> results[2];
  for (int pair = 0; pair < pairs; ++pair) {
    // Alternate which program goes first, so a drift in the machine favours neither.
    for (int k = 0; k < 2; ++k) {
      int which = (pair % 2 == 0) ? k : 1 - k;
      Figures figures = run_once(programs[which], server, watch, settle);
      std::fprintf(stderr, "pair %d/%d %s: %s\n", pair + 1, pairs, programs[which].name.c_str(),
                   progress(figures).c_str());
      results[which].push_back(figures);
    }
  }
  print_table(programs[0], programs[1], results[0], results[1], load_before);
  if (raw) write_raw(*raw, programs[0], programs[1], results[0], results[1]);
  return 0;
}
