/*
 * Tests the text of the scripts injected into pages, without running any JavaScript. Templates are
 * filled in, the invoke script is rendered once and passed to the function that builds the ordered
 * list for a page, and the relay and mouse scripts are rendered apart from that list. Scripts are
 * told apart by the sourceURL line at their end, which the helpers read to find a script by name
 * or strip to compare its body. The checks cover order, wrapping, leftover placeholders, the
 * escaping of labels, and that the key appears in the relay script but in no page script.
 */
#include "bridge/scripts/page_scripts.hpp"

#include <gtest/gtest.h>

#include <boost/json/stream_parser.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/scripts/embedded.hpp"

namespace quillo::scripts {
namespace {

// Without a quote or backslash in it, the key reads the same inside a JSON string, so the tests
// can search for it as it stands.
constexpr std::string_view kKey = "rX9.-:+=^!/*?&<>()[]";
constexpr std::string_view kRelayEvent = "quillo-relay-test";
constexpr std::string_view kSourceUrl = "\n//# sourceURL=quillo-scripts/";

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  // The search moves on by one character, not by the length of the part, so overlapping matches
  // count too: "aa" occurs twice in "aaa".
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

PageScriptOptions options(bool freeze = false, bool zoom = false, bool https = false) {
  return {"main", "main", freeze, zoom, https, "linux"};
}

// The file name each script declares in its sourceURL comment, in list order.
std::vector<std::string> source_names(const std::vector<std::string>& scripts) {
  std::vector<std::string> names;
  for (const auto& script : scripts) {
    const auto at = script.rfind(kSourceUrl);
    // A script without the comment is listed as "?", which keeps the names in step with the
    // indexes of the scripts.
    names.push_back(at == std::string::npos ? "?" : script.substr(at + kSourceUrl.size()));
    if (!names.back().empty() && names.back().back() == '\n') {
      names.back().pop_back();
    }
  }
  return names;
}

std::string_view without_source_name(std::string_view script) {
  // When there is no such comment, rfind gives npos and substr returns the whole script.
  return script.substr(0, script.rfind(kSourceUrl));
}

// The script that declares `name` as its file, found by that name rather than by its place.
std::string_view named(const std::vector<std::string>& scripts, std::string_view name) {
  const auto names = source_names(scripts);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // The view points into the caller's list, so that list must outlive it.
    if (names[i] == name) return scripts[i];
  }
  // This records a failure without ending the test; the caller goes on with an empty view.
  ADD_FAILURE() << "no script named " << name;
  return {};
}

TEST(FillTemplate, ReplacesTokensInOnePass) {
  struct Case {
    std::string_view source;
    std::vector<Placeholder> placeholders;
    std::string expected;  // The output, or the error text.
    bool ok;
  };
  const std::vector<Case> cases = {
      {"a __QUILLO_A__ b", {{"__QUILLO_A__", "1"}}, "a 1 b", true},
      {"f(__QUILLO_A__);x=__QUILLO_A__.y", {{"__QUILLO_A__", "\"s\""}}, "f(\"s\");x=\"s\".y", true},
      {"__QUILLO_RAW_F__;", {{"__QUILLO_RAW_F__", "function f() {}"}}, "function f() {};", true},
      // Inserted text is not scanned again, so a value cannot pull in another placeholder.
      {"__QUILLO_A__ __QUILLO_B__",
       {{"__QUILLO_A__", "__QUILLO_B__"}, {"__QUILLO_B__", "2"}},
       "__QUILLO_B__ 2",
       true},
      {"plain", {}, "plain", true},
      {"__QUILLO_C__", {{"__QUILLO_A__", "1"}}, "unknown placeholder __QUILLO_C__", false},
      {"x = __QUILLO_A;", {{"__QUILLO_A__", "1"}}, "unknown placeholder __QUILLO_A", false},
      {"x", {{"__QUILLO_A__", "1"}}, "placeholder __QUILLO_A__ does not occur", false},
  };
  for (const auto& c : cases) {
    const auto result = fill_template(c.source, c.placeholders);
    // A mismatch has to stop the test, since the next line reads either the value or the error
    // according to what was expected.
    ASSERT_EQ(result.ok(), c.ok) << c.source;
    EXPECT_EQ(c.ok ? result.value() : result.error().message, c.expected) << c.source;
  }
}

TEST(InvokeScript, FillsItsPlaceholdersAndHoldsNoKey) {
  const auto script = render_invoke_script("linux", kRelayEvent);
  EXPECT_EQ(script.find("__QUILLO_"), std::string::npos);
  EXPECT_NE(script.find("\"linux\""), std::string::npos);
  // This token stays in the rendered script: its prefix differs from the one that marks
  // placeholders to fill.
  EXPECT_NE(script.find("\"plugin:__KORVO_CHANNEL__|fetch\""), std::string::npos);
  EXPECT_NE(script.find(kProcessIpcMessage), std::string::npos);
  EXPECT_NE(script.find("\"" + std::string(kRelayEvent) + "\""), std::string::npos);
  EXPECT_NE(script.find("\"" + std::string(kRelayEvent) + "-answer\""), std::string::npos);
  EXPECT_NE(script.find("\"" + std::string(kRelayEvent) + "-port\""), std::string::npos);
}

TEST(RelayScript, HoldsTheKeyOnceAsOneJsonString) {
  const auto script = message_relay_script(kRelayEvent, kKey);
  EXPECT_EQ(script.find("__QUILLO_"), std::string::npos);
  EXPECT_EQ(count(script, "\"" + std::string(kKey) + "\""), 1u);
  // Together with the quoted count above, this rules out a second copy of the key outside that
  // literal.
  EXPECT_EQ(count(script, kKey), 1u);
  EXPECT_NE(script.find("\"" + std::string(kRelayEvent) + "-answer\""), std::string::npos);
  EXPECT_NE(script.find("\"" + std::string(kRelayEvent) + "-port\""), std::string::npos);
  // Whatever the key holds, it stays one JSON string literal.
  EXPECT_NE(message_relay_script(kRelayEvent, "a\"b\\c").find(R"("a\"b\\c")"), std::string::npos);
}

TEST(PageScripts, InstallationOrder) {
  const std::vector<std::string> base = {"base.js", "ipc.js",          "metadata.js", "bundle.js",
                                         "path.js", "event_plugin.js", "drag.js",     "print.js"};
  auto with_zoom = base;
  with_zoom.push_back("zoom.js");
  struct Case {
    PageScriptOptions options;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {options(), base},
      {options(true), base},
      {options(false, true), with_zoom},
      {options(true, true, true), with_zoom},
  };
  const auto invoke = render_invoke_script("linux", kRelayEvent);
  for (const auto& c : cases) {
    const auto scripts = page_scripts(invoke, c.options);
    EXPECT_EQ(source_names(scripts), c.names);
    // The caller's invoke script must come through unchanged, with only the source name added
    // after it.
    EXPECT_EQ(without_source_name(named(scripts, "ipc.js")), invoke);
    const auto bundle = named(scripts, "bundle.js");
    // Comparing two booleans checks both directions: the freeze code is there when asked for and
    // absent otherwise.
    EXPECT_EQ(bundle.find(kFreezePrototype) != std::string::npos, c.options.freeze_prototype);
    EXPECT_EQ(bundle.find("\"https\"") != std::string::npos, c.options.use_https_scheme);
    EXPECT_EQ(bundle.find("\"http\"") != std::string::npos, !c.options.use_https_scheme);
  }
}

TEST(PageScripts, BundleAndGroupScriptsAreWrapped) {
  const auto scripts =
      page_scripts(render_invoke_script("linux", kRelayEvent), options(true, true));
  const auto bundle = without_source_name(named(scripts, "bundle.js"));
  EXPECT_TRUE(bundle.starts_with("(function () {\n")) << bundle.substr(0, 40);
  EXPECT_TRUE(bundle.ends_with("})();"));
  // The bundle holds its five parts in order.
  std::size_t at = 0;
  // Each search starts just past the beginning of the previous part, so a part placed too early is
  // not found. The first 40 characters are enough to recognise the longer parts.
  for (const auto part : {kFreezePrototype, kPattern.substr(0, 40), kDispatcher.substr(0, 40),
                          kCore.substr(0, 40), kEventInit.substr(0, 40)}) {
    const auto found = bundle.find(part, at);
    ASSERT_NE(found, std::string_view::npos) << part;
    at = found + 1;
  }
  for (const auto* name : {"path.js", "event_plugin.js", "drag.js", "print.js"}) {
    const auto script = without_source_name(named(scripts, name));
    EXPECT_TRUE(script.starts_with("(function () { ")) << name;
    EXPECT_TRUE(script.ends_with(" })();")) << name;
  }
  EXPECT_NE(named(scripts, "print.js").find(kPrint), std::string::npos);
}

TEST(PageScripts, NoTokenLeftAndNoPageScriptHoldsTheKey) {
  const auto invoke = render_invoke_script("linux", kRelayEvent);
  for (const auto& opts : {options(), options(true, true, true)}) {
    const auto scripts = page_scripts(invoke, opts);
    const auto names = source_names(scripts);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      EXPECT_EQ(scripts[i].find("__QUILLO_"), std::string::npos) << names[i];
      EXPECT_EQ(count(scripts[i], kKey), 0u) << names[i];
    }
  }
  for (const auto phase : {MousePhase::press, MousePhase::release}) {
    for (const auto button : {ExtraMouseButton::back, ExtraMouseButton::forward}) {
      const auto script = mouse_button_script({phase, button, 8, 1.5, -3, 2, true, false, true});
      EXPECT_EQ(script.find("__QUILLO_"), std::string::npos);
    }
  }
}

// Reads the JSON literal that follows `label: ` after `anchor` in a metadata script.
std::string label_literal(std::string_view script, std::string_view anchor, std::string& raw) {
  // The 7 is the length of "label: ", so reading starts at the literal's opening quote.
  const auto start = script.find("label: ", script.find(anchor)) + 7;
  boost::json::stream_parser parser;
  // write_some stops after the first complete JSON value and returns the characters used. For a
  // literal "main" followed by more script that is 6, quotes included, so `raw` is exactly the
  // literal as written.
  const auto used = parser.write_some(script.data() + start, script.size() - start);
  raw = std::string(script.substr(start, used));
  return std::string(parser.release().as_string());
}

TEST(PageScripts, LabelsBecomeSafeJsonLiterals) {
  const std::vector<std::string> labels = {
      "main",
      "say \"hi\"",
      "back\\slash",
      "</script><script>alert(1)</script>",
      "line\u2028separator\u2029paragraph",
      "new\nline",
      "'single' `tick` ${x}",
  };
  for (const auto& label : labels) {
    auto opts = options();
    opts.window_label = label;
    // The prefix makes the two labels differ, so swapping them would be noticed.
    opts.webview_label = "web " + label;
    const auto scripts = page_scripts(render_invoke_script("linux", kRelayEvent), opts);
    const auto metadata = named(scripts, "metadata.js");
    std::string raw;
    EXPECT_EQ(label_literal(metadata, "currentWindow", raw), label);
    // A raw line end would break a JavaScript string literal, and before ES2019 U+2028 and U+2029
    // did so too, although JSON allows them. This has to run before the next call overwrites
    // `raw`.
    for (const auto* line_end : {"\n", "\r", "\u2028", "\u2029"}) {
      EXPECT_EQ(raw.find(line_end), std::string::npos) << raw;
    }
    EXPECT_EQ(label_literal(metadata, "currentWebview", raw), "web " + label);
  }
}

}  // namespace
}  // namespace quillo::scripts
