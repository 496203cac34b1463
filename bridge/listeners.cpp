/*
 * Records which page listeners want which event, and turns a raised event into scripts. Listeners
 * are filed by web view and then by event name; raise visits each web view, keeps the listeners
 * that the scope reaches and builds one script per web view with their ids. Nothing is evaluated
 * here: the caller receives the scripts and has to run them.
 */
#include "bridge/listeners.hpp"

#include <boost/json/serialize.hpp>

#include "bridge/name_text.hpp"
#include "bridge/names.hpp"

namespace quillo {
namespace {

// An Any address hears every scope, while an App address hears only Everyone. A WebviewWindow
// address matches its label in both the window and the web-view scope, but a Webview address
// "main" is not reached by the window scope "main".
bool reaches(const EventScope& scope, const EventAddress& address) {
  using Kind = EventAddress::Kind;
  switch (scope.kind) {
    case EventScope::Kind::Everyone:
      return true;
    case EventScope::Kind::Window:
      return address.kind == Kind::Any ||
             ((address.kind == Kind::AnyLabel || address.kind == Kind::Window ||
               address.kind == Kind::WebviewWindow) &&
              address.label == scope.label);
    case EventScope::Kind::Webview:
      return address.kind == Kind::Any ||
             ((address.kind == Kind::AnyLabel || address.kind == Kind::Webview ||
               address.kind == Kind::WebviewWindow) &&
              address.label == scope.label);
  }
  return false;
}

}  // namespace

bool is_valid_event_name(std::string_view name) { return is_name_text(name); }

Result<void> ListenerRegistry::add(std::string webview_label, std::string event,
                                   EventListener listener) {
  if (!is_valid_event_name(event)) {
    return Error{"invalid event name `" + event +
                 "`: only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed"};
  }
  // Comes after the name check, so a refused name leaves no empty maps behind. Adding an equal
  // listener again changes nothing, but the same id under another address is a second entry.
  webviews_[std::move(webview_label)][std::move(event)].insert(std::move(listener));
  return {};
}

void ListenerRegistry::remove_webview(std::string_view webview_label) {
  if (auto it = webviews_.find(webview_label); it != webviews_.end()) webviews_.erase(it);
}

// Searches all web views, since a page may listen to a window other than its own. Listeners of
// kind Any or AnyLabel do not hold the window open, though raise can still deliver the event to
// them.
bool ListenerRegistry::close_request_held(std::string_view window_label) const {
  for (const auto& [webview, events] : webviews_) {
    auto listeners = events.find(kCloseRequestedEvent);
    if (listeners == events.end()) continue;
    for (const EventListener& listener : listeners->second) {
      auto kind = listener.address.kind;
      if ((kind == EventAddress::Kind::Window || kind == EventAddress::Kind::WebviewWindow) &&
          listener.address.label == window_label) {
        return true;
      }
    }
  }
  return false;
}

std::vector<EventDelivery> ListenerRegistry::raise(std::string_view event,
                                                   const boost::json::value& payload,
                                                   const EventScope& scope) const {
  std::vector<EventDelivery> deliveries;
  for (const auto& [webview, events] : webviews_) {
    auto listeners = events.find(event);
    if (listeners == events.end()) continue;
    boost::json::array ids;
    for (const EventListener& listener : listeners->second) {
      if (reaches(scope, listener.address)) ids.push_back(listener.id);
    }
    // Without a reached listener the web view gets no script at all, rather than one with an empty
    // id list.
    if (ids.empty()) continue;
    // Serializing escapes quotes inside the event name and payload, so they stay within their
    // literals. Ids 3 and 7 become the second argument [3,7].
    boost::json::object data{{"event", event}, {"payload", payload}};
    deliveries.push_back({webview, "window." + std::string(kListenersFunction) + "(" +
                                       boost::json::serialize(data) + ", " +
                                       boost::json::serialize(ids) + ")"});
  }
  return deliveries;
}

}  // namespace quillo
