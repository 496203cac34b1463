#include "host/page_watch.hpp"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using State = PageWatch::State;

TEST(PageWatch, NetworkFailuresShowTheOfflinePageAndRetryWithGrowingPauses) {
  PageWatch watch;
  std::vector<std::chrono::milliseconds> pauses;
  for (int i = 0; i < 8; ++i) {
    const auto pause = watch.load_failed(LoadFailure::Network);
    ASSERT_TRUE(pause.has_value());
    pauses.push_back(*pause);
    EXPECT_EQ(watch.state(), State::Offline);
    watch.committed();  // The offline page itself.
    EXPECT_EQ(watch.state(), State::Offline);
  }
  EXPECT_EQ(pauses,
            (std::vector<std::chrono::milliseconds>{5s, 10s, 20s, 40s, 60s, 60s, 60s, 60s}));
  EXPECT_TRUE(watch.network_available());

  // Once the page is back, the next failure starts again from the first pause.
  watch.committed();
  EXPECT_EQ(watch.state(), State::Live);
  EXPECT_FALSE(watch.network_available());
  EXPECT_EQ(watch.load_failed(LoadFailure::Network), std::chrono::milliseconds{5s});
}

TEST(PageWatch, ManyFailuresNeverOverflowThePause) {
  PageWatch watch;
  for (int i = 0; i < 100; ++i) watch.load_failed(LoadFailure::Network);
  EXPECT_EQ(watch.load_failed(LoadFailure::Network), std::chrono::milliseconds{60s});
}

TEST(PageWatch, CancelledAndOtherFailuresAreLeftToTheEngine) {
  for (const auto failure : {LoadFailure::Cancelled, LoadFailure::Other}) {
    PageWatch watch;
    EXPECT_EQ(watch.load_failed(failure), std::nullopt);
    EXPECT_EQ(watch.state(), State::Live);
    EXPECT_FALSE(watch.network_available());
  }
}

TEST(PageWatch, AnEndedPageStaysGoneUntilTheUserReloads) {
  PageWatch watch;
  watch.process_ended();
  EXPECT_EQ(watch.state(), State::Gone);
  EXPECT_TRUE(watch.shortcuts_skip_page());
  // Neither the engine's reports nor the network bring it back by themselves.
  watch.responsiveness_changed(true);
  watch.page_answered();
  EXPECT_FALSE(watch.network_available());
  EXPECT_EQ(watch.state(), State::Gone);

  watch.reload_requested();
  EXPECT_EQ(watch.state(), State::Live);
  EXPECT_FALSE(watch.shortcuts_skip_page());
}

TEST(PageWatch, AnOfflinePageWhoseProcessEndsIsGone) {
  PageWatch watch;
  watch.load_failed(LoadFailure::Network);
  watch.process_ended();
  EXPECT_EQ(watch.state(), State::Gone);
  EXPECT_FALSE(watch.network_available());
  watch.reload_requested();
  watch.committed();
  EXPECT_EQ(watch.state(), State::Live);
}

TEST(PageWatch, ShortcutsWaitForAnAnsweringPageOnly) {
  PageWatch watch;
  EXPECT_FALSE(watch.shortcuts_skip_page());

  // The page answers: it took the key or let it come back, and nothing is left to run.
  watch.key_offered();
  watch.page_answered();
  EXPECT_FALSE(watch.answer_timed_out());
  EXPECT_EQ(watch.state(), State::Live);

  // No answer in time: the shortcut runs and the next ones skip the page.
  watch.key_offered();
  EXPECT_TRUE(watch.answer_timed_out());
  EXPECT_EQ(watch.state(), State::Unresponsive);
  EXPECT_TRUE(watch.shortcuts_skip_page());
  EXPECT_FALSE(watch.answer_timed_out());  // It runs once.

  // A late answer, or the engine's word, makes it live again.
  watch.page_answered();
  EXPECT_FALSE(watch.shortcuts_skip_page());
  watch.responsiveness_changed(false);
  EXPECT_TRUE(watch.shortcuts_skip_page());
  watch.responsiveness_changed(true);
  EXPECT_FALSE(watch.shortcuts_skip_page());
}

TEST(PageWatch, AShortcutWaitingWhenThePageEndsStillRuns) {
  // An ended page never answers; the key the user pressed still counts.
  PageWatch watch;
  watch.key_offered();
  watch.process_ended();
  EXPECT_TRUE(watch.answer_timed_out());
  EXPECT_EQ(watch.state(), State::Gone);
}

}  // namespace
}  // namespace quillo
