/*
 * Pins down how close and exit requests are decided, in what order observers hear window events,
 * and how scale, theme and drag values are filtered. The dispatch tests build an Observers
 * recorder, pass the callbacks it makes to a run or dispatch function, then check the recorded
 * calls or the returned decision. Callbacks return nothing, so they object to a request by sending
 * through the HoldBack carried in the event. The scale and theme tests instead keep the stored
 * value in a local variable that the tested function updates in place.
 */
#include "host/events.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(HoldBack, OneShot) {
  const HoldBack unsent;
  EXPECT_FALSE(unsent.take());

  const HoldBack sent;
  const HoldBack copy = sent;  // Listeners get copies; they share the signal.
  // Two sends still make one signal, so the second take() below finds nothing left.
  copy.send();
  copy.send();
  EXPECT_TRUE(sent.take());
  EXPECT_FALSE(sent.take());  // Read once.

  // The first take() settles the signal even when nothing was sent, so a later send cannot reopen
  // it.
  const HoldBack late;
  EXPECT_FALSE(late.take());
  late.send();  // After the read: no effect.
  EXPECT_FALSE(late.take());
}

// Records what each observer saw, in order.
struct Observers {
  std::vector<std::string> calls;
  std::vector<HoldBack> kept;  // Handles a listener keeps to send later.

  // The callback captures `this`, so the Observers must stay in place and outlive it; the name and
  // flag are copied in.
  WindowEventListener listener(std::string name, bool hold_back = false) {
    return [this, name, hold_back](const WindowEvent& event) {
      calls.push_back(name + ":" + std::string(page_event_name(event)));
      if (const auto* close = std::get_if<CloseRequested>(&event)) {
        if (hold_back) close->hold_back.send();
        // The kept copy shares its signal with the event's handle, which lets a test send through
        // it after the request has been decided.
        kept.push_back(close->hold_back);
      }
    };
  }

  // One callback serves both window events and exit requests, and `hold_back` applies to close and
  // exit alike. The "app:" prefix and window label keep its entries apart from those of listeners.
  AppCallback app(bool hold_back = false) {
    return [this, hold_back](const AppEvent& event) {
      if (const auto* window = std::get_if<WindowEventFor>(&event)) {
        calls.push_back("app:" + window->label + ":" + std::string(page_event_name(window->event)));
        if (const auto* close = std::get_if<CloseRequested>(&window->event)) {
          if (hold_back) close->hold_back.send();
        }
      }
      if (const auto* exit = std::get_if<ExitRequested>(&event)) {
        calls.push_back("app:exit-requested");
        if (hold_back) exit->hold_back.send();
      }
    };
  }
};

TEST(CloseRequest, ClosesUnlessSomeoneHoldsBack) {
  struct Case {
    const char* name;
    bool listener_holds;
    bool app_holds;
    bool closes;
  };
  // A single objection is enough, whichever side it comes from: in the "listener" row the
  // application does not object, yet the window stays open.
  for (const Case& c : {Case{"nobody", false, false, true}, Case{"listener", true, false, false},
                        Case{"app", false, true, false}}) {
    Observers observers;
    const bool closes = run_close_request("main", {observers.listener("emitter", c.listener_holds)},
                                          observers.app(c.app_holds));
    EXPECT_EQ(closes, c.closes) << c.name;
  }
}

TEST(CloseRequest, ListenersRunBeforeTheApplication) {
  Observers observers;
  EXPECT_TRUE(run_close_request("main", {observers.listener("a"), observers.listener("b")},
                                observers.app()));
  EXPECT_EQ(observers.calls,
            (std::vector<std::string>{"a:korvo://close-requested", "b:korvo://close-requested",
                                      "app:main:korvo://close-requested"}));
}

TEST(CloseRequest, SendAfterTheReadIsIgnored) {
  Observers observers;
  EXPECT_TRUE(run_close_request("main", {observers.listener("late")}, {}));
  ASSERT_EQ(observers.kept.size(), 1U);
  // The request has already read this signal, so the late send is lost and take() reports false.
  observers.kept[0].send();
  EXPECT_FALSE(observers.kept[0].take());
}

TEST(CloseRequest, EmptyCallbacksAreSkipped) {
  EXPECT_TRUE(run_close_request("main", {WindowEventListener{}}, AppCallback{}));
}

// The order is the reverse of a close request, where the listeners come first.
TEST(WindowEvents, ApplicationSeesOtherEventsFirst) {
  Observers observers;
  dispatch_window_event("main", Resized{800, 600}, {observers.listener("a")}, observers.app());
  EXPECT_EQ(observers.calls,
            (std::vector<std::string>{"app:main:korvo://resize", "a:korvo://resize"}));
}

TEST(WindowEvents, PageEventNames) {
  const std::vector<std::pair<WindowEvent, std::string>> cases = {
      {CloseRequested{}, "korvo://close-requested"},
      {Destroyed{}, "korvo://destroyed"},
      {Resized{}, "korvo://resize"},
      {Focused{}, "korvo://focus"},
      {Unfocused{}, "korvo://blur"},
      {ScaleFactorChanged{}, "korvo://scale-change"},
      {ThemeChanged{}, "korvo://theme-changed"},
      {DragEnter{}, "korvo://drag-enter"},
      {DragOver{}, "korvo://drag-over"},
      {DragDrop{}, "korvo://drag-drop"},
      {DragLeave{}, "korvo://drag-leave"},
  };
  for (const auto& [event, name] : cases) EXPECT_EQ(page_event_name(event), name);
}

TEST(ExitRequest, CodeOrHeldBack) {
  Observers observers;
  // Without a code the exit proceeds with 0, which must stay distinct from the empty result of a
  // held-back exit.
  EXPECT_EQ(run_exit_request(std::nullopt, observers.app()), 0);
  EXPECT_EQ(run_exit_request(3, observers.app()), 3);
  EXPECT_EQ(run_exit_request(3, {}), 3);
  EXPECT_EQ(run_exit_request(std::nullopt, observers.app(true)), std::nullopt);
  // Four requests were run, but the one with an empty callback recorded nothing.
  EXPECT_EQ(observers.calls.size(), 3U);
}

TEST(ScaleFactor, RaisedOnlyForARealChange) {
  double stored = 1.0;
  EXPECT_FALSE(update_scale_factor(stored, 1.0));
  // Half an epsilon is a tie that rounds to even, so this sum is 1.0 itself.
  EXPECT_FALSE(update_scale_factor(stored, 1.0 + std::numeric_limits<double>::epsilon() / 2));
  EXPECT_EQ(stored, 1.0);
  EXPECT_TRUE(update_scale_factor(stored, 2.0));
  EXPECT_EQ(stored, 2.0);  // Updated before the event is raised.
  EXPECT_FALSE(update_scale_factor(stored, 2.0));
  // NaN compares unequal to everything, so a plain inequality test would accept and store it.
  EXPECT_FALSE(update_scale_factor(stored, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(stored, 2.0);
}

TEST(Theme, RaisedOnlyWhenItDiffers) {
  Theme recorded = Theme::Light;
  EXPECT_FALSE(update_theme(recorded, Theme::Light));
  EXPECT_TRUE(update_theme(recorded, Theme::Dark));
  EXPECT_EQ(recorded, Theme::Dark);
  EXPECT_FALSE(update_theme(recorded, Theme::Dark));
}

TEST(DragCoordinate, TruncatesAndSaturates) {
  // The fraction is cut toward zero, so -12.9 gives -12 and not -13. Converting NaN or an
  // out-of-range double to an integer is undefined in C++, so those inputs need results of their
  // own: 0 for NaN, the nearest limit for the others.
  const std::vector<std::pair<double, std::int32_t>> cases = {
      {12.9, 12},
      {-12.9, -12},
      {0.0, 0},
      {1e12, std::numeric_limits<std::int32_t>::max()},
      {-1e12, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
  };
  for (const auto& [points, expected] : cases)
    EXPECT_EQ(drag_coordinate(points), expected) << points;
}

}  // namespace
}  // namespace quillo
