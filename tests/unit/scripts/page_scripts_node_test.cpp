// Runs the rendered page scripts under node: a syntax check of every script, and the behaviour
// cases of bridge_harness.js, which stands in for the browser window. The real engine is covered
// by the end-to-end tests; these catch faults of the scripts' own logic without a display.

#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/scripts/page_scripts.hpp"
#include "support/shell_process.hpp"

namespace quillo::scripts {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNode = QUILLO_NODE_EXECUTABLE;
constexpr std::string_view kHarness = QUILLO_BRIDGE_HARNESS;
constexpr std::string_view kKey = "rX9.-:+=^!/*?&<>()[]";
constexpr std::string_view kRelayEvent = "quillo-relay-test";

struct Run {
  int status = -1;
  std::string output;  // Standard output, then standard error.
};

// Runs node with `arguments` (no shell in between) and waits for it.
Run run(const std::vector<std::string_view>& arguments) {
  e2e::ShellOptions options;
  options.program = std::string(arguments.front());
  options.arguments.assign(arguments.begin() + 1, arguments.end());
  options.display = false;
  Run result;
  auto process = e2e::ShellProcess::start(std::move(options));
  if (!process) {
    result.output = process.error().message;
    return result;
  }
  auto status = (*process)->wait_exit(std::chrono::seconds(50));
  result.output = (*process)->stdout_text() + (*process)->stderr_text();
  if (status) result.status = *status;
  return result;
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct MouseCase {
  std::string_view file;
  MouseButtonEvent event;
  bool hit;      // Whether an element lies under the pointer; otherwise the body is the target.
  bool prevent;  // Whether the page cancels the event.
  boost::json::object expect;
  std::string_view navigates;
};

// The rendered scripts, written once for all cases, with a manifest the harness reads.
class NodeScripts : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kNode.empty()) {
      return;
    }
    std::string pattern = (fs::temp_directory_path() / "quillo-scripts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = new fs::path(pattern);

    const auto invoke = render_invoke_script("linux", kRelayEvent);
    const std::string webview_label = "web\"view\\</script>\u2028";
    boost::json::object manifest{{"invokeKey", kKey},
                                 {"relayEvent", kRelayEvent},
                                 {"windowLabel", "main"},
                                 {"webviewLabel", webview_label}};
    // The relay runs in a world of its own, in the engine as in the harness.
    write_file(*folder_ / "relay.js", message_relay_script(kRelayEvent, kKey));
    manifest["relayScript"] = "relay.js";
    const auto write_list = [&](std::string_view prefix, const std::vector<std::string>& scripts) {
      boost::json::array names;
      for (std::size_t i = 0; i < scripts.size(); ++i) {
        const auto name = std::string(prefix) + std::to_string(i) + ".js";
        write_file(*folder_ / name, scripts[i]);
        names.emplace_back(name);
      }
      return names;
    };
    manifest["pageScripts"] = write_list(
        "page-", page_scripts(invoke, {"main", webview_label, false, false, false, "linux"}));
    manifest["allOptionScripts"] =
        write_list("all-", page_scripts(invoke, {"main", "main", true, true, true, "linux"}));

    using enum MousePhase;
    using enum ExtraMouseButton;
    const std::vector<MouseCase> mouse_cases = {
        {"mouse-back-release.js",
         {release, back, 8, 10.9, 20.2, 1, true, false, false, true},
         true,
         false,
         {{"type", "mouseup"},
          {"button", 3},
          {"buttons", 8},
          {"detail", 1},
          {"clientX", 10},
          {"clientY", 20},
          {"x", 10},
          {"y", 20},
          {"pageX", 10},
          {"pageY", 20},
          {"layerX", 10},
          {"layerY", 20},
          {"screenX", 110},
          {"screenY", 220},
          {"ctrlKey", true},
          {"metaKey", false},
          {"shiftKey", false},
          {"altKey", true}},
         "back"},
        {"mouse-forward-release.js",
         {release, forward, 16, -4, std::nan(""), 2, false, true, true, false},
         false,
         false,
         {{"type", "mouseup"},
          {"button", 4},
          {"buttons", 16},
          {"detail", 2},
          {"clientX", 0},
          {"clientY", 0},
          {"screenX", 100},
          {"screenY", 200},
          {"ctrlKey", false},
          {"metaKey", true},
          {"shiftKey", true},
          {"altKey", false}},
         "forward"},
        {"mouse-back-cancelled.js",
         {release, back, 0, 1, 1, 1},
         true,
         true,
         {{"type", "mouseup"}, {"button", 3}},
         ""},
        {"mouse-forward-press.js",
         {press, forward, 16, 1, 1, 1},
         true,
         false,
         {{"type", "mousedown"}, {"button", 4}},
         ""},
    };
    boost::json::array mouse;
    for (const auto& c : mouse_cases) {
      write_file(*folder_ / c.file, mouse_button_script(c.event));
      boost::json::object row{
          {"file", c.file}, {"hit", c.hit}, {"prevent", c.prevent}, {"expect", c.expect}};
      if (!c.navigates.empty()) {
        row["navigates"] = c.navigates;
      }
      mouse.push_back(std::move(row));
    }
    manifest["mouseScripts"] = std::move(mouse);
    write_file(*folder_ / "manifest.json", boost::json::serialize(manifest));
  }

  static void TearDownTestSuite() {
    if (folder_ != nullptr) {
      fs::remove_all(*folder_);
      delete folder_;
      folder_ = nullptr;
    }
  }

  void SetUp() override {
    if (kNode.empty()) {
      GTEST_SKIP() << "node was not found when the build was configured; the page scripts' "
                      "syntax and behaviour are not checked here";
    }
  }

  // Owned by the suite: created in SetUpTestSuite, removed with its files in TearDownTestSuite.
  static fs::path* folder_;
};

fs::path* NodeScripts::folder_ = nullptr;

TEST_F(NodeScripts, EveryRenderedScriptParses) {
  const auto result = run({kNode, kHarness, "--check", folder_->string()});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_GE(std::stoi(result.output), 20);  // Both page-script lists and the mouse scripts.
}

// The behaviour cases, by name; a further test keeps this list equal to the harness's.
constexpr std::string_view kCases[] = {
    "globals",
    "relay_in_either_order",
    "lone_surrogates",
    "convert_file_src",
    "key_hidden",
    "primary_wire_format",
    "response_reading",
    "payload_encoding",
    "unencodable_payload",
    "fallback_switch",
    "page_cache",
    "forged_page_transitions",
    "key_not_observable",
    "callbacks",
    "events",
    "print",
    "drag_regions",
    "all_options",
    "mouse_button",
};

TEST_F(NodeScripts, HarnessRunsEveryCase) {
  const auto result = run({kNode, kHarness, "--list"});
  ASSERT_EQ(result.status, 0) << result.output;
  std::string expected;
  for (const auto name : kCases) {
    expected.append(name).append("\n");
  }
  EXPECT_EQ(result.output, expected);
}

class NodeCase : public NodeScripts, public testing::WithParamInterface<std::string_view> {};

TEST_P(NodeCase, Passes) {
  const auto result = run({kNode, kHarness, folder_->string(), GetParam()});
  EXPECT_EQ(result.status, 0) << result.output;
}

std::string case_name(const testing::TestParamInfo<std::string_view>& param_info) {
  return std::string(param_info.param);
}

INSTANTIATE_TEST_SUITE_P(Bridge, NodeCase, testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace quillo::scripts
