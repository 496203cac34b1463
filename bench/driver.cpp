// Runs the bare-engine baseline and the shell (on one or more rendering paths) side by side,
// interleaved, and prints one table: start-up (window mapped, first painted frame), memory of the
// whole process tree once the page has painted, the round trip of calls the host answers at once,
// and what the user sees: frame rates of an animation and of a scroll, the time from a key press
// to the screen showing it, WebGL and video.
//
// Usage: quillo-bench-driver [--pairs N] [--settle-ms MS] [--raw FILE] [--calls-only] [--typing]
//                            [--anchor NAME] [--env NAME VAR=VALUE]... NAME=PROGRAM...
// The first program is the reference the others are compared with; the second is the one the
// goals are for, and the frame figures' goals compare it with the third (the default path). All
// must load the compiled-in address. --env sets a variable for the program called NAME;
// --calls-only stops each run after the calls. --typing measures typing in editors instead
// (page/editor.html): key press to screen and a burst of keys at machine speed in each, also
// given as ratios to the program called NAME with --anchor.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include <tuple>
#include <utility>
#include <vector>

#include "support/loopback_server.hpp"
#include "support/shell_process.hpp"

// Last: Xlib defines macros (Bool, Status, None) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillo::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the page runs once told to go: warm-up calls, then the timed ones; then bodies without a
// key sent at once from a frame of another origin, which the host must refuse unread; then (in
// kPlan) the frame figures.
constexpr int kKeys = 15;
constexpr const char* kCallsPlan = R"({"warmup": 100, "calls": 2000, "payloads": [
  {"bytes": 1048576, "calls": 50, "warmup": 3},
  {"bytes": 10485760, "calls": 10, "warmup": 1}],
  "keyless": {"bytes": 104857600, "calls": 4}})";
constexpr const char* kPlan = R"({"warmup": 100, "calls": 2000, "payloads": [
  {"bytes": 1048576, "calls": 50, "warmup": 3},
  {"bytes": 10485760, "calls": 10, "warmup": 1}],
  "keyless": {"bytes": 104857600, "calls": 4},
  "frames": {"animation_ms": 3000, "scroll_ms": 4000, "keys": 15, "webgl_ms": 2000,
             "video_ms": 3000}})";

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
  // being mapped, and remembers that window. The display is private to the bench, so a
  // top-level without a process id is taken to be the program's as well.
  bool drain(pid_t pid) {
    bool mapped = false;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != MapNotify || event.xmap.event != root_ || event.xmap.override_redirect) {
        continue;
      }
      std::optional<long> owner = window_pid(event.xmap.window);
      if (!owner || *owner == pid) {
        mapped = true;
        window_ = event.xmap.window;
      }
    }
    return mapped;
  }

  // How many times a second the row `y` of the window changed on the screen during `duration`,
  // and the 95th percentile of the intervals between changes (ms): the frames the user was
  // shown, whatever the page's own timers say.
  std::pair<double, double> screen_frames(int y, int width, std::chrono::milliseconds duration) {
    XImage* previous = nullptr;
    std::vector<Clock::time_point> changes;
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < duration) {
      XImage* image = XGetImage(display_, window_, 0, y, width, 1, AllPlanes, ZPixmap);
      if (image != nullptr && previous != nullptr &&
          std::memcmp(image->data, previous->data, image->bytes_per_line) != 0) {
        changes.push_back(Clock::now());
      }
      if (previous != nullptr) XDestroyImage(previous);
      previous = image;
      std::this_thread::sleep_for(2ms);
    }
    if (previous != nullptr) XDestroyImage(previous);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Without two changes the whole watch is one interval.
    std::vector<double> intervals;
    for (std::size_t i = 1; i < changes.size(); ++i) {
      intervals.push_back(ms_between(changes[i - 1], changes[i]));
    }
    if (intervals.empty()) intervals.push_back(seconds * 1000);
    std::ranges::sort(intervals);
    return {static_cast<double>(changes.size()) / seconds,
            intervals[(intervals.size() * 95 + 99) / 100 - 1]};
  }

  // Presses and releases a key on the mapped window and returns the milliseconds until the
  // pixel at (x, y) of the window shows `rgb`; nullopt after two seconds.
  std::optional<double> key_to_pixel(int x, int y, unsigned long rgb) {
    const KeyCode key = XKeysymToKeycode(display_, XK_a);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    const Clock::time_point pressed = Clock::now();
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XFlush(display_);
    std::optional<double> seen;
    while (Clock::now() - pressed < 2s) {
      XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
      const bool shown = image != nullptr && (XGetPixel(image, 0, 0) & 0xffffff) == rgb;
      if (image != nullptr) XDestroyImage(image);
      if (shown) {
        seen = ms_between(pressed, Clock::now());
        break;
      }
      std::this_thread::sleep_for(500us);
    }
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XFlush(display_);
    return seen;
  }

  // Clicks the first button at (x, y) of the mapped window.
  void click(int x, int y) {
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, root_, x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  // Clicks the first button at (x, y) of the mapped window and moves the pointer on from there,
  // a pixel every millisecond for `steps` steps, as a hand leaving a field it clicked does: the
  // toolkit merges such motions.
  void click_and_move(int x, int y, int steps) {
    click(x, y);
    for (int i = 1; i <= steps; ++i) {
      int root_x = 0, root_y = 0;
      Window child = 0;
      XTranslateCoordinates(display_, window_, root_, x + i, y + i / 2, &root_x, &root_y, &child);
      XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
      XFlush(display_);
      std::this_thread::sleep_for(1ms);
    }
    XSync(display_, False);
  }

  // Presses the key `symbol` on the mapped window and returns the milliseconds until anything in
  // the rectangle (x, y, width, height) of the window changes; nullopt after two seconds. The
  // key is released once the change shows (or the wait ends).
  // `pressed_at` gets the moment of the press on the system clock, which the page reads too.
  std::optional<double> key_to_change(int x, int y, int width, int height, KeySym symbol,
                                      std::chrono::system_clock::time_point& pressed_at) {
    const KeyCode key = XKeysymToKeycode(display_, symbol);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XImage* before = XGetImage(display_, window_, x, y, width, height, AllPlanes, ZPixmap);
    if (before == nullptr) return std::nullopt;
    const std::size_t bytes = static_cast<std::size_t>(before->bytes_per_line) * height;
    pressed_at = std::chrono::system_clock::now();
    const Clock::time_point pressed = Clock::now();
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XFlush(display_);
    std::optional<double> seen;
    while (Clock::now() - pressed < 2s) {
      XImage* now = XGetImage(display_, window_, x, y, width, height, AllPlanes, ZPixmap);
      const bool changed = now != nullptr && std::memcmp(now->data, before->data, bytes) != 0;
      if (now != nullptr) XDestroyImage(now);
      if (changed) {
        seen = ms_between(pressed, Clock::now());
        break;
      }
      std::this_thread::sleep_for(500us);
    }
    XDestroyImage(before);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XFlush(display_);
    return seen;
  }

  // Types `count` letters at machine speed, as a barcode scanner or a password manager does;
  // returns when the last has been sent.
  void burst(int count) {
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    for (int i = 0; i < count; ++i) {
      const KeyCode key = XKeysymToKeycode(display_, XK_a + i % 26);
      XTestFakeKeyEvent(display_, key, True, CurrentTime);
      XTestFakeKeyEvent(display_, key, False, CurrentTime);
    }
    XSync(display_, False);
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
  Window window_ = 0;  // The program's window, once mapped.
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

// On-CPU time (ms) of each thread of a process, from schedstat (nanoseconds), by thread id.
std::map<pid_t, double> thread_cpu_ms(pid_t pid) {
  std::map<pid_t, double> threads;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    pid_t tid = 0;
    const std::string name = entry.path().filename();
    if (std::from_chars(name.data(), name.data() + name.size(), tid).ec != std::errc()) continue;
    std::istringstream in(read_file(entry.path() / "schedstat"));
    double ns = 0;
    if (in >> ns) threads[tid] = ns / 1e6;
  }
  return threads;
}

// Where the CPU goes while keys are typed: the program's main thread and its other threads, the
// engine's web processes' main threads and their other threads, and the X server.
constexpr int kCpuParts = 5;
constexpr const char* kCpuPartNames[kCpuParts] = {
    "UI main thread", "UI other threads", "web main thread", "web other threads", "X server"};
using CpuParts = std::array<double, kCpuParts>;

CpuParts cpu_parts(pid_t root) {
  CpuParts parts{};
  auto add = [&](pid_t pid, int main_part) {
    for (const auto& [tid, ms] : thread_cpu_ms(pid))
      parts[tid == pid ? main_part : main_part + 1] += ms;
  };
  add(root, 0);
  for (pid_t web : e2e::web_processes_under(root)) add(web, 2);
  if (const char* x = std::getenv("QUILLO_BENCH_XSERVER_PID"); x != nullptr) {
    pid_t xpid = 0;
    if (std::from_chars(x, x + std::strlen(x), xpid).ec == std::errc()) {
      for (const auto& [tid, ms] : thread_cpu_ms(xpid)) parts[4] += ms;
    }
  }
  return parts;
}

// ---- One run of one program ----------------------------------------------------------------

struct Program {
  std::string name;
  fs::path path;
  std::vector<std::pair<std::string, std::string>> environment;  // set for this program only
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
  double mib1_clone_ms = 0;     // one structured copy of the 1 MiB body, in the page
  double mib10_clone_ms = 0;    // and of the 10 MiB body
  double keyless_peak_mib = 0;  // Peak PSS of the tree while the keyless bodies are sent.
  double animation_fps = 0;
  double animation_screen_fps = 0;
  double animation_screen_p95_ms = 0;
  double animation_p95_ms = 0;
  double scroll_fps = 0;
  double scroll_screen_fps = 0;
  double scroll_screen_p95_ms = 0;
  double scroll_p95_ms = 0;
  double key_ms = 0;  // median of the key presses
  double key_p95_ms = 0;
  double webgl_fps = 0;
  double webgl_screen_fps = 0;
  double video_fps = 0;
  double video_screen_fps = 0;
  double video_dropped = 0;
  int processes = 0;
  std::string webgl;  // what the page got: "none", or the version and renderer
  std::string video;  // "played", or why not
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
  for (const auto& [name, value] : program.environment)
    options.environment.emplace_back(name, value);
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
                 std::chrono::milliseconds settle, bool frames_too) {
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
    const double calls = number(entry.at("calls"));
    const bool large = number(entry.at("bytes")) > 2 * 1048576;
    (large ? figures.mib10_ms : figures.mib1_ms) = number(entry.at("ms")) / calls;
    (large ? figures.mib10_clone_ms : figures.mib1_clone_ms) = number(entry.at("clone_ms")) / calls;
  }

  // The keyless bodies: the tree's memory, read every few milliseconds until the page reports.
  const auto keyless_deadline = Clock::now() + kInvokeTimeout;
  std::optional<e2e::Report> keyless;
  while (!keyless) {
    figures.keyless_peak_mib = std::max(figures.keyless_peak_mib, tree_memory(pid).pss_kib / 1024);
    if (Clock::now() > keyless_deadline) {
      run_failed(program, *process, "the keyless bodies did not finish");
    }
    keyless = report(server, "keyless", 20ms);
  }
  result = boost::json::parse(keyless->body, error);
  if (error || !result.is_object() || result.as_object().contains("error")) {
    run_failed(program, *process, "the keyless bodies failed: " + keyless->body);
  }
  if (!frames_too) {
    end_tree(pid);
    return figures;
  }

  // During each phase the driver watches a row of the window that the moving content crosses.
  auto watch_phase = [&](const char* name) {
    std::optional<e2e::Report> phase = report(server, "phase", kStartTimeout);
    if (!phase) run_failed(program, *process, std::string("no ") + name + " phase");
    boost::json::value at = boost::json::parse(phase->body);
    if (at.at("name").as_string() != name) run_failed(program, *process, "phases out of order");
    const auto ms = static_cast<long>(number(at.at("ms")));
    return watch.screen_frames(400, 1200, std::chrono::milliseconds(ms - 300));
  };
  std::tie(figures.animation_screen_fps, figures.animation_screen_p95_ms) =
      watch_phase("animation");
  std::tie(figures.scroll_screen_fps, figures.scroll_screen_p95_ms) = watch_phase("scroll");

  if (!report(server, "keys-ready", kStartTimeout)) {
    run_failed(program, *process, "the key test did not start");
  }
  // The page's box sits at the top left of its view, under the shell's menu bar.
  std::vector<double> latencies;
  for (int i = 1; i <= kKeys; ++i) {
    std::optional<double> ms = watch.key_to_pixel(200, 200, i % 2 ? 0xffffff : 0x000000);
    if (!ms) run_failed(program, *process, "key press " + std::to_string(i) + " never showed");
    latencies.push_back(*ms);
    // Spread the presses over the frame interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 37) % 50));
  }
  std::ranges::sort(latencies);
  figures.key_ms = latencies[latencies.size() / 2];
  figures.key_p95_ms = latencies[(latencies.size() * 95 + 99) / 100 - 1];

  figures.webgl_screen_fps = watch_phase("webgl").first;
  figures.video_screen_fps = watch_phase("video").first;

  std::optional<e2e::Report> seen = report(server, "frames", kInvokeTimeout);
  if (!seen) run_failed(program, *process, "the frame tests did not finish");
  result = boost::json::parse(seen->body, error);
  if (error || !result.is_object()) run_failed(program, *process, "unreadable frame report");
  const boost::json::object& frames = result.as_object();
  if (const auto* message = frames.if_contains("error")) {
    run_failed(program, *process, "a frame test failed: " + std::string(message->as_string()));
  }
  auto field = [&](const char* name) {
    const auto* value = frames.if_contains(name);
    return value != nullptr && value->is_number() ? number(*value) : 0.0;
  };
  figures.animation_fps = number(frames.at("animation").at("fps"));
  figures.animation_p95_ms = number(frames.at("animation").at("p95_ms"));
  figures.scroll_fps = number(frames.at("scroll").at("fps"));
  figures.scroll_p95_ms = number(frames.at("scroll").at("p95_ms"));
  figures.webgl = std::string(frames.at("webgl").as_string());
  figures.webgl_fps = field("webgl_fps");
  figures.video = std::string(frames.at("video").as_string());
  figures.video_fps = field("video_fps");
  figures.video_dropped = field("video_dropped");
  end_tree(pid);
  return figures;
}

// ---- Statistics and the table --------------------------------------------------------------

// Whom a figure's goal compares the second program with.
enum class Against { Reference, DefaultPath };

struct Figure {
  const char* label;
  double Figures::*field;
  double goal;  // Largest acceptable ratio, or smallest when `higher_is_better`; 0: no goal.
  Against against = Against::Reference;
  bool higher_is_better = false;
};

constexpr Figure kFigures[] = {
    {"window mapped (ms)", &Figures::mapped_ms, 0.55},
    {"first paint (ms)", &Figures::painted_ms, 0.85},
    {"PSS, process tree (MiB)", &Figures::pss_mib, 0.65},
    {"USS, process tree (MiB)", &Figures::uss_mib, 0.55},
    {"private dirty (MiB)", &Figures::dirty_mib, 0},
    {"small call (us/call, 2000)", &Figures::call_us, 1.10},
    {"1 MiB call (ms/call)", &Figures::mib1_ms, 1.05},
    {"10 MiB call (ms/call)", &Figures::mib10_ms, 1.05},
    {"1 MiB structured copy (ms)", &Figures::mib1_clone_ms, 0},
    {"10 MiB structured copy (ms)", &Figures::mib10_clone_ms, 0},
    {"keyless 4x100 MiB peak PSS", &Figures::keyless_peak_mib, 1.10},
    {"animation, page (fps)", &Figures::animation_fps, 1.0, Against::DefaultPath, true},
    {"animation, screen (fps)", &Figures::animation_screen_fps, 1.0, Against::DefaultPath, true},
    {"animation, page p95 (ms)", &Figures::animation_p95_ms, 1.0, Against::DefaultPath},
    {"animation, screen p95 (ms)", &Figures::animation_screen_p95_ms, 1.0, Against::DefaultPath},
    {"scroll, page (fps)", &Figures::scroll_fps, 1.0, Against::DefaultPath, true},
    {"scroll, screen (fps)", &Figures::scroll_screen_fps, 1.0, Against::DefaultPath, true},
    {"scroll, page p95 (ms)", &Figures::scroll_p95_ms, 1.0, Against::DefaultPath},
    {"scroll, screen p95 (ms)", &Figures::scroll_screen_p95_ms, 1.0, Against::DefaultPath},
    {"key to screen (ms, median)", &Figures::key_ms, 1.0, Against::DefaultPath},
    {"key to screen (ms, p95)", &Figures::key_p95_ms, 0, Against::DefaultPath},
    {"WebGL canvas, page (fps)", &Figures::webgl_fps, 0, Against::DefaultPath, true},
    {"WebGL canvas, screen (fps)", &Figures::webgl_screen_fps, 0, Against::DefaultPath, true},
    {"video, page (fps)", &Figures::video_fps, 0, Against::DefaultPath, true},
    {"video, screen (fps)", &Figures::video_screen_fps, 0, Against::DefaultPath, true},
    {"video frames dropped", &Figures::video_dropped, 0, Against::DefaultPath},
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

// The ratio a / b round by round; 1 where both are 0 (no dropped frames on either side).
std::vector<double> ratios(const std::vector<Figures>& a, const std::vector<Figures>& b,
                           double Figures::*field) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double x = a[i].*field, y = b[i].*field;
    out.push_back(y == 0 ? (x == 0 ? 1.0 : std::numeric_limits<double>::infinity()) : x / y);
  }
  return out;
}

void print_table(const std::vector<Program>& programs,
                 const std::vector<std::vector<Figures>>& runs, const std::string& load_before) {
  const std::size_t rounds = runs.front().size();
  std::printf("\n%zu programs, %zu interleaved rounds, load average %s at start, %s at end\n",
              programs.size(), rounds, load_before.c_str(), load_average().c_str());
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::printf("  %-10s %zu processes", programs[p].name.c_str(),
                static_cast<std::size_t>(runs[p].front().processes));
    for (const auto& [name, value] : programs[p].environment) {
      std::printf(" %s=%s", name.c_str(), value.c_str());
    }
    std::printf("\n");
  }
  const bool has_default = programs.size() >= 3;
  std::printf(
      "\nMedian [min-max] of each program; ratios round by round: median [min-max]. "
      "The goal is for %s, against %s%s.\n\n",
      programs.size() > 1 ? programs[1].name.c_str() : "-", programs[0].name.c_str(),
      has_default ? (" (frame figures: against " + programs[2].name + ")").c_str() : "");
  std::printf("%-28s", "figure");
  for (const Program& program : programs) std::printf(" %-22s", program.name.c_str());
  // The second program against each of the others.
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (p != 1) std::printf(" %-24s", (programs[1].name + "/" + programs[p].name).c_str());
  }
  std::printf(" goal\n");
  for (const Figure& figure : kFigures) {
    std::printf("%-28s", figure.label);
    for (const auto& each : runs) {
      std::vector<double> values;
      for (const Figures& f : each) values.push_back(f.*figure.field);
      std::printf(" %-22s", cell(summarise(values)).c_str());
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
      if (p == 1) continue;
      std::printf(" %-24s", ratio_cell(summarise(ratios(runs[1], runs[p], figure.field))).c_str());
    }
    const bool judged = figure.goal > 0 && programs.size() > 1 &&
                        (figure.against == Against::Reference || has_default);
    if (judged) {
      const auto& other = figure.against == Against::Reference ? runs[0] : runs[2];
      const double median = summarise(ratios(runs[1], other, figure.field)).median;
      const bool met = figure.higher_is_better ? median >= figure.goal : median <= figure.goal;
      std::printf(" %s %s %s", figure.higher_is_better ? ">=" : "<=", format(figure.goal).c_str(),
                  met ? "met" : "MISSED");
    }
    std::printf("\n");
  }
  std::printf("\nWhat the page got (first round)\n");
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::printf("  %-10s WebGL: %s; video: %s\n", programs[p].name.c_str(),
                runs[p].front().webgl.c_str(), runs[p].front().video.c_str());
  }
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (p == 1) continue;
    std::printf("\n%s/%s round by round\n%-28s", programs[1].name.c_str(), programs[p].name.c_str(),
                "figure");
    for (std::size_t i = 0; i < rounds; ++i) std::printf(" %6zu", i + 1);
    std::printf("\n");
    for (const Figure& figure : kFigures) {
      std::printf("%-28s", figure.label);
      for (double ratio : ratios(runs[1], runs[p], figure.field)) std::printf(" %6.3f", ratio);
      std::printf("\n");
    }
  }
  std::fflush(stdout);
}

// ---- Typing in editors ----------------------------------------------------------------------

// What one run measured in each editor of page/editor.html (code, rich text, plain text).
constexpr int kEditors = 4;
constexpr const char* kEditorNames[kEditors] = {"code editor", "rich text", "textarea",
                                                "field over SVG"};
// Where each editor's box is on the page; the page reports how far below the window's top it
// starts (under a menu bar or a browser's header bar).
constexpr int kEditorTop[kEditors] = {20, 180, 340, 500};
constexpr int kTypedOneByOne = 20;  // Also in page/editor.html.
constexpr int kBurst = 60;          // Also in page/editor.html.
// Keys pressed one by one, each right after a click and pointer motion in the editor: what holding
// input back behind a click costs when nothing is left to wait for.
constexpr int kAfterClick = 8;  // Also in page/editor.html.

struct TypingFigures {
  double key_ms[kEditors] = {};                  // key press to screen, median
  double key_p90_ms[kEditors] = {};              // and 90th percentile
  double after_click_ms[kEditors] = {};          // key press to screen right after a click, median
  double after_click_to_page_ms[kEditors] = {};  // and press to the page's input event
  // The key's time split, medians: press to the page's input event, input event to the start of
  // the next frame's rendering update, and from there to the screen.
  double to_page_ms[kEditors] = {};
  double to_frame_ms[kEditors] = {};
  double to_screen_ms[kEditors] = {};
  // CPU time a key costs in each part (ms), over the keys pressed one by one.
  CpuParts cpu_ms[kEditors] = {};
  double burst_rate[kEditors] = {};  // keys a second the page took during the burst
  double backlog_ms[kEditors] = {};  // from the burst's last key sent to the page's last input
  bool code_editor = false;          // whether the page had CodeMirror
  double mapped_ms = 0;              // from the start to the window mapped
  double pss_mib = 0;                // PSS of the process tree, the editors shown
};

double median_of(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

TypingFigures run_typing(const Program& program, e2e::LoopbackServer& server, MapWatch& watch) {
  server.forget_reports();
  watch.drain(0);
  TypingFigures figures;
  const Clock::time_point spawned = Clock::now();
  std::unique_ptr<e2e::ShellProcess> process = spawn(program);
  const pid_t pid = process->pid();
  const auto deadline = Clock::now() + kStartTimeout;
  bool mapped = false;
  std::optional<e2e::Report> ready;
  while (!mapped || !ready) {
    if (Clock::now() > deadline) run_failed(program, *process, "the editors did not show");
    pollfd x{watch.fd(), POLLIN, 0};
    poll(&x, 1, 10);
    if (!mapped && watch.drain(pid)) {
      mapped = true;
      figures.mapped_ms = ms_between(spawned, Clock::now());
    }
    if (!ready) ready = report(server, "editor-ready", 0ms);
    if (!process->running()) run_failed(program, *process, "ended early");
  }
  const boost::json::value page = boost::json::parse(ready->body);
  figures.code_editor = page.at("code").as_bool();
  const int chrome = std::clamp(static_cast<int>(number(page.at("chrome"))), 0, 200);
  std::this_thread::sleep_for(1s);
  figures.pss_mib = tree_memory(pid).pss_kib / 1024;
  for (int e = 0; e < kEditors; ++e) {
    if (e == 0 && !figures.code_editor) continue;
    const int top = chrome + kEditorTop[e];
    // The last field shows, over its drawing, once the one before it has had its keys.
    if (e == kEditors - 1 && !report(server, "dialog-ready", 30s)) {
      run_failed(program, *process, "the dialog over the drawing did not show");
    }
    watch.click(360, top + 60);
    std::this_thread::sleep_for(500ms);
    std::vector<double> after_click;
    std::vector<double> after_click_pressed;  // ms since the epoch
    for (int i = 0; i < kAfterClick; ++i) {
      watch.click_and_move(300 + 20 * i, top + 40, 20);
      std::chrono::system_clock::time_point at;
      const KeySym key = XK_a + (i % 26);
      std::optional<double> ms = watch.key_to_change(21, top + 1, 698, 80, key, at);
      after_click_pressed.push_back(
          std::chrono::duration<double, std::milli>(at.time_since_epoch()).count());
      if (!ms) {
        run_failed(program, *process,
                   std::string("a key after a click in the ") + kEditorNames[e] + " never showed");
      }
      after_click.push_back(*ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 37) % 50));
    }
    figures.after_click_ms[e] = median_of(after_click);
    std::vector<double> latencies;
    std::vector<double> pressed;  // ms since the epoch
    const CpuParts cpu_before = cpu_parts(pid);
    for (int i = 0; i < kTypedOneByOne; ++i) {
      std::chrono::system_clock::time_point at;
      std::optional<double> ms = watch.key_to_change(21, top + 1, 698, 80, XK_a + (i % 26), at);
      pressed.push_back(std::chrono::duration<double, std::milli>(at.time_since_epoch()).count());
      if (!ms) {
        run_failed(program, *process,
                   std::string("a key in the ") + kEditorNames[e] + " never showed");
      }
      latencies.push_back(*ms);
      // Spread the presses over the frame interval.
      std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 37) % 50));
    }
    const CpuParts cpu_after = cpu_parts(pid);
    for (int part = 0; part < kCpuParts; ++part) {
      figures.cpu_ms[e][part] = (cpu_after[part] - cpu_before[part]) / kTypedOneByOne;
    }
    std::vector<double> shown = latencies;  // in the order pressed
    std::ranges::sort(latencies);
    figures.key_ms[e] = latencies[latencies.size() / 2];
    figures.key_p90_ms[e] = latencies[(latencies.size() * 90 + 99) / 100 - 1];

    std::this_thread::sleep_for(300ms);
    watch.burst(kBurst);
    const Clock::time_point sent = Clock::now();
    std::optional<e2e::Report> typed = report(server, "typed", 30s);
    if (!typed)
      run_failed(program, *process,
                 std::string("the burst into the ") + kEditorNames[e] + " did not all arrive");
    const boost::json::value inputs = boost::json::parse(typed->body);
    const auto& times = inputs.at("times").as_array();
    const auto& frames = inputs.at("frames").as_array();
    std::vector<double> after_click_to_page;
    for (int i = 0; i < kAfterClick; ++i) {
      after_click_to_page.push_back(number(times[i]) - after_click_pressed[i]);
    }
    figures.after_click_to_page_ms[e] = median_of(after_click_to_page);
    std::vector<double> to_page, to_frame, to_screen;
    for (int i = 0; i < kTypedOneByOne; ++i) {
      const int input = kAfterClick + i;
      to_page.push_back(number(times[input]) - pressed[i]);
      to_frame.push_back(number(frames[input]) - number(times[input]));
      to_screen.push_back(pressed[i] + shown[i] - number(frames[input]));
    }
    figures.to_page_ms[e] = median_of(to_page);
    figures.to_frame_ms[e] = median_of(to_frame);
    figures.to_screen_ms[e] = median_of(to_screen);
    const double first = number(times[kAfterClick + kTypedOneByOne]);
    const double last = number(times[times.size() - 1]);
    // The page's own clock from the burst's first input to its last: how fast it takes keys
    // that come faster than it can.
    figures.burst_rate[e] = (kBurst - 1) / std::max(last - first, 1.0) * 1000;
    figures.backlog_ms[e] = std::max(0.0, ms_between(sent, typed->arrived));
  }
  end_tree(pid);
  return figures;
}

void print_typing(const std::vector<Program>& programs,
                  const std::vector<std::vector<TypingFigures>>& runs,
                  const std::string& load_before, const std::string& anchor) {
  std::printf("\n%zu programs, %zu interleaved rounds, load average %s at start, %s at end\n",
              programs.size(), runs.front().size(), load_before.c_str(), load_average().c_str());
  for (const Program& program : programs) {
    std::printf("  %-14s", program.name.c_str());
    for (const auto& [name, value] : program.environment) {
      std::printf(" %s=%s", name.c_str(), value.c_str());
    }
    std::printf("\n");
  }
  std::printf(
      "Median [min-max] over the rounds; key to screen: median and p90 of %d presses a "
      "round, and the median press split into its way to the page's input event, the wait for "
      "the next frame's rendering update and that frame's way to the screen; burst: %d keys at "
      "machine speed\n\n",
      kTypedOneByOne, kBurst);
  std::printf("%-38s", "figure");
  for (const Program& program : programs) std::printf(" %-20s", program.name.c_str());
  std::printf("\n");
  auto print_row = [&](const std::string& what, auto value_of) {
    std::printf("%-38s", what.c_str());
    for (const auto& each : runs) {
      std::vector<double> values;
      for (const TypingFigures& f : each) values.push_back(value_of(f));
      std::printf(" %-20s", cell(summarise(values)).c_str());
    }
    std::printf("\n");
  };
  print_row("window mapped (ms)", [](const TypingFigures& f) { return f.mapped_ms; });
  print_row("PSS, process tree (MiB)", [](const TypingFigures& f) { return f.pss_mib; });
  struct Row {
    const char* what;
    double (TypingFigures::*field)[kEditors];
  };
  constexpr Row kRows[] = {{"key to screen, median (ms)", &TypingFigures::key_ms},
                           {"key to screen, p90 (ms)", &TypingFigures::key_p90_ms},
                           {"key after click and motion (ms)", &TypingFigures::after_click_ms},
                           {"  its press to page (ms)", &TypingFigures::after_click_to_page_ms},
                           {"  press to page (ms)", &TypingFigures::to_page_ms},
                           {"  page to frame start (ms)", &TypingFigures::to_frame_ms},
                           {"  frame start to screen (ms)", &TypingFigures::to_screen_ms},
                           {"burst taken (keys/s)", &TypingFigures::burst_rate},
                           {"burst backlog (ms)", &TypingFigures::backlog_ms}};
  for (int e = 0; e < kEditors; ++e) {
    if (e == 0 && !runs.front().front().code_editor) {
      std::printf("%s: not measured (CodeMirror not found)\n", kEditorNames[e]);
      continue;
    }
    for (const Row& row : kRows) {
      print_row(std::string(kEditorNames[e]) + ": " + row.what,
                [&](const TypingFigures& f) { return (f.*row.field)[e]; });
    }
    for (int part = 0; part < kCpuParts; ++part) {
      print_row(std::string(kEditorNames[e]) + ":   CPU a key, " + kCpuPartNames[part],
                [&](const TypingFigures& f) { return f.cpu_ms[e][part]; });
    }
  }
  auto found = std::ranges::find(programs, anchor, &Program::name);
  if (found != programs.end()) {
    const auto& other = runs[static_cast<std::size_t>(found - programs.begin())];
    std::printf("\nAgainst %s: the ratio of the medians over the rounds\n", anchor.c_str());
    auto median = [](const std::vector<TypingFigures>& each, auto value_of) {
      std::vector<double> values;
      for (const TypingFigures& f : each) values.push_back(value_of(f));
      return summarise(values).median;
    };
    for (int e = 0; e < kEditors; ++e) {
      if (e == 0 && !runs.front().front().code_editor) continue;
      for (const Row& row : {kRows[0], kRows[1], kRows[2], kRows[3], kRows[7]}) {
        auto value_of = [&](const TypingFigures& f) { return (f.*row.field)[e]; };
        const double against = median(other, value_of);
        std::printf("%-38s", (std::string(kEditorNames[e]) + ": " + row.what).c_str());
        for (const auto& each : runs) {
          std::printf(" %-20s",
                      against > 0 ? format(median(each, value_of) / against).c_str() : "-");
        }
        std::printf("\n");
      }
    }
  }
  std::fflush(stdout);
}

void write_raw(const fs::path& path, const std::vector<Program>& programs,
               const std::vector<std::vector<Figures>>& runs) {
  std::ofstream out(path);
  out << "round\tprogram";
  for (const Figure& figure : kFigures) out << '\t' << figure.label;
  out << "\tprocesses\tWebGL\tvideo\n";
  for (std::size_t i = 0; i < runs.front().size(); ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const Figures& figures = runs[p][i];
      out << i + 1 << '\t' << programs[p].name;
      for (const Figure& figure : kFigures) out << '\t' << figures.*figure.field;
      out << '\t' << figures.processes << '\t' << figures.webgl << '\t' << figures.video << '\n';
    }
  }
}

std::string progress(const Figures& f) {
  std::ostringstream text;
  text << "mapped " << format(f.mapped_ms) << " ms, painted " << format(f.painted_ms) << " ms, PSS "
       << format(f.pss_mib) << " MiB, USS " << format(f.uss_mib) << " MiB, call "
       << format(f.call_us) << " us, 1 MiB " << format(f.mib1_ms) << " ms, 10 MiB "
       << format(f.mib10_ms) << " ms, keyless peak " << format(f.keyless_peak_mib)
       << " MiB; page/screen fps: animation " << format(f.animation_fps) << "/"
       << format(f.animation_screen_fps) << ", scroll " << format(f.scroll_fps) << "/"
       << format(f.scroll_screen_fps) << ", WebGL " << format(f.webgl_fps) << "/"
       << format(f.webgl_screen_fps) << ", video " << format(f.video_fps) << "/"
       << format(f.video_screen_fps) << "; key " << format(f.key_ms) << " ms";
  return text.str();
}

Program parse_program(std::string_view text) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    die("expected NAME=PROGRAM, got " + std::string(text));
  }
  fs::path path(text.substr(eq + 1));
  if (access(path.c_str(), X_OK) != 0) die("not an executable program: " + path.string());
  return {std::string(text.substr(0, eq)), fs::absolute(path), {}};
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
  bool frames = true;
  bool typing = false;
  std::string anchor;  // the program the typing figures are also given as ratios to
  std::vector<Program> programs;
  std::vector<std::pair<std::string, std::string>> environment;  // program name, VAR=VALUE
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--pairs" && has_value) {
      pairs = positive(argv[++i]);
    } else if (arg == "--settle-ms" && has_value) {
      settle = std::chrono::milliseconds(positive(argv[++i]));
    } else if (arg == "--calls-only") {
      frames = false;
    } else if (arg == "--typing") {
      typing = true;
    } else if (arg == "--anchor" && has_value) {
      anchor = argv[++i];
    } else if (arg == "--raw" && has_value) {
      raw = argv[++i];
    } else if (arg == "--env" && i + 2 < argc) {
      environment.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (!arg.starts_with("-")) {
      programs.push_back(parse_program(arg));
    } else {
      die("unknown argument " + std::string(arg));
    }
  }
  if (programs.size() < 2) {
    die("usage: quillo-bench-driver [--pairs N] [--settle-ms MS] [--raw FILE] [--calls-only] "
        "[--env NAME VAR=VALUE]... NAME=PROGRAM NAME=PROGRAM...");
  }
  for (const auto& [name, assignment] : environment) {
    auto program = std::ranges::find(programs, name, &Program::name);
    auto eq = assignment.find('=');
    if (program == programs.end() || eq == std::string::npos || eq == 0) {
      die("--env wants a program's name and VAR=VALUE, got " + name + " " + assignment);
    }
    program->environment.emplace_back(assignment.substr(0, eq), assignment.substr(eq + 1));
  }

  auto address = boost::urls::parse_absolute_uri(QUILLO_BENCH_APP_URL);
  if (!address || address->host() != "127.0.0.1" || !address->has_port()) {
    die("the compiled-in address must be http://127.0.0.1:<port>/..., got " QUILLO_BENCH_APP_URL);
  }
  std::string page = read_file(typing ? QUILLO_BENCH_EDITOR_PAGE : QUILLO_BENCH_PAGE);
  if (page.empty()) die("cannot read the bench page");
  quillo::e2e::LoopbackServer server;
  const quillo::e2e::Headers never_cached = {{"Cache-Control", "no-store"}};
  server.add_page(std::string(address->path()),
                  quillo::e2e::Page(std::move(page), "text/html; charset=utf-8", never_cached));
  server.add_page("/go",
                  quillo::e2e::Page(frames ? kPlan : kCallsPlan, "application/json", never_cached));
  const char* video = std::getenv("QUILLO_BENCH_VIDEO");
  if (video != nullptr && *video != '\0') {
    std::string clip = read_file(video);
    if (clip.empty()) die(std::string("cannot read the video ") + video);
    server.add_page("/video.webm", quillo::e2e::Page(std::move(clip), "video/webm"));
  }
  // The code editor, when scripts/bench.sh found it.
  const char* codemirror = std::getenv("QUILLO_BENCH_CODEMIRROR");
  if (codemirror != nullptr && *codemirror != '\0') {
    const fs::path folder(codemirror);
    server.add_page("/cm/codemirror.js",
                    quillo::e2e::Page(read_file(folder / "lib/codemirror.js"), "text/javascript"));
    server.add_page("/cm/codemirror.css",
                    quillo::e2e::Page(read_file(folder / "lib/codemirror.css"), "text/css"));
  }
  if (auto started = server.start(address->port_number()); !started) die(started.error().message);

  // Orphaned engine processes come back to the driver, which waits for them after each run.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  MapWatch watch;
  const std::string load_before = load_average();

  if (typing) {
    for (const Program& program : programs) run_typing(program, server, watch);  // Warm-up.
    std::vector<std::vector<TypingFigures>> typed(programs.size());
    for (int round = 0; round < pairs; ++round) {
      for (std::size_t k = 0; k < programs.size(); ++k) {
        const std::size_t which = (static_cast<std::size_t>(round) + k) % programs.size();
        TypingFigures f = run_typing(programs[which], server, watch);
        std::fprintf(stderr,
                     "round %d/%d %s: key %s/%s/%s/%s ms (to page %s, to frame %s, to screen %s), "
                     "burst %s/%s/%s keys/s, mapped %s ms, PSS %s MiB\n",
                     round + 1, pairs, programs[which].name.c_str(), format(f.key_ms[0]).c_str(),
                     format(f.key_ms[1]).c_str(), format(f.key_ms[2]).c_str(),
                     format(f.key_ms[3]).c_str(), format(f.to_page_ms[1]).c_str(),
                     format(f.to_frame_ms[1]).c_str(), format(f.to_screen_ms[1]).c_str(),
                     format(f.burst_rate[0]).c_str(), format(f.burst_rate[1]).c_str(),
                     format(f.burst_rate[2]).c_str(), format(f.mapped_ms).c_str(),
                     format(f.pss_mib).c_str());
        typed[which].push_back(f);
      }
    }
    print_typing(programs, typed, load_before, anchor);
    return 0;
  }

  // One unrecorded run of each first, so that none pays for a cold disk cache.
  for (const Program& program : programs) {
    std::fprintf(stderr, "warm-up %s: %s\n", program.name.c_str(),
                 progress(run_once(program, server, watch, settle, frames)).c_str());
  }
  const std::size_t n = programs.size();
  std::vector<std::vector<Figures>> results(n);
  for (int round = 0; round < pairs; ++round) {
    // Each round starts with the next program, so a drift in the machine favours none.
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t which = (static_cast<std::size_t>(round) + k) % n;
      Figures figures = run_once(programs[which], server, watch, settle, frames);
      std::fprintf(stderr, "round %d/%d %s: %s\n", round + 1, pairs, programs[which].name.c_str(),
                   progress(figures).c_str());
      results[which].push_back(figures);
    }
  }
  print_table(programs, results, load_before);
  if (raw) write_raw(*raw, programs, results);
  return 0;
}
