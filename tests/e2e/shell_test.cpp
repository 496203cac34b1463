// The shell as a user and the hosted app meet it: its window, how it ends, and what it keeps.

#include <signal.h>

#include <boost/json/serialize.hpp>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

// Reports whether the bridge is there and where the page is, as soon as it runs.
constexpr const char* kLoadPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>
  // The engine matches 3D transforms only when it composites the page.
  report('load', {isKorvo: window.isKorvo === undefined ? null : window.isKorvo,
                  href: location.href, composited: matchMedia('(-webkit-transform-3d)').matches});
</script>)";

// Reports what an earlier run left, writes a value and a persistent cookie, and reports again
// once both are written.
constexpr const char* kPersistencePage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>
  (async () => {
    await report('before', {stored: localStorage.getItem('e2e-key'), cookie: document.cookie});
    localStorage.setItem('e2e-key', 'kept');
    document.cookie = 'e2e_cookie=kept; max-age=86400; path=/';
    await report('written', {stored: localStorage.getItem('e2e-key'), cookie: document.cookie});
  })();
</script>)";

// Serves the load page at the compiled-in address; each run of the shell waits for its report.
class ShellTest : public ShellFixture {
 protected:
  void SetUp() override { start_server({{compiled_path(), kLoadPage}}); }

  std::unique_ptr<ShellProcess> start_shell(ShellOptions options, const char* report = "load") {
    return ShellFixture::start_shell(std::move(options), report);
  }

  static std::string compiled_path() {
    auto address = compiled_app_address();
    return address.ok() ? address->path : "/app/";
  }

  // A member of the last report as JSON text ("null" when missing), for compact expectations.
  std::string field(const char* name) const {
    const auto* object = last_report_.if_object();
    const auto* value = object == nullptr ? nullptr : object->if_contains(name);
    return value == nullptr ? "(missing)" : boost::json::serialize(*value);
  }
};

TEST_F(ShellTest, OpensOneCentredWindowOnTheHostedAppWithTheBridge) {
  auto shell = start_shell({});
  ASSERT_TRUE(shell);

  EXPECT_EQ(field("isKorvo"), "true") << last_report_;
  EXPECT_EQ(field("href"), '"' + address_.url + '"') << last_report_;

  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().method, "GET");
  EXPECT_EQ(requests.front().path, address_.path);

  // Only X11 shows the window to another client.
  if (display_) {
    EXPECT_EQ(*display_->title(window_), "Quillo");
    // Without a window manager the work area is the whole screen; the window is centred in it
    // with integer division, and placed after it is realised, so allow it a moment to move.
    const Rect area = display_->work_area();
    const Rect expected{area.x + (area.width - 1280) / 2, area.y + (area.height - 840) / 2, 1280,
                        840};
    Rect seen;
    poll_until(
        [&] {
          auto geometry = display_->geometry(window_);
          if (geometry.ok()) seen = *geometry;
          return seen == expected;
        },
        5s);
    EXPECT_EQ(seen, expected) << "seen " << seen.width << "x" << seen.height << "+" << seen.x << "+"
                              << seen.y;
    const auto min_size = display_->min_size(window_);
    ASSERT_TRUE(min_size.ok()) << min_size.error().message;
    EXPECT_EQ(*min_size, (Size{380, 500}));
  }

  shell->signal(SIGTERM);
  const auto status = shell->wait_exit(kExitTimeout);
  EXPECT_TRUE(status.ok()) << status.error().message;
}

// Every way of ending the shell that a user or the system has.
struct Ending {
  const char* name;
  const char* keys;   // pressed in the focused window, or
  int signal_number;  // sent to the process, or neither: the close button (WM_DELETE_WINDOW)

  friend void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }
};

class ShellEndingTest : public ShellTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(ShellEndingTest, EndsWithStatusZero) {
  const Ending& ending = GetParam();
  if (ending.signal_number == 0 && skip_without_x11("pressing keys or the close button")) return;
  auto shell = start_shell({});
  ASSERT_TRUE(shell);

  if (ending.keys != nullptr) {
    ASSERT_TRUE(display_->focus(window_).ok());
    ASSERT_TRUE(display_->press_keys(ending.keys).ok());
  } else if (ending.signal_number != 0) {
    shell->signal(ending.signal_number);
  } else {
    ASSERT_TRUE(display_->request_close(window_).ok());
  }
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0) << shell->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    , ShellEndingTest,
    ::testing::Values(Ending{"CloseButton", nullptr, 0}, Ending{"ControlW", "Control+w", 0},
                      Ending{"ControlQ", "Control+q", 0}, Ending{"Sigterm", nullptr, SIGTERM},
                      Ending{"Sigint", nullptr, SIGINT}, Ending{"Sighup", nullptr, SIGHUP}),
    [](const auto& each) { return std::string(each.param.name); });

TEST_F(ShellTest, StartsAndWorksWithoutASessionBus) {
  if (skip_without_x11("closing the window")) return;
  // A run with the session bus first: it starts the accessibility bus, which the X server's root
  // window then advertises, as a desktop's does to a program started over ssh -X, where there is
  // no session bus.
  auto with_bus = start_shell({});
  ASSERT_TRUE(with_bus);
  with_bus->signal(SIGTERM);
  ASSERT_TRUE(with_bus->wait_exit(kExitTimeout).ok());

  ShellOptions options;
  // The fresh XDG_RUNTIME_DIR holds no "bus" socket either, so GLib finds no bus at all.
  options.environment = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
  auto shell = start_shell(options);
  ASSERT_TRUE(shell);
  EXPECT_EQ(field("isKorvo"), "true") << last_report_;
  ASSERT_TRUE(display_->request_close(window_).ok());
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);
}

// The rendering path the shell takes on this X server (Xvfb: GL on the CPU, through llvmpipe),
// as its debug log names it, and what GTK then drew the window with.
struct RenderingCase {
  const char* name;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  const char* path;          // the decision, as logged
  const char* renderer;      // GTK's renderer for the window
  bool engine_cpu_painting;  // whether the engine's processes were started painting on the CPU
  bool composited;           // whether the engine composited the page

  friend void PrintTo(const RenderingCase& c, std::ostream* out) { *out << c.name; }
};

class ShellRenderingTest : public ShellTest, public ::testing::WithParamInterface<RenderingCase> {};

TEST_P(ShellRenderingTest, TakesThePathTheDisplayAndTheUserCallFor) {
  const RenderingCase& c = GetParam();
  ShellOptions options;
  options.environment = {{"G_MESSAGES_DEBUG", "Quillo"},
                         {"GSK_RENDERER", std::nullopt},
                         {"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt},
                         {"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt},
                         {"LIBGL_ALWAYS_SOFTWARE", std::nullopt},
                         {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", std::nullopt},
                         {"GDK_DEBUG", std::nullopt},
                         {"GDK_GL", std::nullopt}};
  options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
  auto shell = start_shell(options);
  ASSERT_TRUE(shell);
  EXPECT_EQ(field("isKorvo"), "true") << last_report_;
  EXPECT_EQ(field("composited"), c.composited ? "true" : "false") << last_report_;
  // GLib writes debug messages to standard output.
  std::string log;
  poll_until(
      [&] {
        log = shell->stdout_text() + shell->stderr_text();
        return log.find("window renderer: ") != std::string::npos;
      },
      kReportTimeout);
  EXPECT_NE(log.find(std::string("rendering: ") + c.path), std::string::npos) << log;
  // GTK 3 draws its windows with cairo whatever the display has.
  const std::string renderer = kToolkit == 3 ? "cairo" : c.renderer;
  EXPECT_NE(log.find("window renderer: " + renderer), std::string::npos) << log;
  // The engine reads its variable in the web process, so look there.
  std::vector<pid_t> web;
  poll_until([&] { return !(web = web_processes_under(shell->pid())).empty(); }, kReportTimeout);
  ASSERT_FALSE(web.empty()) << "no WebKitWebProcess among the shell's descendants";
  std::istringstream environment(read_file("/proc/" + std::to_string(web.front()) + "/environ"));
  bool cpu_painting = false;
  for (std::string entry; std::getline(environment, entry, '\0');) {
    cpu_painting = cpu_painting || entry == "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1";
  }
  EXPECT_EQ(cpu_painting, c.engine_cpu_painting);
}

INSTANTIATE_TEST_SUITE_P(
    , ShellRenderingTest,
    ::testing::Values(
        RenderingCase{
            "SoftwareGl", {}, "lean path (GL renderer \"llvmpipe", "GskCairoRenderer", true, false},
        RenderingCase{"NoGl",
                      // GTK 4's switch, and GTK 3's.
                      {{"GDK_DEBUG", "gl-disable"}, {"GDK_GL", "disable"}},
                      "lean path (no GL)",
                      "GskCairoRenderer",
                      true,
                      false},
        RenderingCase{"UserChoseGtkRenderer",
                      {{"GSK_RENDERER", "gl"}},
                      "lean path (GL renderer \"llvmpipe (LLVM",
                      "GskGLRenderer",
                      true,
                      false},
        RenderingCase{"UserChoseEngineCompositing",
                      {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
                      "lean path (GL renderer \"llvmpipe (LLVM",
                      "GskCairoRenderer",
                      false,
                      false},
        RenderingCase{"UserChoseEnginePainting",
                      {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}},
                      "lean path (GL renderer \"llvmpipe (LLVM",
                      "GskCairoRenderer",
                      true,
                      true},
        RenderingCase{"UserChoseSoftwareGl",
                      {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
                      "as the user's variables set it",
                      "GskGLRenderer",
                      false,
                      true}),
    [](const auto& each) { return std::string(each.param.name); });

// How the first of two runs sharing one set of user folders ends.
struct FirstRunEnding {
  const char* name;
  bool by_sigterm;  // right after the page wrote its data; otherwise the close button

  friend void PrintTo(const FirstRunEnding& ending, std::ostream* out) { *out << ending.name; }
};

class ShellPersistenceTest : public ShellTest,
                             public ::testing::WithParamInterface<FirstRunEnding> {};

TEST_P(ShellPersistenceTest, KeepsWebStorageAndCookiesForTheNextRun) {
  if (!GetParam().by_sigterm && skip_without_x11("the close button")) return;
  server_.add_page(address_.path, {kPersistencePage});
  ShellOptions options;
  options.home = std::make_shared<const UserHome>();

  auto first = start_shell(options, "before");
  ASSERT_TRUE(first);
  EXPECT_EQ(field("stored"), "null") << last_report_;
  EXPECT_EQ(field("cookie"), R"("")") << last_report_;
  const auto written = server_.wait_for_report("written", kStartTimeout);
  ASSERT_TRUE(written.ok()) << written.error().message;
  if (GetParam().by_sigterm) {
    first->signal(SIGTERM);
  } else {
    ASSERT_TRUE(display_->request_close(window_).ok());
  }
  const auto first_status = first->wait_exit(kExitTimeout);
  ASSERT_TRUE(first_status.ok()) << first_status.error().message;
  EXPECT_EQ(*first_status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(options.home->data() / compiled_app_id()))
      << "no website data folder under XDG_DATA_HOME named after the application id";

  auto second = start_shell(options, "before");
  ASSERT_TRUE(second);
  EXPECT_EQ(field("stored"), R"("kept")") << last_report_;
  EXPECT_EQ(field("cookie"), R"("e2e_cookie=kept")") << last_report_;
  second->signal(SIGTERM);
  const auto second_status = second->wait_exit(kExitTimeout);
  EXPECT_TRUE(second_status.ok()) << second_status.error().message;
}

INSTANTIATE_TEST_SUITE_P(, ShellPersistenceTest,
                         ::testing::Values(FirstRunEnding{"AfterClose", false},
                                           FirstRunEnding{"AfterSigterm", true}),
                         [](const auto& each) { return std::string(each.param.name); });

TEST(ShellWithoutDisplay, FailsWithStatus101AndAMessage) {
  ShellOptions options;
  options.display = false;
  auto shell = ShellProcess::start(options);
  ASSERT_TRUE(shell.ok()) << shell.error().message;
  const auto status = (*shell)->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 101);
  EXPECT_FALSE((*shell)->stderr_text().empty());
}

}  // namespace
}  // namespace quillo::e2e
