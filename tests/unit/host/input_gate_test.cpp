#include "host/input_gate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using Kind = InputGate::Kind;

// A toolkit's queue of events, first in, first out, that counts the references the gate takes.
// Events are named; an event's id is the address of its name.
class FakeQueue : public EventQueue {
 public:
  // An event made by the user, at the end of the queue.
  const std::string& make(const std::string& name, Kind kind, std::uint32_t time = 0,
                          std::vector<std::uint32_t> merged = {}) {
    Made& made = made_[name];
    made = {kind, time, std::move(merged), true};
    queue_.push_back(&made_.find(name)->first);
    return made_.find(name)->first;
  }
  void keep(EventId event) override { ++references_[event]; }
  void drop(EventId event) override {
    ASSERT_GT(references_[event], 0) << name(event);
    --references_[event];
  }
  void put_back(EventId event) override {
    ASSERT_GT(references_[event], 0) << name(event) << " put back without a reference";
    queue_.push_back(event);
  }
  void ask_page() override { ++asked; }
  void page_stalled(bool stalled) override { stalls.push_back(stalled); }

  int asked = 0;                // Questions put to the page.
  std::vector<bool> stalls;     // What the gate said of the page's stalls, in order.
  std::set<std::string> taken;  // Keys a handler of the window takes before the page's view.

  // Delivers everything queued through `gate`, in order, at `now`: the names of what went on.
  std::vector<std::string> deliver(InputGate& gate, InputGate::Clock::time_point now) {
    std::vector<std::string> passed;
    while (!queue_.empty()) {
      EventId id = queue_.front();
      queue_.pop_front();
      const Made& made = made_.at(name(id));
      InputGate::Event event{id, made.kind, made.time, made.merged, made.on_page};
      if (gate.capture(event, now)) continue;
      passed.push_back(name(id));
      const bool key = made.kind == Kind::KeyPress || made.kind == Kind::KeyRelease;
      if (key && !taken.contains(name(id))) gate.key_to_page(id, made.kind, now);
    }
    return passed;
  }
  // A pointer press on the window's own widgets, at the end of the queue.
  void make_off_page(const std::string& name) {
    make(name, Kind::PointerPress);
    made_[name].on_page = false;
  }
  // Drops the first queued event of that name, as the toolkit does with a motion it merges.
  void lose(const std::string& event) { std::erase(queue_, &made_.find(event)->first); }
  // The engine hands an unhandled key press back: the same event, at the end of the queue.
  void engine_returns(const std::string& event) { queue_.push_back(&made_.find(event)->first); }

  int references() const {
    int total = 0;
    for (const auto& [event, count] : references_) total += count;
    return total;
  }

 private:
  struct Made {
    Kind kind = Kind::Other;
    std::uint32_t time = 0;
    std::vector<std::uint32_t> merged;
    bool on_page = true;
  };
  static const std::string& name(EventId id) { return *static_cast<const std::string*>(id); }

  std::map<std::string, Made> made_;
  std::deque<EventId> queue_;
  std::map<EventId, int> references_;
};

using Names = std::vector<std::string>;

class InputGateTest : public testing::Test {
 protected:
  InputGate::Clock::time_point at(std::chrono::milliseconds offset) const {
    return start_ + offset;
  }
  void type(const std::string& key) {
    queue_.make(key + "-down", Kind::KeyPress);
    queue_.make(key + "-up", Kind::KeyRelease);
  }

  FakeQueue queue_;
  InputGate::Clock::time_point start_ = InputGate::Clock::now();
};

TEST_F(InputGateTest, ClickWaitsForTheKeysBeforeItAndTakesLaterInputAlong) {
  {
    InputGate gate(queue_);
    type("a");
    queue_.make("click", Kind::PointerPress);
    queue_.make("release", Kind::Other);
    type("b");
    EXPECT_EQ(queue_.deliver(gate, at(0ms)), (Names{"a-down", "a-up"}));
    gate.key_handed(at(10ms));
    EXPECT_TRUE(queue_.deliver(gate, at(10ms)).empty());
    gate.key_handed(at(20ms));
    EXPECT_EQ(queue_.deliver(gate, at(20ms)), (Names{"click", "release"}));
    gate.press_handed(at(25ms));
    EXPECT_EQ(queue_.deliver(gate, at(25ms)), (Names{"b-down", "b-up"}));
    EXPECT_FALSE(gate.holding());
  }
  EXPECT_EQ(queue_.references(), 0);
}

TEST_F(InputGateTest, NothingWaitsWhenNothingIsPending) {
  InputGate gate(queue_);
  queue_.make("click", Kind::PointerPress);
  queue_.make("move", Kind::Motion, 5);
  type("a");
  EXPECT_EQ(queue_.deliver(gate, at(0ms)), (Names{"click", "move", "a-down", "a-up"}));
}

// A key the page leaves unhandled (a modifier, say) comes back from the engine for the window's
// shortcuts; counted again, it would hold the next click until the keys stall.
TEST_F(InputGateTest, KeyPressTheEngineHandsBackIsNotCountedAgain) {
  {
    InputGate gate(queue_);
    type("shift");
    EXPECT_EQ(queue_.deliver(gate, at(0ms)).size(), 2u);
    gate.key_handed(at(5ms));
    queue_.engine_returns("shift-down");
    gate.key_handed(at(6ms));
    queue_.make("click", Kind::PointerPress);
    EXPECT_EQ(queue_.deliver(gate, at(7ms)), (Names{"shift-down", "click"}));
    EXPECT_EQ(gate.keys().pending(), 0u);
  }
  EXPECT_EQ(queue_.references(), 0);
}

// Whatever comes while held events are on their way back was made after them, and follows them.
TEST_F(InputGateTest, EventsPutBackGoFirstAndOnce) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::PointerPress);
  queue_.deliver(gate, at(0ms));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));  // The click goes back now; a key is typed before it comes through.
  type("b");
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click"}));
  gate.press_handed(at(4ms));
  EXPECT_EQ(queue_.deliver(gate, at(4ms)), (Names{"b-down", "b-up"}));
  EXPECT_EQ(gate.keys().pending(), 2u);  // Each key counted once.
}

// A press put back that must wait again (keys went on before it) keeps its place before the input
// that came after it.
TEST_F(InputGateTest, PressPutBackWaitsAgainInItsPlace) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::PointerPress);
  type("b");
  queue_.make("click2", Kind::PointerPress);
  queue_.deliver(gate, at(0ms));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click"}));
  // b goes on once the page has the click, and click2 must now wait for b.
  gate.press_handed(at(3ms));
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"b-down", "b-up"}));
  type("c");
  EXPECT_TRUE(queue_.deliver(gate, at(4ms)).empty());
  gate.key_handed(at(5ms));
  gate.key_handed(at(6ms));
  EXPECT_EQ(queue_.deliver(gate, at(7ms)), (Names{"click2"}));
  gate.press_handed(at(8ms));
  EXPECT_EQ(queue_.deliver(gate, at(8ms)), (Names{"c-down", "c-up"}));
}

// A motion put back that the toolkit merges into the next one never comes through itself; waiting
// for it would hold every later event.
TEST_F(InputGateTest, MotionMergedAwayIsNotWaitedFor) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::PointerPress, 10);
  queue_.make("move1", Kind::Motion, 20);
  queue_.deliver(gate, at(0ms));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));
  queue_.lose("move1");
  queue_.make("move2", Kind::Motion, 30, {20});
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click", "move2"}));
  gate.press_handed(at(4ms));
  type("b");
  EXPECT_EQ(queue_.deliver(gate, at(4ms)), (Names{"b-down", "b-up"}));
}

// An event put back before one that comes through was dropped on the way: the queue keeps order.
TEST_F(InputGateTest, EventDroppedBeforeALaterOneIsNotWaitedFor) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::PointerPress);
  queue_.make("move", Kind::Motion, 5);
  queue_.make("release", Kind::Other);
  queue_.deliver(gate, at(0ms));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));
  queue_.lose("move");
  queue_.make("move2", Kind::Motion, 6);
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click", "release", "move2"}));
}

// The last event put back is lost with nothing after it: the next input waits at most the return
// timeout, once, and does not restart it.
TEST_F(InputGateTest, LostEventIsForgottenAfterTheReturnTimeout) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::PointerPress);
  queue_.deliver(gate, at(0ms));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));
  queue_.lose("click");
  type("b");
  // Held behind the lost click and put back at once, which tells the gate the click is gone.
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"b-down", "b-up"}));
  EXPECT_FALSE(gate.holding());
}

TEST_F(InputGateTest, StalledKeysReleaseTheClick) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::PointerPress);
  queue_.deliver(gate, at(0ms));
  gate.tick(at(999ms));
  EXPECT_TRUE(gate.holding());
  gate.tick(at(1000ms));
  EXPECT_FALSE(gate.holding());
  EXPECT_EQ(queue_.deliver(gate, at(1001ms)), (Names{"click"}));
}

// A process swap or a crash: the keys sent to the old page will never be heard of.
TEST_F(InputGateTest, PageGoneReleasesAtOnce) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::PointerPress);
  queue_.deliver(gate, at(0ms));
  gate.page_gone();
  EXPECT_EQ(queue_.deliver(gate, at(2ms)), (Names{"click"}));
  queue_.make("click2", Kind::PointerPress);
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click2"}));
}

// The focus went to a frame that runs no script, which never tells of its keys: once the page,
// asked a while later, answers without a frame having told that it took the focus, its keys hold
// no click, and neither do those sent before it was known.
TEST_F(InputGateTest, KeysToAFrameThatNeverTellsHoldNothing) {
  InputGate gate(queue_);
  gate.focus_left(at(0ms));
  type("a");
  queue_.make("click", Kind::PointerPress);
  EXPECT_EQ(queue_.deliver(gate, at(1ms)), (Names{"a-down", "a-up"}));
  gate.tick(at(InputGate::kSilentFrame));
  EXPECT_EQ(queue_.asked, 1);
  EXPECT_TRUE(gate.holding());
  gate.page_answered();  // Not busy, and no frame said it took the focus.
  EXPECT_EQ(queue_.deliver(gate, at(InputGate::kSilentFrame)), (Names{"click"}));
  gate.press_handed(at(550ms));
  type("b");
  queue_.make("click2", Kind::PointerPress);
  EXPECT_EQ(queue_.deliver(gate, at(600ms)), (Names{"b-down", "b-up", "click2"}));
  // Back in a frame that tells: its keys are waited for again.
  gate.focus_entered();
  type("c");
  queue_.make("click3", Kind::PointerPress);
  EXPECT_EQ(queue_.deliver(gate, at(701ms)), (Names{"c-down", "c-up"}));
}

// The focus moved to a frame that tells of its keys: the keys on their way to either frame are
// still waited for, each told of once.
TEST_F(InputGateTest, FocusMovedToAFrameThatTellsKeepsTheCount) {
  InputGate gate(queue_);
  type("a");
  queue_.deliver(gate, at(0ms));
  gate.focus_left(at(1ms));
  gate.focus_entered();
  type("b");
  queue_.make("click", Kind::PointerPress);
  EXPECT_EQ(queue_.deliver(gate, at(2ms)), (Names{"b-down", "b-up"}));
  for (int i = 0; i < 3; ++i) gate.key_handed(at(800ms));
  EXPECT_TRUE(gate.holding());
  gate.key_handed(at(800ms));
  EXPECT_EQ(queue_.deliver(gate, at(801ms)), (Names{"click"}));
}

// Keys that went back behind a held press wait until the page has it: the engine would send them
// on at once, to the frame that had the focus before the click.
TEST_F(InputGateTest, KeysBehindAHeldPressWaitForThePress) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::PointerPress);
  type("z");
  queue_.deliver(gate, at(0ms));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click"}));
  type("y");
  EXPECT_TRUE(queue_.deliver(gate, at(4ms)).empty());
  gate.press_handed(at(5ms));
  EXPECT_EQ(queue_.deliver(gate, at(6ms)), (Names{"z-down", "z-up", "y-down", "y-up"}));
  // A press that was never held adds nothing: the keys after it go on at once.
  gate.key_handed(at(7ms));
  gate.key_handed(at(8ms));
  gate.key_handed(at(9ms));
  gate.key_handed(at(10ms));
  queue_.make("click2", Kind::PointerPress);
  type("x");
  EXPECT_EQ(queue_.deliver(gate, at(11ms)), (Names{"click2", "x-down", "x-up"}));
}

TEST_F(InputGateTest, PressNeverHandedHoldsKeysOnlyUntilTheStall) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::PointerPress);
  type("z");
  queue_.deliver(gate, at(0ms));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click"}));
  gate.tick(at(1002ms));
  EXPECT_TRUE(gate.holding());
  gate.tick(at(1003ms));
  EXPECT_EQ(queue_.deliver(gate, at(1004ms)), (Names{"z-down", "z-up"}));
}

// A shell busy with a flood of input reads none of the page's messages meanwhile: the clock alone
// says nothing of a stall. Only the tick, which runs once the shell has read what the page said,
// judges it.
TEST_F(InputGateTest, ClockAloneNeverEndsAWait) {
  InputGate gate(queue_);
  for (int i = 0; i < 3; ++i) type("k" + std::to_string(i));
  queue_.make("click", Kind::PointerPress);
  queue_.deliver(gate, at(0ms));
  type("late");
  EXPECT_TRUE(queue_.deliver(gate, at(20s)).empty());
  EXPECT_TRUE(gate.holding());
  for (int i = 0; i < 5; ++i) gate.key_handed(at(20s + 1ms));
  gate.tick(at(20s + 2ms));  // Progress just now: no stall.
  EXPECT_TRUE(gate.holding());
  gate.key_handed(at(20s + 3ms));
  EXPECT_EQ(queue_.deliver(gate, at(20s + 4ms)), (Names{"click"}));
}

// A page that hangs at a key: once it has stalled, nothing waits for it, neither the keys and
// clicks held then nor anything after, so the waits never add up; a sign of life ends that.
TEST_F(InputGateTest, StalledPageHoldsNothingUntilItAnswersAgain) {
  InputGate gate(queue_);
  type("hang");
  type("b");
  queue_.make("click", Kind::PointerPress);
  queue_.make("control-q", Kind::KeyPress);
  queue_.deliver(gate, at(0ms));
  gate.key_handed(at(5ms));  // The key that hangs reached the page.
  gate.tick(at(1004ms));
  EXPECT_TRUE(gate.holding());
  EXPECT_TRUE(queue_.stalls.empty());
  gate.tick(at(1005ms));
  EXPECT_EQ(queue_.stalls, std::vector<bool>{true});
  // The click and the key behind it go at once, and wait for nothing afterwards.
  EXPECT_EQ(queue_.deliver(gate, at(1006ms)), (Names{"click", "control-q"}));
  type("c");
  queue_.make("click2", Kind::PointerPress);
  type("d");
  EXPECT_EQ(queue_.deliver(gate, at(1010ms)),
            (Names{"c-down", "c-up", "click2", "d-down", "d-up"}));
  // The page answers again: its keys are waited for from then on.
  gate.key_handed(at(3000ms));
  EXPECT_EQ(queue_.stalls, (std::vector<bool>{true, false}));
  type("e");
  queue_.make("click3", Kind::PointerPress);
  EXPECT_EQ(queue_.deliver(gate, at(3001ms)), (Names{"e-down", "e-up"}));
}

// Keys that one of the window's own handlers takes before the page's view (a shortcut that acts at
// once, the menu bar's key) never reach the page, and hold no click.
TEST_F(InputGateTest, KeysTheWindowTakesHoldNothing) {
  InputGate gate(queue_);
  queue_.make("f10-down", Kind::KeyPress);
  queue_.make("f10-up", Kind::KeyRelease);
  queue_.taken = {"f10-down", "f10-up"};
  queue_.make("click", Kind::PointerPress);
  EXPECT_EQ(queue_.deliver(gate, at(0ms)), (Names{"f10-down", "f10-up", "click"}));
  EXPECT_FALSE(gate.keys().waiting());
}

// The menu bar, the title bar and the notice take their clicks at once; only a press on the page
// can take the focus from the keys on their way.
TEST_F(InputGateTest, ClicksOffThePageAreNotHeld) {
  InputGate gate(queue_);
  type("a");
  queue_.make_off_page("menu-bar");
  queue_.make("click", Kind::PointerPress);
  queue_.make_off_page("title-bar");
  EXPECT_EQ(queue_.deliver(gate, at(0ms)), (Names{"a-down", "a-up", "menu-bar"}));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click", "title-bar"}));
}

// Each report of a handled click is the oldest click's: a late report of an earlier click does not
// let keys past the click held after it.
TEST_F(InputGateTest, LateReportOfAnEarlierClickReleasesNoKeys) {
  InputGate gate(queue_);
  queue_.make("click1", Kind::PointerPress);
  type("a");
  queue_.make("click2", Kind::PointerPress);
  type("z");
  EXPECT_EQ(queue_.deliver(gate, at(0ms)), (Names{"click1", "a-down", "a-up"}));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click2"}));
  gate.press_handed(at(4ms));  // click1's.
  EXPECT_TRUE(queue_.deliver(gate, at(5ms)).empty());
  gate.press_handed(at(6ms));  // click2's.
  EXPECT_EQ(queue_.deliver(gate, at(7ms)), (Names{"z-down", "z-up"}));
}

// Another program takes the focus while keys are on their way: the page's frames lose it and get
// it back without the user moving it, which is no sign of a frame that runs no script.
TEST_F(InputGateTest, FocusLostByTheWindowLeavesTheKeysWaitedFor) {
  InputGate gate(queue_);
  type("a");
  queue_.deliver(gate, at(0ms));
  gate.window_active(false);
  gate.focus_left(at(1ms));
  gate.tick(at(900ms));
  gate.window_active(true);
  gate.focus_entered();
  queue_.make("click", Kind::PointerPress);
  EXPECT_TRUE(queue_.deliver(gate, at(901ms)).empty());
  EXPECT_EQ(queue_.asked, 0);
  // The window lost the focus after the frame did: the frame's question is off too.
  gate.focus_left(at(950ms));
  gate.window_active(false);
  gate.tick(at(1500ms));
  EXPECT_EQ(queue_.asked, 0);
}

// A frame whose page works in a task of its own when the focus moves (a save on blur) tells that
// it took the focus late, after the question went out: the page's answer comes after that word, so
// its keys are still waited for.
TEST_F(InputGateTest, BusyPageIsNotTakenForASilentFrame) {
  InputGate gate(queue_);
  gate.focus_left(at(0ms));
  type("a");
  queue_.make("click", Kind::PointerPress);
  EXPECT_EQ(queue_.deliver(gate, at(1ms)), (Names{"a-down", "a-up"}));
  gate.tick(at(InputGate::kSilentFrame));
  EXPECT_EQ(queue_.asked, 1);
  gate.focus_entered();  // 700 ms of work later.
  gate.page_answered();
  EXPECT_TRUE(gate.holding());
  gate.key_handed(at(701ms));
  gate.key_handed(at(702ms));
  EXPECT_EQ(queue_.deliver(gate, at(703ms)), (Names{"click"}));
}

// A frame that ran no script gets a document that runs script while it keeps the focus: its first
// key told of shows it, and the keys after it are waited for again.
TEST_F(InputGateTest, FrameThatStartsTellingIsWaitedForAgain) {
  InputGate gate(queue_);
  gate.focus_left(at(0ms));
  gate.tick(at(InputGate::kSilentFrame));
  gate.page_answered();
  ASSERT_FALSE(gate.counting());
  type("a");
  queue_.deliver(gate, at(600ms));
  gate.key_handed(at(601ms));
  EXPECT_TRUE(gate.counting());
  type("b");
  queue_.make("click", Kind::PointerPress);
  EXPECT_EQ(queue_.deliver(gate, at(602ms)), (Names{"b-down", "b-up"}));
}

TEST_F(InputGateTest, EveryReferenceIsGivenBack) {
  {
    InputGate gate(queue_);
    for (int i = 0; i < 300; ++i) type("k" + std::to_string(i));
    queue_.make("click", Kind::PointerPress);
    queue_.make("move", Kind::Motion, 1);
    queue_.deliver(gate, at(0ms));
    gate.key_handed(at(1ms));
    EXPECT_GT(queue_.references(), 0);
  }
  EXPECT_EQ(queue_.references(), 0);
}

}  // namespace
}  // namespace quillo
