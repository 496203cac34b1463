/*
 * Checks which event names are accepted, when a window's close request is held back and which
 * listeners an event reaches. Listeners are added under the label of their webview, with an
 * address and an id. raise() picks those in scope and returns one script for each webview
 * concerned, carrying the event, the payload and the ids to call.
 */
#include "bridge/listeners.hpp"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(EventName, AllowsUnicodeLettersDigitsAndFourMarks) {
  struct Case {
    std::string_view name;
    bool valid;
  };
  // The four marks are "-", "/", ":" and "_"; a dot, a space or a star is refused. An empty name
  // is valid, and a byte that is not UTF-8 is not.
  const Case cases[] = {
      {"korvo://close-requested", true},
      {"my_event/2:x-y", true},
      {"\xC3\xA9v\xC3\xA9nement", true},   // Latin letters with accents.
      {"\xE4\xBA\x8B\xE4\xBB\xB6", true},  // CJK ideographs.
      {"\xD9\xA3", true},                  // Arabic-Indic digit three (Nd).
      {"\xE2\x85\xAB", true},              // Roman numeral twelve (Nl).
      {"\xC2\xBD", true},                  // Vulgar fraction one half (No).
      {"", true},
      {"a b", false},
      {"a.b", false},
      {"a*", false},
      {"\xF0\x9F\x98\x80", false},  // An emoji is neither a letter nor a number.
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
  }
}

TEST(ListenerRegistry, StartsEmpty) {
  ListenerRegistry registry;
  EXPECT_FALSE(registry.close_request_held("main"));
  EXPECT_TRUE(registry.raise("korvo://resize", boost::json::value(1), {}).empty());
}

TEST(ListenerRegistry, HoldsACloseRequestOnlyForThatWindow) {
  using Kind = EventAddress::Kind;
  struct Case {
    EventAddress address;
    std::string_view event;
    bool held;
  };
  // Only an address of kind Window or WebviewWindow with the window's own label holds the request.
  // The broader kinds do not, and the label of the listening webview plays no part.
  const Case cases[] = {
      {{Kind::Window, "main"}, "korvo://close-requested", true},
      {{Kind::WebviewWindow, "main"}, "korvo://close-requested", true},
      {{Kind::Window, "other"}, "korvo://close-requested", false},
      {{Kind::Webview, "main"}, "korvo://close-requested", false},
      {{Kind::AnyLabel, "main"}, "korvo://close-requested", false},
      {{Kind::Any, ""}, "korvo://close-requested", false},
      {{Kind::Window, "main"}, "korvo://focus", false},
  };
  for (const auto& c : cases) {
    ListenerRegistry registry;
    ASSERT_TRUE(registry.add("some-webview", std::string(c.event), {c.address, 1}));
    EXPECT_EQ(registry.close_request_held("main"), c.held) << c.event << " " << c.address.label;
    // Removing a webview must take its listeners along, or the window would stay held by a page
    // that is gone.
    registry.remove_webview("some-webview");
    EXPECT_FALSE(registry.close_request_held("main"));
  }
}

TEST(ListenerRegistry, RaisesToTheListenersInScope) {
  using Kind = EventAddress::Kind;
  ListenerRegistry registry;
  ASSERT_TRUE(registry.add("main", "tick", {{Kind::Any, ""}, 3}));
  ASSERT_TRUE(registry.add("main", "tick", {{Kind::Window, "main"}, 1}));
  ASSERT_TRUE(registry.add("aside", "tick", {{Kind::Webview, "aside"}, 2}));
  EXPECT_FALSE(registry.add("main", "bad name", {{Kind::Any, ""}, 4}));

  // The empty scope means everyone. Webviews come in label order, "aside" before "main" although
  // it was added later, while ids within a script keep the order of adding, hence [3,1].
  auto everyone = registry.raise("tick", boost::json::value("x"), {});
  ASSERT_EQ(everyone.size(), 2u);
  EXPECT_EQ(everyone[0].webview_label, "aside");
  EXPECT_EQ(
      everyone[0].script,
      R"(window.__internal_unstable_listeners_function_id__({"event":"tick","payload":"x"}, [2]))");
  EXPECT_EQ(everyone[1].webview_label, "main");
  EXPECT_EQ(
      everyone[1].script,
      R"(window.__internal_unstable_listeners_function_id__({"event":"tick","payload":"x"}, [3,1]))");

  // Listener 1 is left out because its address is the window "main", so the script for "main"
  // lists only 3.
  auto to_aside = registry.raise("tick", nullptr, {EventScope::Kind::Webview, "aside"});
  ASSERT_EQ(to_aside.size(), 2u);  // The "Any" listener in "main" hears it too.
  EXPECT_EQ(
      to_aside[1].script,
      R"(window.__internal_unstable_listeners_function_id__({"event":"tick","payload":null}, [3]))");
  EXPECT_TRUE(registry.raise("tock", nullptr, {}).empty());
}

}  // namespace
}  // namespace quillo
