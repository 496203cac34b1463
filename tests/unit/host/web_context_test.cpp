/*
 * Checks how the table shares one web context among the web views attached under the same data
 * directory, with an absent directory counting as a key of its own. Attaching a label creates or
 * joins a context, and detaching its last label hands the context to the caller. The automation
 * value given to the constructor affects both the key in use and the permission a context carries.
 */
#include "host/web_context.hpp"

#include <gtest/gtest.h>

#include "fake_platform.hpp"

namespace quillo {
namespace {

const std::filesystem::path kDir = "/tmp/profile";

TEST(WebContextTable, AutomationOnlyForExactlyTrue) {
  struct Case {
    std::optional<std::string> value;
    bool automation;
  };
  for (const Case& c :
       {Case{"true", true}, Case{"TRUE", false}, Case{"True", false}, Case{"1", false},
        Case{"true ", false}, Case{"", false}, Case{std::nullopt, false}}) {
    WebContextTable table(c.value);
    EXPECT_EQ(table.automation(), c.automation) << c.value.value_or("<unset>");
    const WebContext& context = table.attach(kDir, "main");
    EXPECT_EQ(context.allows_automation, c.automation);
    // Automation makes every web view use the absent key.
    EXPECT_EQ(context.data_directory.has_value(), !c.automation);
  }
}

TEST(WebContextTable, OneContextPerKeyLivingWhileUsed) {
  FakePlatform platform(nullptr);  // Only its log is used.
  WebContextTable table(std::nullopt);
  table.attach(std::nullopt, "a").native.reset(new NativeContext{platform});
  table.attach(std::nullopt, "b");
  table.attach(kDir, "c");
  EXPECT_EQ(table.size(), 2U);
  ASSERT_NE(table.find(std::nullopt), nullptr);
  EXPECT_EQ(table.find(std::nullopt)->webview_labels, (std::vector<std::string>{"a", "b"}));

  // Label "b" still uses the context, so this detach returns nothing; the next one removes the
  // last user.
  EXPECT_FALSE(table.detach("a").has_value());
  const auto ended = table.detach("b");
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(platform.log.empty());
  ASSERT_TRUE(ended->native);  // Handed back; dropping it releases the engine's context.
  EXPECT_EQ(table.find(std::nullopt), nullptr);
  EXPECT_FALSE(table.detach("unknown").has_value());
  EXPECT_EQ(table.size(), 1U);
}

TEST(WebContextTable, OnlyTheFirstContextEverAllowsAutomation) {
  WebContextTable table(std::string("true"));
  EXPECT_TRUE(table.attach(kDir, "a").allows_automation);
  EXPECT_TRUE(table.attach(std::nullopt, "b").allows_automation);  // Same, shared context.
  EXPECT_EQ(table.size(), 1U);
  ASSERT_TRUE(table.detach("a") == std::nullopt);
  ASSERT_TRUE(table.detach("b").has_value());
  // The table is empty again here, yet the new context gets no permission: the first context used
  // it up for the table's whole life.
  EXPECT_FALSE(table.attach(std::nullopt, "c").allows_automation);
}

}  // namespace
}  // namespace quillo
