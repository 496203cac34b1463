#include "host/window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform.hpp"

namespace quillo {
namespace {

// The application as a window sees it, recording what the window asks of it.
class FakeOwner final : public WindowOwner {
 public:
  Dispatcher& dispatcher() override { return dispatcher_; }
  const AppCallback& observer() const override { return observer_; }
  void raise_for_pages(const std::string& label, const WindowEvent&) override {
    raised.push_back(label);
  }
  void run_menu_action(PredefinedAction action, Window& window) override {
    actions.emplace_back(action, &window);
  }
  void window_closed(Window& window) override { closed.push_back(&window); }
  bool app_isolated() const override { return isolated; }

  bool isolated = false;

  std::vector<std::string> raised;
  std::vector<std::pair<PredefinedAction, Window*>> actions;
  std::vector<Window*> closed;
  std::vector<AppEvent> observed;

 private:
  PermissionTable permissions_;
  Dispatcher dispatcher_{permissions_, boost::urls::url("http://app.test/"), "key"};
  AppCallback observer_ = [this](const AppEvent& event) { observed.push_back(event); };
};

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_shared<Window>(owner_, platform_, "main", "http://app.test");
    window_->attach(NativeWindowPtr(new NativeWindow{platform_, "main", *window_}));
    ++platform_.live_windows;
  }

  FakeOwner owner_;
  FakePlatform platform_{nullptr};  // Only its log is used.
  std::shared_ptr<Window> window_;
};

TEST_F(WindowTest, MenuActionsGoToTheOwnerForThisWindow) {
  window_->on_menu_action(PredefinedAction::Copy);
  ASSERT_EQ(owner_.actions.size(), 1U);
  EXPECT_EQ(owner_.actions.front().first, PredefinedAction::Copy);
  EXPECT_EQ(owner_.actions.front().second, window_.get());
}

TEST_F(WindowTest, CloseRequestReachesPagesAndObserverThenTellsTheOwnerOnce) {
  window_->on_close_request();
  EXPECT_EQ(owner_.raised, (std::vector<std::string>{"main", "main"}));  // Close, destroyed.
  EXPECT_EQ(owner_.observed.size(), 2U);
  EXPECT_EQ(owner_.closed, (std::vector<Window*>{window_.get()}));
  EXPECT_EQ(window_->native(), nullptr);
  window_->on_close_request();  // Closed already: nothing more.
  EXPECT_EQ(owner_.closed.size(), 1U);
}

// In an app served isolated, a document the engine would not isolate is never shown: the page
// stays or the window shows its own page instead. Otherwise every document is shown.
TEST_F(WindowTest, ShowsOnlyIsolatedDocumentsOfAnIsolatedApp) {
  const IsolationHeaders isolated{"same-origin", "require-corp"};
  const IsolationHeaders open{};
  struct Case {
    const char* url;
    unsigned status;
    IsolationHeaders headers;
    PageResponse verdict;
  };
  const Case cases[] = {
      {"http://app.test/app/", 200, isolated, PageResponse::Show},
      {"https://elsewhere.test/", 200, isolated, PageResponse::Show},
      {"http://app.test/app/error", 500, isolated, PageResponse::Show},
      {"http://app.test/app/plain", 200, open, PageResponse::Replaced},
      {"http://app.test/app/half", 200, {"same-origin", std::nullopt}, PageResponse::Replaced},
      {"http://app.test/app/error", 500, open, PageResponse::Replaced},
      {"http://app.test:8080/app/", 200, open, PageResponse::Stay},  // Another origin.
      {"https://elsewhere.test/", 200, open, PageResponse::Stay},
      {"http://app.test/app/empty", 204, open, PageResponse::Stay},
      {"http://app.test/app/form", 205, open, PageResponse::Stay},
      {"ipc://localhost/command", 200, open, PageResponse::Replaced},
      {"korvo://localhost/index.html", 500, open, PageResponse::Replaced},
      {"not a url", 0, open, PageResponse::Replaced},
  };
  owner_.isolated = true;
  for (const Case& each : cases) {
    platform_.log.clear();
    EXPECT_EQ(window_->on_page_response(each.url, each.status, each.headers), each.verdict)
        << each.url;
    EXPECT_EQ(platform_.log, std::vector<std::string>{}) << each.url;
    // The window's own page comes in place of the refused load once it has failed.
    const bool replaced = window_->on_load_failed(each.url, LoadFailure::Other);
    EXPECT_EQ(replaced, each.verdict == PageResponse::Replaced) << each.url;
    const std::vector<std::string> own_page = {std::string("own page main ") + each.url +
                                               ": Page not shown"};
    if (replaced) {
      EXPECT_EQ(platform_.log, own_page) << each.url;
    }
  }

  // Only the refused load's own failure brings that page.
  platform_.log.clear();
  const char* plain = "http://app.test/app/plain";
  ASSERT_EQ(window_->on_page_response(plain, 200, open), PageResponse::Replaced);
  EXPECT_FALSE(window_->on_load_failed("http://app.test/app/other", LoadFailure::Other));
  EXPECT_FALSE(window_->on_load_failed(plain, LoadFailure::Other));
  ASSERT_EQ(window_->on_page_response(plain, 200, open), PageResponse::Replaced);
  EXPECT_FALSE(window_->on_load_failed(plain, LoadFailure::Cancelled));
  EXPECT_EQ(platform_.log, std::vector<std::string>{});

  owner_.isolated = false;
  for (const Case& each : cases) {
    EXPECT_EQ(window_->on_page_response(each.url, each.status, each.headers), PageResponse::Show)
        << each.url;
  }
}

// A document that no response brought (about:blank, say) is replaced when it commits; the
// window's own page, and http(s) documents, which all came through a response or from the
// history of those that did, are not.
TEST_F(WindowTest, ReplacesADocumentOfAnIsolatedAppThatNoResponseBrought) {
  const auto own_pages = [this] {
    std::vector<std::string> shown;
    for (const std::string& line : platform_.log) {
      if (line.starts_with("own page ")) shown.push_back(line);
    }
    return shown;
  };
  const std::vector<std::string> replaced{"own page main about:blank: Page not shown"};
  owner_.isolated = true;
  window_->on_page_load("http://app.test/app/", PageLoadStage::Started);
  window_->on_page_load("about:blank", PageLoadStage::Finished);
  EXPECT_EQ(own_pages(), std::vector<std::string>{});

  window_->on_page_load("about:blank", PageLoadStage::Started);
  EXPECT_EQ(own_pages(), replaced);
  platform_.steps_back = 2;
  window_->on_page_load("about:blank", PageLoadStage::Started);  // The window's own page.
  EXPECT_EQ(own_pages(), replaced);
  // Once in the history, it learns how far back the nearest other page is.
  EXPECT_NE(std::find(platform_.log.begin(), platform_.log.end(),
                      "evaluate main window.quilloBackSteps = 2; window.leaveBy?.(2);"),
            platform_.log.end());
  window_->on_page_load("about:blank", PageLoadStage::Started);  // Another one.
  EXPECT_EQ(own_pages().size(), 2U);

  // Without isolation, about:blank is a document like any other.
  platform_.log.clear();
  owner_.isolated = false;
  window_->on_page_load("about:blank", PageLoadStage::Started);
  EXPECT_EQ(own_pages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillo
