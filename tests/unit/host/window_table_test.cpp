#include "host/window_table.hpp"

#include <gtest/gtest.h>

#include "fake_platform.hpp"

namespace quillo {
namespace {

class WindowTableTest : public testing::Test {
 protected:
  WindowRecord window(std::string label, std::vector<std::string> webviews) {
    WindowRecord record;
    record.native.reset(new NativeWindow{platform_, label});
    record.label = std::move(label);
    record.webviews = std::move(webviews);
    return record;
  }

  void SetUp() override {
    WindowRecord main = window("main", {"main"});
    ASSERT_TRUE(table_.insert(main).ok());
  }

  FakePlatform platform_{nullptr};  // Only its log is used.
  WindowTable table_;
};

TEST_F(WindowTableTest, RefusesTakenLabelsAndHandsTheRecordBack) {
  WindowRecord same_window = window("main", {"other"});
  const auto refused = table_.insert(same_window);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "a window with label `main` already exists");
  EXPECT_TRUE(same_window.native) << "the refused record lost its window";

  WindowRecord same_webview = window("second", {"main"});
  EXPECT_EQ(table_.insert(same_webview).error().message,
            "a webview with label `main` already exists");
  WindowRecord repeated = window("second", {"dup", "dup"});
  EXPECT_EQ(table_.insert(repeated).error().message, "a webview with label `dup` already exists");

  EXPECT_EQ(table_.check_unique("main", "x").error().message,
            "a window with label `main` already exists");
  EXPECT_EQ(table_.check_unique("x", "main").error().message,
            "a webview with label `main` already exists");
  EXPECT_TRUE(table_.check_unique("second", "second").ok());
  EXPECT_EQ(table_.size(), 1U);
  EXPECT_FALSE(table_.window_of_webview("dup").has_value());
}

TEST_F(WindowTableTest, FindsByLabelNativeStateAndWebview) {
  WindowRecord* main = table_.find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(table_.find(main->native.get()), main);
  EXPECT_EQ(table_.window_of_webview("main"), "main");
  EXPECT_EQ(table_.find("nope"), nullptr);
  EXPECT_EQ(table_.find(static_cast<const NativeWindow*>(nullptr)), nullptr);

  // A closing window (its native state released) is no longer found by it.
  NativeWindow* native = main->native.get();
  main->native.reset();
  EXPECT_EQ(table_.find(native), nullptr);
  EXPECT_EQ(platform_.log, std::vector<std::string>{"release window main"});
}

TEST_F(WindowTableTest, RemovalFreesTheLabelsAndReleasesWithTheRecord) {
  std::optional<WindowRecord> removed = table_.remove("main");
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(table_.empty());
  EXPECT_FALSE(table_.window_of_webview("main").has_value());
  EXPECT_TRUE(platform_.log.empty()) << "released while the caller still holds the record";
  removed.reset();
  EXPECT_EQ(platform_.log, std::vector<std::string>{"release window main"});
  WindowRecord again = window("main", {"main"});
  EXPECT_TRUE(table_.insert(again).ok());
}

}  // namespace
}  // namespace quillo
