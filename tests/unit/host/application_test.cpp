// The application's platform-free glue: window planning, the close protocol end to end through
// the window table, exit when the last window goes, and the own scheme's origin.

#include <gtest/gtest.h>

#include <string>

#include "host/application.hpp"

namespace quillo {
namespace {

constexpr const char* kKey = "0123456789abcdefghij";

class ApplicationTest : public ::testing::Test {
 protected:
  static Application make() {
    auto context = build_compiled_context();
    EXPECT_TRUE(context.ok());
    return Application(std::move(*context), kKey, "/* invoke */", "quillo-relay-test");
  }

  // Enters a window as the backend does once the native window exists.
  void open(const std::string& label, NativeHandle native) {
    WindowSpec window_config;
    window_config.label = label;
    auto plan = app_.plan_window(window_config);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    app_.add_window(*plan, native);
  }

  Application app_ = make();
  int native_ = 0;  // Its address stands for a native window.
};

TEST_F(ApplicationTest, PlansTheConfiguredWindow) {
  const WindowSpec& window_config = app_.config().windows.at(0);
  auto plan = app_.plan_window(window_config);
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  EXPECT_EQ(plan->label, "main");
  EXPECT_EQ(plan->url, app_.base_url());
  EXPECT_EQ(plan->origin, origin_of(app_.base_url()));
  ASSERT_FALSE(plan->scripts.empty());
  for (const std::string& script : plan->scripts) {
    EXPECT_EQ(script.find(kKey), std::string::npos) << "the key outside the invoke script";
  }
}

TEST_F(ApplicationTest, RefusesBadAndTakenLabels) {
  WindowSpec window_config;
  window_config.label = "main window";
  auto bad = app_.plan_window(window_config);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message,
            "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, "
            "`:` and `_`.");

  app_.add_window(*app_.plan_window(app_.config().windows.at(0)), &native_);
  window_config.label = "main";
  auto taken = app_.plan_window(window_config);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message, "a window with label `main` already exists");
}

TEST_F(ApplicationTest, ClosingTheLastWindowExitsWithZero) {
  open("main", &native_);
  EXPECT_TRUE(app_.request_close(&native_));
  // A second request while the window is going does nothing.
  EXPECT_FALSE(app_.request_close(&native_));
  EXPECT_EQ(app_.window_destroyed(&native_), 0);
  // Events of a window no longer in the table are dropped.
  EXPECT_FALSE(app_.window_destroyed(&native_).has_value());
  EXPECT_FALSE(app_.request_close(&native_));
}

TEST_F(ApplicationTest, AWindowLeftOpenKeepsTheApplicationRunning) {
  int other = 0;
  open("main", &native_);
  open("second", &other);
  EXPECT_TRUE(app_.request_close(&native_));
  EXPECT_FALSE(app_.window_destroyed(&native_).has_value());
  EXPECT_EQ(app_.window_destroyed(&other), 0);
}

TEST_F(ApplicationTest, OwnSchemeAnswersWithTheWindowsOrigin) {
  open("main", &native_);
  SchemeResponse answer = app_.own_scheme_response("main", "korvo://localhost/");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), "asset not found: index.html");
  const std::string* origin = find_header(answer.headers, "Access-Control-Allow-Origin");
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(*origin, origin_of(app_.base_url()));
}

}  // namespace
}  // namespace quillo
