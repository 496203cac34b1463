// Calls a page makes while it goes away, stays or comes back, or only acts as if it went and came
// back: each one settles in the document that made it, on both roads to the host.

#include <signal.h>

#include <boost/json/serialize.hpp>
#include <ostream>
#include <string>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

// What every page below starts with: `outcome(promise)` settles with {value} or {error}, or with
// "pending" when the call has not settled within five seconds; `useRoad()` moves the bridge to
// the message channel for good when the case asks for it.
constexpr const char* kPrelude = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>
  const internals = window.__KORVO_INTERNALS__;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const outcome = (promise) => Promise.race([
    promise.then((value) => ({value}), (error) => ({error: String(error)})),
    sleep(5000).then(() => 'pending'),
  ]);
  async function useRoad() {
    if ('__ROAD__' !== 'message') return;
    // A header value the fetch cannot carry moves the bridge to the message channel for good.
    internals.invoke('quillo_switch', {}, {headers: {'X-Probe': '\u20ac'}}).catch(() => {});
    await sleep(300);
  }
</script>)";

// On its first show the app's page goes on to a page of its own site or of another one (which
// the engine gives a process of its own), which goes back at once. The page is cacheable, so
// Back brings the same document back. Reports "back" with the outcome of each call it made in
// its pagehide handler, and of one call made after its return.
constexpr const char* kHidingPage = R"(<script>
  let hiding = [];
  addEventListener('pagehide', (event) => {
    if (!event.persisted) return;
    hiding = [1, 2, 3].map((n) => internals.invoke('quillo_hiding_' + n));
  });
  addEventListener('pageshow', async (event) => {
    if (event.persisted) {
      const outcomes = await Promise.all(hiding.map(outcome));
      const after = await outcome(internals.invoke('quillo_after_return'));
      report('back', {outcomes, after});
      return;
    }
    await useRoad();
    await report('shown', true);
    location.href = '__NEXT__';
  });
</script>)";

constexpr const char* kNextPage = R"(<!doctype html>
<title>next</title>
<script>addEventListener('load', () => setTimeout(() => history.back(), 300));</script>)";

// Makes three calls and goes to an attachment at once: the navigation is dropped and the page
// stays. Reports "stayed" with the outcome of each call, and of one call made afterwards.
constexpr const char* kStayingPage = R"(<script>
  addEventListener('load', async () => {
    await useRoad();
    const leaving = [1, 2, 3].map((n) => internals.invoke('quillo_leaving_' + n));
    location.href = '/export.csv';
    const outcomes = await Promise.all(leaving.map(outcome));
    await sleep(500);
    const after = await outcome(internals.invoke('quillo_after_stay'));
    report('stayed', {outcomes, after, url: location.href});
  });
</script>)";

// Twenty calls are out when the page dispatches a pagehide and a pageshow of its own, both
// persisted, as if it had gone into the back-forward cache and come back: ten calls before the
// pagehide, ten between the two. Reports "forged" with the outcome of each call.
constexpr const char* kForgingPage = R"(<script>
  addEventListener('load', async () => {
    await useRoad();
    const forge = (type) => dispatchEvent(new PageTransitionEvent(type, {persisted: true}));
    const calls = [];
    const call = (n) => calls.push(internals.invoke('quillo_forged_' + n));
    for (let n = 1; n <= 10; n++) call(n);
    forge('pagehide');
    for (let n = 11; n <= 20; n++) call(n);
    forge('pageshow');
    report('forged', {outcomes: await Promise.all(calls.map(outcome))});
  });
</script>)";

constexpr const char* kLostAnswer =
    "the answer to this call could not reach the page: the page was hidden while the call was made";

struct LifeCase {
  const char* name;
  const char* road;  // "scheme" or "message"
  const char* host;  // Of the page the app's page goes on to: 127.0.0.1 is the app's site.

  friend void PrintTo(const LifeCase& each, std::ostream* out) { *out << each.name; }
};

class PageLifeTest : public ShellFixture, public ::testing::WithParamInterface<LifeCase> {
 protected:
  std::string page(const char* body) const {
    return replaced(kPrelude, "__ROAD__", GetParam().road) + body;
  }

  // The call was rejected with `wanted` (or `also`, when given).
  static void expect_rejected(const boost::json::value& outcome, const std::string& wanted,
                              const char* also = nullptr) {
    const auto* error = outcome.is_object() ? outcome.as_object().if_contains("error") : nullptr;
    const std::string text = error && error->is_string() ? std::string(error->get_string()) : "";
    EXPECT_TRUE(text == wanted || (also != nullptr && text == also))
        << "wanted \"" << wanted << "\"" << (also ? " or the lost answer" : "") << "; got "
        << boost::json::serialize(outcome);
  }

  void end(ShellProcess& shell) {
    shell.signal(SIGTERM);
    EXPECT_TRUE(shell.wait_exit(kExitTimeout).ok());
  }
};

// Each call made while the page went into the back-forward cache is answered, or rejected
// because its answer could not reach the page; none is left waiting.
TEST_P(PageLifeTest, CallsMadeWhileHidingSettleWhenThePageComesBack) {
  const auto address = compiled_app_address();
  ASSERT_TRUE(address.ok());
  const std::string next =
      "http://" + std::string(GetParam().host) + ":" + std::to_string(address->port) + "/next.html";
  start_server(
      {{"/app/", replaced(page(kHidingPage), "__NEXT__", next)}, {"/next.html", kNextPage}});
  if (IsSkipped() || HasFatalFailure()) return;
  auto shell = start_shell({}, "shown");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(wait_report(*shell, "back", 30s));
  const auto& outcomes = last_report_.at("outcomes").as_array();
  ASSERT_EQ(outcomes.size(), 3U) << boost::json::serialize(last_report_);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    expect_rejected(outcomes[i], "Command quillo_hiding_" + std::to_string(i + 1) + " not found",
                    kLostAnswer);
  }
  expect_rejected(last_report_.at("after"), "Command quillo_after_return not found");
  end(*shell);
}

class DroppedNavigationTest : public PageLifeTest {};

// A navigation that never commits leaves the page where it was, and its calls are answered.
TEST_P(DroppedNavigationTest, CallsOutMeanwhileAreAnswered) {
  start_server({{"/app/", page(kStayingPage)}});
  if (IsSkipped() || HasFatalFailure()) return;
  server_.add_page("/export.csv", {"a,b\n", "text/csv", {{"Content-Disposition", "attachment"}}});
  auto shell = start_shell({}, "stayed");
  ASSERT_TRUE(shell);
  const auto& outcomes = last_report_.at("outcomes").as_array();
  ASSERT_EQ(outcomes.size(), 3U) << boost::json::serialize(last_report_);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    expect_rejected(outcomes[i], "Command quillo_leaving_" + std::to_string(i + 1) + " not found");
  }
  expect_rejected(last_report_.at("after"), "Command quillo_after_stay not found");
  EXPECT_EQ(boost::json::serialize(last_report_.at("url")), boost::json::serialize(address_.url))
      << "the page did not stay";
  end(*shell);
}

class ForgedPageTransitionTest : public PageLifeTest {};

// Only the engine's pagehide and pageshow tell the bridge that the page went into the
// back-forward cache and came back; the page's own change nothing, and each call gets the host's
// answer.
TEST_P(ForgedPageTransitionTest, CallsOutMeanwhileAreAnswered) {
  start_server({{"/app/", page(kForgingPage)}});
  if (IsSkipped() || HasFatalFailure()) return;
  auto shell = start_shell({}, "forged");
  ASSERT_TRUE(shell);
  const auto& outcomes = last_report_.at("outcomes").as_array();
  ASSERT_EQ(outcomes.size(), 20U) << boost::json::serialize(last_report_);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    expect_rejected(outcomes[i], "Command quillo_forged_" + std::to_string(i + 1) + " not found");
  }
  end(*shell);
}

INSTANTIATE_TEST_SUITE_P(Roads, PageLifeTest,
                         ::testing::Values(LifeCase{"Scheme", "scheme", "127.0.0.1"},
                                           LifeCase{"Message", "message", "127.0.0.1"},
                                           LifeCase{"SchemeAcrossSites", "scheme", "localhost"},
                                           LifeCase{"MessageAcrossSites", "message", "localhost"}),
                         [](const auto& each) { return std::string(each.param.name); });
INSTANTIATE_TEST_SUITE_P(Roads, DroppedNavigationTest,
                         ::testing::Values(LifeCase{"Scheme", "scheme", "127.0.0.1"},
                                           LifeCase{"Message", "message", "127.0.0.1"}),
                         [](const auto& each) { return std::string(each.param.name); });
INSTANTIATE_TEST_SUITE_P(Roads, ForgedPageTransitionTest,
                         ::testing::Values(LifeCase{"Scheme", "scheme", "127.0.0.1"},
                                           LifeCase{"Message", "message", "127.0.0.1"}),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace quillo::e2e
