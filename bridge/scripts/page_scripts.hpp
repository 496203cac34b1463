#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quillo::scripts {

// One named placeholder of a script template and the text that takes its place: a JSON literal
// for a value placeholder, script text unchanged for a raw one (`__QUILLO_RAW_...__`).
struct Placeholder {
  std::string_view token;
  std::string text;
};

// Replaces, in one pass, every token of `source` (`__QUILLO_` followed by capitals, digits and
// underscores); inserted text is never scanned again. Fails when `source` holds a token that
// `placeholders` does not name, or when one of `placeholders` does not occur in `source`.
Result<std::string> fill_template(std::string_view source,
                                  std::span<const Placeholder> placeholders);

// Renders the IPC script, once per process: the payload encoder, the operating-system name
// (such as "linux"), the channel fetch command and the names of the events on which it talks
// to the relay (`relay_event`, and two derived from it: the answers' and the one on which the two
// meet). It holds no key.
std::string render_invoke_script(std::string_view os_name, std::string_view relay_event);

// What the scripts of one web view depend on.
struct PageScriptOptions {
  std::string window_label;
  std::string webview_label;
  bool freeze_prototype = false;
  bool zoom_hotkeys = false;
  bool use_https_scheme = false;
  std::string os_name;
};

// The user scripts of one web view, in installation order: base, the rendered IPC script (which
// also gives the page window.ipc), metadata, the bundle, then the path, event, drag and print
// scripts, and the zoom script when `zoom_hotkeys` is set. Each must run at document start in the
// main frame only; each ends with a sourceURL comment naming its file.
std::vector<std::string> page_scripts(const std::string& rendered_invoke_script,
                                      const PageScriptOptions& options);

// The relay that runs in the bridge's own script world of the main frame, the one script that
// holds the invoke key: it meets the page's bridge on a port of their own, sends the calls the
// bridge hands over on `relay_event` with the key, over the ipc scheme or to the host's message
// handler, and hands the answers back.
std::string message_relay_script(std::string_view relay_event, std::string_view invoke_key);

// Whether the pointer button went down or came up.
enum class MousePhase { press, release };

// The extra mouse buttons the web view replays to the page, by their DOM button numbers.
enum class ExtraMouseButton { back = 3, forward = 4 };

// One press or release of an extra mouse button, as the page should see it.
struct MouseButtonEvent {
  MousePhase phase = MousePhase::press;
  ExtraMouseButton button = ExtraMouseButton::back;
  std::uint32_t buttons = 0;  // The buttons held, as the DOM MouseEvent.buttons bit mask.
  double x = 0;               // Pointer position in the view, points, top-left origin.
  double y = 0;
  std::uint32_t click_count = 1;
  bool ctrl_key = false;
  bool meta_key = false;
  bool shift_key = false;
  bool alt_key = false;
};

// A script that dispatches `event` as a DOM MouseEvent to the element under the pointer and,
// after a release the page does not cancel, goes back (button 3) or forward (button 4) in the
// history. Coordinates are truncated to whole numbers and clamped to 0 and above.
std::string mouse_button_script(const MouseButtonEvent& event);

// A script for the bridge's world that offers the Edit menu's `command` ("copy", "cut", "paste",
// "select-all", "undo" or "redo") to the focused element of the page as its key, with Control
// (or Meta, where `primary_is_meta`) held; it evaluates to whether the page took the key.
std::string edit_key_script(std::string_view command, bool primary_is_meta);

}  // namespace quillo::scripts
