#include "host/input_gate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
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
    made = {kind, time, std::move(merged)};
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

  // Delivers everything queued through `gate`, in order, at `now`: the names of what went on.
  std::vector<std::string> deliver(InputGate& gate, InputGate::Clock::time_point now) {
    std::vector<std::string> passed;
    while (!queue_.empty()) {
      EventId id = queue_.front();
      queue_.pop_front();
      const Made& made = made_.at(name(id));
      if (!gate.capture({id, made.kind, made.time, made.merged}, now)) passed.push_back(name(id));
    }
    return passed;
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
    queue_.make("click", Kind::Press);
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
  queue_.make("click", Kind::Press);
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
    queue_.make("click", Kind::Press);
    EXPECT_EQ(queue_.deliver(gate, at(7ms)), (Names{"shift-down", "click"}));
    EXPECT_EQ(gate.keys().pending(), 0u);
  }
  EXPECT_EQ(queue_.references(), 0);
}

// Whatever comes while held events are on their way back was made after them, and follows them.
TEST_F(InputGateTest, EventsPutBackGoFirstAndOnce) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::Press);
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
  queue_.make("click", Kind::Press);
  type("b");
  queue_.make("click2", Kind::Press);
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
  queue_.make("click", Kind::Press, 10);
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
  queue_.make("click", Kind::Press);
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
  queue_.make("click", Kind::Press);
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
  queue_.make("click", Kind::Press);
  queue_.deliver(gate, at(0ms));
  gate.release_if_done(at(999ms));
  EXPECT_TRUE(gate.holding());
  gate.release_if_done(at(1000ms));
  EXPECT_FALSE(gate.holding());
  EXPECT_EQ(queue_.deliver(gate, at(1001ms)), (Names{"click"}));
}

// A process swap or a crash: the keys sent to the old page will never be heard of.
TEST_F(InputGateTest, PageGoneReleasesAtOnce) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::Press);
  queue_.deliver(gate, at(0ms));
  gate.page_gone(at(1ms));
  EXPECT_EQ(queue_.deliver(gate, at(2ms)), (Names{"click"}));
  queue_.make("click2", Kind::Press);
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click2"}));
}

// The focus went to a frame that runs no script, which never tells of its keys: once it has been
// silent for long enough, its keys hold no click, and neither do those sent before it was known.
// Until then a click waits for them at most that long.
TEST_F(InputGateTest, KeysToAFrameThatNeverTellsHoldNothing) {
  InputGate gate(queue_);
  gate.focus_left(at(0ms));
  type("a");
  queue_.make("click", Kind::Press);
  EXPECT_EQ(queue_.deliver(gate, at(1ms)), (Names{"a-down", "a-up"}));
  gate.release_if_done(at(InputGate::kSilentFrame));
  EXPECT_EQ(queue_.deliver(gate, at(InputGate::kSilentFrame)), (Names{"click"}));
  gate.press_handed(at(550ms));
  type("b");
  queue_.make("click2", Kind::Press);
  EXPECT_EQ(queue_.deliver(gate, at(600ms)), (Names{"b-down", "b-up", "click2"}));
  // Back in a frame that tells: its keys are waited for again.
  gate.focus_entered();
  type("c");
  queue_.make("click3", Kind::Press);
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
  queue_.make("click", Kind::Press);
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
  queue_.make("click", Kind::Press);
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
  queue_.make("click2", Kind::Press);
  type("x");
  EXPECT_EQ(queue_.deliver(gate, at(11ms)), (Names{"click2", "x-down", "x-up"}));
}

TEST_F(InputGateTest, PressNeverHandedHoldsKeysOnlyUntilTheStall) {
  InputGate gate(queue_);
  type("a");
  queue_.make("click", Kind::Press);
  type("z");
  queue_.deliver(gate, at(0ms));
  gate.key_handed(at(1ms));
  gate.key_handed(at(2ms));
  EXPECT_EQ(queue_.deliver(gate, at(3ms)), (Names{"click"}));
  gate.release_if_done(at(1002ms));
  EXPECT_TRUE(gate.holding());
  gate.release_if_done(at(1003ms));
  EXPECT_EQ(queue_.deliver(gate, at(1004ms)), (Names{"z-down", "z-up"}));
}

TEST_F(InputGateTest, EveryReferenceIsGivenBack) {
  {
    InputGate gate(queue_);
    for (int i = 0; i < 300; ++i) type("k" + std::to_string(i));
    queue_.make("click", Kind::Press);
    queue_.make("move", Kind::Motion, 1);
    queue_.deliver(gate, at(0ms));
    gate.key_handed(at(1ms));
    EXPECT_GT(queue_.references(), 0);
  }
  EXPECT_EQ(queue_.references(), 0);
}

}  // namespace
}  // namespace quillo
