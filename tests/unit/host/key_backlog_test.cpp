#include "host/key_backlog.hpp"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using namespace std::chrono_literals;

class KeyBacklogTest : public testing::Test {
 protected:
  KeyBacklog::Clock::time_point at(std::chrono::milliseconds offset) const {
    return start_ + offset;
  }

  KeyBacklog keys_;
  KeyBacklog::Clock::time_point start_ = KeyBacklog::Clock::now();
};

TEST_F(KeyBacklogTest, NothingSentNothingToWaitFor) { EXPECT_FALSE(keys_.waiting()); }

TEST_F(KeyBacklogTest, WaitsUntilEveryKeySentWasHanded) {
  for (int i = 0; i < 4; ++i) keys_.sent(at(0ms));
  for (int i = 0; i < 3; ++i) {
    keys_.handed(at(30ms));
    EXPECT_TRUE(keys_.waiting()) << i;
  }
  keys_.handed(at(60ms));
  EXPECT_FALSE(keys_.waiting());
}

TEST_F(KeyBacklogTest, MoreHandedThanSentChangesNothing) {
  keys_.handed(at(0ms));  // A key the shell did not see go.
  keys_.sent(at(1ms));
  EXPECT_TRUE(keys_.waiting());
  keys_.handed(at(3ms));
  keys_.handed(at(4ms));
  EXPECT_FALSE(keys_.waiting());
  keys_.sent(at(6ms));
  EXPECT_TRUE(keys_.waiting());
}

TEST_F(KeyBacklogTest, KeysStallWhenNothingIsHeard) {
  keys_.sent(at(0ms));
  keys_.sent(at(500ms));
  EXPECT_FALSE(keys_.stalled(at(999ms)));
  EXPECT_TRUE(keys_.stalled(at(1000ms)));
  EXPECT_TRUE(keys_.waiting());  // Until the one who judges stalls clears them.
}

TEST_F(KeyBacklogTest, ProgressKeepsTheWaitGoing) {
  for (int i = 0; i < 40; ++i) keys_.sent(at(0ms));
  // The page is handed one key every 100 ms: 4 s in all, each step well inside the timeout.
  for (int i = 1; i < 40; ++i) {
    keys_.handed(at(100ms * i));
    EXPECT_FALSE(keys_.stalled(at(100ms * i + 900ms))) << i;
  }
}

// The gate clears stalled keys; the count and the totals go on from there.
TEST_F(KeyBacklogTest, KeysAfterAStallStartAFreshCount) {
  keys_.sent(at(0ms));  // Never handed.
  ASSERT_TRUE(keys_.stalled(at(1000ms)));
  keys_.clear();
  keys_.sent(at(2000ms));
  EXPECT_EQ(keys_.pending(), 1u);
  EXPECT_FALSE(keys_.stalled(at(2500ms)));
  keys_.handed(at(2600ms));
  EXPECT_FALSE(keys_.waiting());
  EXPECT_EQ(keys_.sent_total(), 2u);
  EXPECT_EQ(keys_.handed_total(), 2u);
}

TEST_F(KeyBacklogTest, ClearForgetsEverything) {
  keys_.sent(at(0ms));
  keys_.clear();
  EXPECT_FALSE(keys_.waiting());
}

}  // namespace
}  // namespace quillo
