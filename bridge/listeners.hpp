#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "core/result.hpp"

namespace quillo {

// The event a window raises when the user asks to close it.
inline constexpr std::string_view kCloseRequestedEvent = "korvo://close-requested";

// Who an event is for, or what a listener listens to.
struct EventAddress {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // Empty for Any and App.

  auto operator<=>(const EventAddress&) const = default;
};

// One listener a page registered: whom it listens to and its page-side event id.
struct EventListener {
  EventAddress address;
  std::uint32_t id = 0;

  auto operator<=>(const EventListener&) const = default;
};

// Where a raised event goes: everyone, or the web views of one window or one web view.
struct EventScope {
  enum class Kind { Everyone, Window, Webview };
  Kind kind = Kind::Everyone;
  std::string label;  // Empty for Everyone.
};

// A script to evaluate in one web view to deliver an event to its listeners.
struct EventDelivery {
  std::string webview_label;
  std::string script;
};

// True when `name` holds only Unicode letters and digits (Alphabetic, or a number of category
// Nd, Nl or No) and "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// The page listeners per web view and event name.
class ListenerRegistry {
 public:
  // Registers `listener` for `event` in web view `webview_label`. A name that is not a valid
  // event name is refused.
  Result<void> add(std::string webview_label, std::string event, EventListener listener);

  // Forgets every listener of a web view, when it closes.
  void remove_webview(std::string_view webview_label);

  // True when some web view listens to "korvo://close-requested" addressed to window
  // `window_label` (kind Window or WebviewWindow); the window must then not close on its own.
  bool close_request_held(std::string_view window_label) const;

  // The deliveries that hand `event` with `payload` to the listeners `scope` reaches; none when
  // no web view listens to it.
  std::vector<EventDelivery> raise(std::string_view event, const boost::json::value& payload,
                                   const EventScope& scope) const;

 private:
  using Listeners = std::map<std::string, std::set<EventListener>, std::less<>>;

  std::map<std::string, Listeners, std::less<>> webviews_;
};

}  // namespace quillo
