/*
 * Renders the scripts for web pages from the embedded templates. Values are serialized to JSON and
 * so become script literals, while whole script texts go in unchanged under tokens named RAW.
 * Templates and placeholders must match in both directions, and a mismatch stops the program. The
 * ipc and relay scripts meet on event names derived from one relay event, so render_invoke_script
 * and message_relay_script must be given the same one. The rendered invoke script is then passed
 * to page_scripts, which adds its source name and puts it in the list.
 */
#include "bridge/scripts/page_scripts.hpp"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <utility>

#include "bridge/names.hpp"
#include "bridge/scripts/embedded.hpp"
#include "core/startup.hpp"

namespace quillo::scripts {
namespace {

constexpr std::string_view kTokenPrefix = "__QUILLO_";
// Developer tools show a script under the name in its sourceURL comment. The leading line break
// puts that comment on a line of its own, whatever the script ends with.
constexpr std::string_view kSourceUrlPrefix = "\n//# sourceURL=quillo-scripts/";

bool is_token_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The search resumes after the inserted text, so the replacement may itself contain the searched
// text without being replaced again. The searched text must not be empty, since it would then
// match at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string json_literal(const boost::json::value& value) {
  std::string text = boost::json::serialize(value);
  // JSON may hold U+2028 and U+2029 raw inside strings, but script engines before ES2019 end a
  // string literal there; escaped, the literal is valid everywhere.
  replace_all(text, "\u2028", "\\u2028");
  replace_all(text, "\u2029", "\\u2029");
  return text;
}

std::string json_string(std::string_view text) {
  return json_literal(boost::json::string(text.data(), text.size()));
}

// The templates are part of the program, so a mismatch with their placeholders is a build
// mistake, not a run-time condition.
std::string filled(std::string_view source, std::initializer_list<Placeholder> placeholders) {
  auto result = fill_template(source, std::span(placeholders.begin(), placeholders.size()));
  if (!result) {
    std::fprintf(stderr, "broken page-script template: %s\n", result.error().message.c_str());
    std::abort();
  }
  return std::move(result).value();
}

std::string with_source_name(std::string script, std::string_view file_name) {
  script.append(kSourceUrlPrefix).append(file_name).append("\n");
  return script;
}

// The event on which the relay hands answers back to the page's world, and the one on which the
// two halves exchange their port at document start.
std::string answer_event(std::string_view relay_event) {
  // The relay event "e1" gives "e1-answer" here and "e1-port" below.
  return std::string(relay_event) + "-answer";
}

std::string port_event(std::string_view relay_event) { return std::string(relay_event) + "-port"; }

// The function keeps the script's own declarations out of the global scope and limits strict mode
// to it. The closing text is added without a line break, so a script must not end inside a line
// comment.
std::string wrapped(std::string_view script) {
  std::string text = "(function () { 'use strict'; ";
  text.append(script).append(" })();");
  return text;
}

// Gives a whole coordinate from 0 to the largest int32: 12.9 becomes 12, -3 becomes 0 and 1e12
// becomes 2147483647. The limit is applied before the cast, because converting a double that is
// out of range is undefined.
std::int64_t view_coordinate(double value) {
  // NaN fails every comparison, so the negated test catches it; a test for value <= 0 would let it
  // through to the cast.
  if (!(value > 0)) {
    return 0;  // Negative and NaN.
  }
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(std::min(std::trunc(value), kMax));
}

}  // namespace

// Copies the source in one pass and does not search the inserted texts, so a value that happens to
// contain "__QUILLO_" stays as it is. A token may occur more than once. Of two placeholders with
// the same token only the first is found, and the second is then reported as not occurring.
Result<std::string> fill_template(std::string_view source,
                                  std::span<const Placeholder> placeholders) {
  std::string out;
  out.reserve(source.size());
  std::vector<bool> used(placeholders.size(), false);
  std::size_t pos = 0;
  for (auto start = source.find(kTokenPrefix); start != std::string_view::npos;
       start = source.find(kTokenPrefix, pos)) {
    auto end = start + kTokenPrefix.size();
    // A token has no end mark and runs on over capitals, digits and underscores. In a template,
    // the character right after a placeholder must therefore be something else, or it becomes part
    // of the name and the lookup fails.
    while (end < source.size() && is_token_char(source[end])) {
      ++end;
    }
    const auto token = source.substr(start, end - start);
    const auto found = std::find_if(placeholders.begin(), placeholders.end(),
                                    [&](const Placeholder& p) { return p.token == token; });
    if (found == placeholders.end()) {
      return Error{"unknown placeholder " + std::string(token)};
    }
    // pos is the end of the source text already handled. For "a=__QUILLO_X__;" with the text 1,
    // this appends "a=" and "1", and the append after the loop adds ";".
    out.append(source.substr(pos, start - pos)).append(found->text);
    used[static_cast<std::size_t>(found - placeholders.begin())] = true;
    pos = end;
  }
  out.append(source.substr(pos));
  for (std::size_t i = 0; i < placeholders.size(); ++i) {
    // A placeholder without a place means that the caller and the template disagree, and its value
    // would otherwise be lost without notice.
    if (!used[i]) {
      return Error{"placeholder " + std::string(placeholders[i].token) + " does not occur"};
    }
  }
  return out;
}

// The result depends only on the system name and the relay event, not on a window or web view, so
// one rendered text can serve several calls of page_scripts. The two RAW texts are not searched
// for tokens, so a placeholder inside them would stay unfilled.
std::string render_invoke_script(std::string_view os_name, std::string_view relay_event) {
  return filled(kIpc, {
                          {"__QUILLO_RAW_PROCESS_IPC_MESSAGE__", std::string(kProcessIpcMessage)},
                          {"__QUILLO_OS_NAME__", json_string(os_name)},
                          {"__QUILLO_CHANNEL_FETCH_COMMAND__", json_string(kChannelFetchCommand)},
                          {"__QUILLO_RELAY_EVENT__", json_string(relay_event)},
                          {"__QUILLO_ANSWER_EVENT__", json_string(answer_event(relay_event))},
                          {"__QUILLO_PORT_EVENT__", json_string(port_event(relay_event))},
                          {"__QUILLO_RAW_MEET__", std::string(kPort)},
                      });
}

std::vector<std::string> page_scripts(const std::string& rendered_invoke_script,
                                      const PageScriptOptions& options) {
  const auto os_name = json_string(options.os_name);
  const auto listeners_object = json_string(kListenersObject);

  // The bundled templates share one strict function, so declarations in one are visible to the
  // others without becoming global. The freeze script, when asked for, runs before the rest of the
  // bundle.
  std::string bundle = "(function () {\n'use strict';\n";
  if (options.freeze_prototype) {
    bundle.append(kFreezePrototype);
  }
  bundle.append(filled(
      kPattern,
      {{"__QUILLO_PATTERN__", json_literal(boost::json::object{{"pattern", kBridgePattern}})}}));
  bundle.append(filled(kDispatcher, {{"__QUILLO_ISOLATION_ORIGIN__", json_string("")}}));
  bundle.append(filled(kCore, {
                                  {"__QUILLO_OS_NAME__", os_name},
                                  {"__QUILLO_PROTOCOL_SCHEME__",
                                   json_string(options.use_https_scheme ? "https" : "http")},
                              }));
  bundle.append(
      filled(kEventInit, {
                             {"__QUILLO_LISTENERS_FUNCTION__", json_string(kListenersFunction)},
                             {"__QUILLO_LISTENERS_OBJECT__", listeners_object},
                         }));
  bundle.append("})();");

  std::vector<std::string> scripts;
  // The base, ipc, metadata and zoom scripts are added without a function around them, unlike the
  // path, event, drag and print scripts, so scoping is left to their own text.
  scripts.push_back(with_source_name(std::string(kBase), "base.js"));
  scripts.push_back(with_source_name(rendered_invoke_script, "ipc.js"));
  scripts.push_back(
      with_source_name(filled(kMetadata,
                              {
                                  {"__QUILLO_WINDOW_LABEL__", json_string(options.window_label)},
                                  {"__QUILLO_WEBVIEW_LABEL__", json_string(options.webview_label)},
                              }),
                       "metadata.js"));
  scripts.push_back(with_source_name(std::move(bundle), "bundle.js"));
  scripts.push_back(
      with_source_name(wrapped(filled(kPath,
                                      {
                                          {"__QUILLO_PATH_SEP__", json_string("/")},
                                          {"__QUILLO_PATH_DELIMITER__", json_string(":")},
                                      })),
                       "path.js"));
  scripts.push_back(with_source_name(
      wrapped(filled(kEventPlugin, {{"__QUILLO_LISTENERS_OBJECT__", listeners_object}})),
      "event_plugin.js"));
  scripts.push_back(
      with_source_name(wrapped(filled(kDrag, {{"__QUILLO_OS_NAME__", os_name}})), "drag.js"));
  scripts.push_back(with_source_name(wrapped(kPrint), "print.js"));
  if (options.zoom_hotkeys) {
    scripts.push_back(with_source_name(std::string(kZoom), "zoom.js"));
  }
  return scripts;
}

// Fills in the same three event names and the same port.js text as render_invoke_script, which
// lets the two halves find each other. Of the scripts rendered here, this is the one that receives
// the invoke key.
std::string message_relay_script(std::string_view relay_event, std::string_view invoke_key) {
  return with_source_name(
      filled(kRelay,
             {
                 {"__QUILLO_INVOKE_KEY__", json_string(invoke_key)},
                 {"__QUILLO_RELAY_EVENT__", json_string(relay_event)},
                 {"__QUILLO_ANSWER_EVENT__", json_string(answer_event(relay_event))},
                 {"__QUILLO_PORT_EVENT__", json_string(port_event(relay_event))},
                 {"__QUILLO_RAW_MEET__", std::string(kPort)},
             }),
      "relay.js");
}

std::string mouse_button_script(const MouseButtonEvent& event) {
  // Numbers and flags become bare literals such as 3 or true, so the script gets them with their
  // types and not as strings. A press at x 12.9 and y -3 is rendered with "mousedown", 12 and 0.
  const auto literal = [](auto value) { return json_literal(boost::json::value(value)); };
  return with_source_name(
      filled(kMouseButton,
             {
                 {"__QUILLO_EVENT_TYPE__",
                  json_string(event.phase == MousePhase::press ? "mousedown" : "mouseup")},
                 {"__QUILLO_BUTTON__", literal(static_cast<std::int64_t>(event.button))},
                 {"__QUILLO_BUTTONS__", literal(event.buttons)},
                 {"__QUILLO_X__", literal(view_coordinate(event.x))},
                 {"__QUILLO_Y__", literal(view_coordinate(event.y))},
                 {"__QUILLO_DETAIL__", literal(event.click_count)},
                 {"__QUILLO_CTRL_KEY__", literal(event.ctrl_key)},
                 {"__QUILLO_META_KEY__", literal(event.meta_key)},
                 {"__QUILLO_SHIFT_KEY__", literal(event.shift_key)},
                 {"__QUILLO_ALT_KEY__", literal(event.alt_key)},
             }),
      "mouse_button.js");
}

// The flag chooses which property of a keyboard event the script is given as its main modifier:
// command "copy" with true fills in "copy" and "metaKey", with false "copy" and "ctrlKey".
std::string edit_key_script(std::string_view command, bool primary_is_meta) {
  return with_source_name(
      filled(kEditKey, {{"__QUILLO_EDIT_COMMAND__", json_string(command)},
                        {"__QUILLO_PRIMARY_MODIFIER__",
                         json_string(primary_is_meta ? "metaKey" : "ctrlKey")}}),
      "edit_key.js");
}

}  // namespace quillo::scripts
