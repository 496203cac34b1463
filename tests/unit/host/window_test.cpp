#include "host/window.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillo
