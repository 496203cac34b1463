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

TEST_F(KeyBacklogTest, NothingSentNothingToWaitFor) { EXPECT_FALSE(keys_.waiting(at(0ms))); }

TEST_F(KeyBacklogTest, WaitsUntilEveryKeySentWasHanded) {
  for (int i = 0; i < 4; ++i) keys_.sent(at(0ms));
  for (int i = 0; i < 3; ++i) {
    keys_.handed(at(30ms));
    EXPECT_TRUE(keys_.waiting(at(31ms))) << i;
  }
  keys_.handed(at(60ms));
  EXPECT_FALSE(keys_.waiting(at(61ms)));
}

TEST_F(KeyBacklogTest, MoreHandedThanSentChangesNothing) {
  keys_.handed(at(0ms));  // A key the shell did not see go.
  keys_.sent(at(1ms));
  EXPECT_TRUE(keys_.waiting(at(2ms)));
  keys_.handed(at(3ms));
  keys_.handed(at(4ms));
  EXPECT_FALSE(keys_.waiting(at(5ms)));
  keys_.sent(at(6ms));
  EXPECT_TRUE(keys_.waiting(at(7ms)));
}

TEST_F(KeyBacklogTest, KeysStallWhenNothingIsHeard) {
  keys_.sent(at(0ms));
  keys_.sent(at(500ms));
  EXPECT_TRUE(keys_.waiting(at(999ms)));
  EXPECT_FALSE(keys_.waiting(at(1000ms)));
}

TEST_F(KeyBacklogTest, ProgressKeepsTheWaitGoing) {
  for (int i = 0; i < 40; ++i) keys_.sent(at(0ms));
  // The page is handed one key every 100 ms: 4 s in all, each step well inside the timeout.
  for (int i = 1; i < 40; ++i) {
    keys_.handed(at(100ms * i));
    EXPECT_TRUE(keys_.waiting(at(100ms * i + 900ms))) << i;
  }
}

TEST_F(KeyBacklogTest, KeysAfterAStallStartAFreshCount) {
  keys_.sent(at(0ms));  // Never handed.
  keys_.sent(at(2000ms));
  EXPECT_EQ(keys_.pending(), 1u);
  EXPECT_TRUE(keys_.waiting(at(2500ms)));
  keys_.handed(at(2600ms));
  EXPECT_FALSE(keys_.waiting(at(2600ms)));
}

TEST_F(KeyBacklogTest, ClearForgetsEverything) {
  keys_.sent(at(0ms));
  keys_.clear();
  EXPECT_FALSE(keys_.waiting(at(1ms)));
}

}  // namespace
}  // namespace quillo
