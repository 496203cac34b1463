#include "host/window_table.hpp"

#include <gtest/gtest.h>

namespace quillo {
namespace {

// Stand-ins for native objects: only their addresses matter.
int native_main = 0;
int native_other = 0;
int native_webview = 0;

WindowRecord window(std::string label, NativeHandle native, std::string webview_label) {
  WindowRecord record;
  record.label = std::move(label);
  record.native_window = native;
  record.webviews.push_back({std::move(webview_label), &native_webview});
  return record;
}

class WindowTableTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(table_.insert(window("main", &native_main, "main")).ok()); }
  WindowTable table_;
};

TEST_F(WindowTableTest, RefusesTakenLabels) {
  const auto same_window = table_.insert(window("main", &native_other, "other"));
  ASSERT_FALSE(same_window.ok());
  EXPECT_EQ(same_window.error().message, "a window with label `main` already exists");

  const auto same_webview = table_.insert(window("second", &native_other, "main"));
  ASSERT_FALSE(same_webview.ok());
  EXPECT_EQ(same_webview.error().message, "a webview with label `main` already exists");

  EXPECT_EQ(table_.check_unique("main", "x").error().message,
            "a window with label `main` already exists");
  EXPECT_EQ(table_.check_unique("x", "main").error().message,
            "a webview with label `main` already exists");
  EXPECT_TRUE(table_.check_unique("second", "second").ok());

  // Nothing of a refused record was entered.
  EXPECT_EQ(table_.size(), 1U);
  EXPECT_EQ(table_.find("second"), nullptr);
  EXPECT_EQ(table_.find_by_native(&native_other), nullptr);
}

TEST_F(WindowTableTest, RefusesAWebviewLabelRepeatedWithinOneWindow) {
  WindowRecord record = window("second", &native_other, "dup");
  record.webviews.push_back({"dup", nullptr});
  EXPECT_EQ(table_.insert(std::move(record)).error().message,
            "a webview with label `dup` already exists");
  EXPECT_FALSE(table_.window_of_webview("dup").has_value());
}

TEST_F(WindowTableTest, FindsByLabelNativeIdentityAndWebview) {
  ASSERT_NE(table_.find("main"), nullptr);
  EXPECT_EQ(table_.find_by_native(&native_main), table_.find("main"));
  EXPECT_EQ(table_.window_of_webview("main"), "main");
  ASSERT_NE(table_.find_webview("main"), nullptr);
  EXPECT_EQ(table_.find_webview("main")->native_webview, &native_webview);
  EXPECT_EQ(table_.find("nope"), nullptr);
  EXPECT_EQ(table_.find_by_native(&native_other), nullptr);
}

TEST_F(WindowTableTest, RemovalViaNativeIndexClearsEveryIndex) {
  const auto removed = table_.remove_by_native(&native_main);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->label, "main");
  EXPECT_TRUE(table_.empty());
  EXPECT_EQ(table_.find_by_native(&native_main), nullptr);
  EXPECT_EQ(table_.find_webview("main"), nullptr);
  EXPECT_FALSE(table_.remove_by_native(&native_main).has_value());
  // The labels are free again.
  EXPECT_TRUE(table_.insert(window("main", &native_other, "main")).ok());
}

TEST_F(WindowTableTest, ReleasedWindowStillReceivesItsLastEvents) {
  EXPECT_EQ(table_.release_native("main"), &native_main);
  EXPECT_EQ(table_.find("main")->native_window, nullptr);
  // The destroyed event names the native window, which the record no longer holds.
  EXPECT_EQ(table_.find_by_native(&native_main), table_.find("main"));
  EXPECT_TRUE(table_.remove("main").has_value());
  EXPECT_EQ(table_.find_by_native(&native_main), nullptr);
  EXPECT_EQ(table_.release_native("main"), nullptr);
}

}  // namespace
}  // namespace quillo
