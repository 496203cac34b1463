/*
 * Exercises the table that owns the open windows by label and also finds a window from the label
 * of a web view inside it. Each test starts with one window, "main", whose native part belongs to
 * the fake platform, so the platform's log shows exactly when a window is released.
 */
#include "host/window_table.hpp"

#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "host/application.hpp"

namespace quillo {
namespace {

Application test_application() {
  // A failure is thrown because the fixture needs a finished Application as a member initialiser,
  // where a gtest assertion cannot stop the test.
  auto context = build_compiled_context();
  if (!context) throw std::runtime_error(context.error().message);
  return Application(std::move(*context), PlatformTraits{{}, "testos"}, "0123456789abcdefghij",
                     "/* invoke */", "quillo-relay-test");
}

class WindowTableTest : public testing::Test {
 protected:
  // A window with native state of the fake backend, as the application makes them.
  std::shared_ptr<Window> window(const std::string& label) {
    auto window = std::make_shared<Window>(app_, platform_, label, "http://app.test");
    // The native part is built from the Window itself, so the Window has to exist before the two
    // are joined.
    window->attach(NativeWindowPtr(new NativeWindow{platform_, label, *window}));
    ++platform_.live_windows;
    return window;
  }

  void SetUp() override { ASSERT_TRUE(table_.insert(window("main")).ok()); }

  // Members are destroyed in reverse order: the table drops its windows first, while the platform
  // and the application they were built with still exist.
  Application app_ = test_application();
  FakePlatform platform_{nullptr};  // Only its log is used.
  WindowTable table_;
};

TEST_F(WindowTableTest, RefusesTakenLabels) {
  const auto refused = table_.insert(window("main"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "a window with label `main` already exists");

  // The first argument is the window label and the second the web view label, and the message
  // tells which of the two is taken.
  EXPECT_EQ(table_.check_unique("main", "x").error().message,
            "a window with label `main` already exists");
  EXPECT_EQ(table_.check_unique("x", "main").error().message,
            "a webview with label `main` already exists");
  EXPECT_TRUE(table_.check_unique("second", "second").ok());
  EXPECT_EQ(table_.size(), 1U);
}

TEST_F(WindowTableTest, FindsByLabelAndWebview) {
  Window* main = table_.find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->label(), "main");
  EXPECT_EQ(table_.window_of_webview("main"), "main");
  EXPECT_EQ(table_.find("nope"), nullptr);
  EXPECT_FALSE(table_.window_of_webview("nope").has_value());
}

TEST_F(WindowTableTest, RemovalFreesTheLabelsAndReleasesWithTheLastHolder) {
  std::shared_ptr<Window> removed = table_.remove("main");
  ASSERT_NE(removed, nullptr);
  EXPECT_TRUE(table_.empty());
  EXPECT_FALSE(table_.window_of_webview("main").has_value());
  EXPECT_TRUE(platform_.log.empty()) << "released while the caller still holds the window";
  removed.reset();
  EXPECT_EQ(platform_.log, std::vector<std::string>{"release window main"});
  EXPECT_TRUE(table_.insert(window("main")).ok());
  EXPECT_EQ(table_.remove("nope"), nullptr);
}

}  // namespace
}  // namespace quillo
