// Where the window opens on screens smaller than it: fitted to the work area and kept inside it.

#include <signal.h>

#include <ostream>
#include <string>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

constexpr const char* kLoadPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>report('load', {width: innerWidth, height: innerHeight});</script>)";

struct ScreenCase {
  const char* name;
  int width;
  int height;
  const char* gdk_scale;  // GDK_SCALE for the shell, or null
  Rect expected;          // The window on the screen, in pixels.

  friend void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }
};

class PlacementTest : public ShellFixture, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PlacementTest, WindowOpensInsideTheWorkArea) {
  const ScreenCase& screen = GetParam();
  start_server({{"/app/", kLoadPage}});
  if (IsSkipped() || HasFatalFailure()) return;
  auto virtual_screen = VirtualScreen::start(screen.width, screen.height);
  ASSERT_TRUE(virtual_screen.ok()) << virtual_screen.error().message;
  const std::string name = (*virtual_screen)->name();
  auto display = X11Display::open(name);
  ASSERT_TRUE(display.ok()) << display.error().message;
  display_.emplace(std::move(*display));
  // The connection goes before its server does: Xlib ends the process on a lost connection.
  struct CloseFirst {
    std::optional<X11Display>& display;
    ~CloseFirst() { display.reset(); }
  } close_first{display_};

  ShellOptions options;
  options.environment = {{"DISPLAY", name}};
  if (screen.gdk_scale != nullptr) options.environment.emplace_back("GDK_SCALE", screen.gdk_scale);
  auto shell = start_shell(options, "load");
  ASSERT_TRUE(shell);

  // Without a window manager the work area is the whole screen.
  const Rect area = display_->work_area();
  ASSERT_EQ(area, (Rect{0, 0, screen.width, screen.height}));
  Rect seen;
  poll_until(
      [&] {
        auto geometry = display_->geometry(window_);
        if (geometry.ok()) seen = *geometry;
        return seen == screen.expected;
      },
      5s);
  EXPECT_EQ(seen, screen.expected)
      << "seen " << seen.width << "x" << seen.height << "+" << seen.x << "+" << seen.y;
  EXPECT_GE(seen.x, area.x);
  EXPECT_GE(seen.y, area.y);
  EXPECT_LE(seen.x + seen.width, area.x + area.width);
  EXPECT_LE(seen.y + seen.height, area.y + area.height);

  shell->signal(SIGTERM);
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , PlacementTest,
    ::testing::Values(
        // The most common laptop screen: the window keeps its width and gives up 72 pixels of
        // height instead of starting 36 pixels above the screen.
        ScreenCase{"Laptop1366x768", 1366, 768, nullptr, {43, 0, 1280, 768}},
        ScreenCase{"Laptop1280x800", 1280, 800, nullptr, {0, 0, 1280, 800}},
        // At scale 2 a 1920 x 1080 screen holds 960 x 540 points.
        ScreenCase{"Scale2On1920x1080", 1920, 1080, "2", {0, 0, 1920, 1080}}),
    [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace quillo::e2e
