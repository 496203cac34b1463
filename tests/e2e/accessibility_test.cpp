// What a screen reader finds of the shell on the accessibility bus.

#include <signal.h>

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

constexpr const char* kLoadPage = R"(<!doctype html>
<title>e2e</title>
<script src="/e2e/report.js"></script>
<script>report('load', true);</script>)";

std::string name_of(const boost::json::object& node) {
  const auto* name = node.if_contains("name");
  return name != nullptr && name->is_string() ? std::string(name->get_string()) : "";
}

class AccessibilityTest : public ShellFixture {};

TEST_F(AccessibilityTest, ApplicationMenuBarAndMenusHaveNamesAndMnemonics) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "no session bus, so no accessibility bus; scripts/test.sh starts one";
  }
  start_server({{"/app/", kLoadPage}});
  if (IsSkipped() || HasFatalFailure()) return;
  auto shell = start_shell({}, "load");
  ASSERT_TRUE(shell);

  auto tree = accessibility_tree(shell->pid());
  ASSERT_TRUE(tree.ok()) << tree.error().message;
  EXPECT_EQ(tree->at("name"), "Quillo") << *tree;
  // The window keeps the identifier as its class, which matches it to its desktop entry.
  const auto wm_class = display_->wm_class(window_);
  ASSERT_TRUE(wm_class.ok()) << wm_class.error().message;
  EXPECT_EQ(*wm_class, compiled_app_id() + "." + compiled_app_id());
  const auto bars = find_nodes(tree->at("tree"), "menu bar");
  ASSERT_EQ(bars.size(), 1U) << *tree;
  EXPECT_EQ(name_of(*bars.front()), "Main menu");
  std::vector<std::string> titles;
  for (const auto& child : bars.front()->at("children").as_array()) {
    titles.push_back(name_of(child.as_object()));
  }
  // Help has no items on Linux; it is left out rather than open as an empty box.
  EXPECT_EQ(titles, (std::vector<std::string>{"Quillo", "File", "Edit", "View", "Window"}));

  // Alt and the underlined letter open a menu, which carries its title as its name. GTK puts a
  // menu on the bus once it has been opened (and 4.8 marks nothing as showing).
  EXPECT_TRUE(find_nodes(tree->at("tree"), "menu").empty()) << *tree;
  ASSERT_TRUE(display_->focus(window_).ok());
  ASSERT_TRUE(display_->press_keys("Alt+f").ok());
  bool opened = poll_until(
      [&] {
        tree = accessibility_tree(shell->pid());
        return tree.ok() && find_nodes(tree->at("tree"), "menu", "File").size() == 1;
      },
      5s);
  EXPECT_TRUE(opened) << (tree.ok() ? boost::json::serialize(*tree) : tree.error().message);

  shell->signal(SIGTERM);
  const auto status = shell->wait_exit(kExitTimeout);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);
}

// A page that keeps Alt+W for itself, and a text field that leaves Alt+E alone.
constexpr const char* kMnemonicPage = R"(<!doctype html>
<textarea id="text" style="width:600px;height:200px"></textarea>
<script src="/e2e/report.js"></script>
<script>
  const text = document.getElementById('text');
  document.addEventListener('keydown', (e) => {
    if (!e.altKey || e.key === 'Alt') return;
    if (e.key === 'w') e.preventDefault();
    report('alt-key', {key: e.key, field: document.activeElement === text});
  });
  text.addEventListener('focus', () => report('focused', true));
  report('ready', true);
</script>)";

// The menu bar's mnemonics follow the page, as its shortcuts do: the page sees Alt and a menu's
// letter first and may keep it; a key it lets pass opens the menu, whatever has the focus.
TEST_F(AccessibilityTest, MnemonicsWaitForThePage) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "no session bus, so no accessibility bus; scripts/test.sh starts one";
  }
  start_server({{"/app/", kMnemonicPage}});
  if (IsSkipped() || HasFatalFailure()) return;
  auto shell = start_shell({}, "ready");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(display_->focus(window_).ok());
  auto geometry = display_->geometry(window_);
  ASSERT_TRUE(geometry.ok()) << geometry.error().message;
  ASSERT_TRUE(display_->click(geometry->x + 100, geometry->y + 80, 1).ok());
  ASSERT_TRUE(wait_report(*shell, "focused"));

  Result<boost::json::value> tree = Error{"not asked"};
  const auto menu_open = [&](const char* name) {
    tree = accessibility_tree(shell->pid());
    return tree.ok() && !find_nodes(tree->at("tree"), "menu", name).empty();
  };
  // The page keeps Alt+W: the Window menu stays shut.
  ASSERT_TRUE(display_->press_keys("Alt+w").ok());
  ASSERT_TRUE(wait_report(*shell, "alt-key"));
  EXPECT_EQ(last_report_.at("key"), "w");
  EXPECT_FALSE(poll_until([&] { return menu_open("Window"); }, 2s)) << "the Window menu opened";

  // The field lets Alt+E pass: the page sees it, then the Edit menu opens.
  ASSERT_TRUE(display_->press_keys("Alt+e").ok());
  ASSERT_TRUE(wait_report(*shell, "alt-key"));
  EXPECT_EQ(last_report_.at("key"), "e");
  EXPECT_EQ(last_report_.at("field"), true);
  EXPECT_TRUE(poll_until([&] { return menu_open("Edit"); }, 5s))
      << (tree.ok() ? boost::json::serialize(*tree) : tree.error().message);

  shell->signal(SIGTERM);
  EXPECT_TRUE(shell->wait_exit(kExitTimeout).ok());
}

// A page as a screen reader reads it: a heading, a paragraph, a button, a labelled field and a
// link, the button large enough to be clicked at a known place below the menu bar.
constexpr const char* kReadablePage = R"(<!doctype html>
<title>Report</title>
<style>body { margin: 0 } #send { position: absolute; left: 0; top: 200px; width: 400px;
height: 100px }</style>
<h1>Quarterly report</h1>
<p>Revenue grew in every region.</p>
<label for="mail">Email address</label> <input id="mail">
<a href="#help">Help and support</a>
<button id="send">Send figures</button>
<script src="/e2e/report.js"></script>
<script>report('ready', true);</script>)";

// The names on the bus of the nodes that got the focus, in order.
std::vector<std::string> focus_names(const boost::json::value& events) {
  std::vector<std::string> names;
  for (const auto& event : events.as_array()) {
    names.push_back(std::string(event.at("role").as_string()) + " " +
                    std::string(event.at("name").as_string()));
  }
  return names;
}

// What a screen reader needs of the page: each element's role and name, a paragraph's text, and
// where the focus is as the user moves it with Tab and with a click, both as the focused state of
// a node and as the events that announce it.
TEST_F(AccessibilityTest, AScreenReaderReadsThePageAndFollowsItsFocus) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "no session bus, so no accessibility bus; scripts/test.sh starts one";
  }
  if (!kPageAccessible) {
    GTEST_SKIP() << "GTK 4 before 4.14 hands the page to no screen reader (see README.md)";
  }
  start_server({{"/app/", kReadablePage}});
  if (IsSkipped() || HasFatalFailure() || skip_without_x11("typing and clicking")) return;
  auto shell = start_shell({}, "ready");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(display_->focus(window_).ok());

  Result<boost::json::value> tree = Error{"not asked"};
  const auto read = [&] {
    tree = accessibility_script(shell->pid(), {"--depth", "40"});
    return tree.ok() && !find_nodes(tree->at("tree"), "heading", "Quarterly report").empty();
  };
  ASSERT_TRUE(poll_until(read, 10s))
      << (tree.ok() ? boost::json::serialize(*tree) : tree.error().message);
  const boost::json::value& page = tree->at("tree");
  EXPECT_EQ(find_nodes(page, "push button", "Send figures").size(), 1U) << page;
  EXPECT_EQ(find_nodes(page, "entry", "Email address").size(), 1U) << page;
  EXPECT_EQ(find_nodes(page, "link", "Help and support").size(), 1U) << page;
  const auto paragraphs = find_nodes(page, "paragraph");
  EXPECT_TRUE(std::ranges::any_of(paragraphs, [](const boost::json::object* paragraph) {
    const auto* text = paragraph->if_contains("text");
    return text != nullptr && *text == "Revenue grew in every region.";
  })) << page;

  const auto ready = std::filesystem::temp_directory_path() /
                     ("quillo-focus-events-" + std::to_string(shell->pid()));
  std::filesystem::remove(ready);
  ShellOptions listen;
  listen.program = "/usr/bin/python3";
  listen.arguments = {QUILLO_E2E_SUPPORT_DIR "/accessibility_tree.py",
                      std::to_string(shell->pid()),
                      "--focus-events",
                      "8",
                      "--ready-file",
                      ready.string()};
  auto listener = ShellProcess::start(listen);
  ASSERT_TRUE(listener.ok()) << listener.error().message;
  ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(ready); }, 5s));
  std::filesystem::remove(ready);
  for (const char* key : {"Tab", "Tab", "Tab"}) ASSERT_TRUE(display_->press_keys(key).ok());
  const auto geometry = display_->geometry(window_);
  ASSERT_TRUE(geometry.ok()) << geometry.error().message;
  // The button spans 200 to 300 pixels below the page's top, which the menu bar pushes down.
  ASSERT_TRUE(display_->click(geometry->x + 200, geometry->y + 270, 1).ok());
  ASSERT_TRUE((*listener)->wait_exit(20s).ok());
  boost::system::error_code error;
  const auto events = boost::json::parse((*listener)->stdout_text(), error);
  ASSERT_FALSE(error) << (*listener)->stdout_text() << (*listener)->stderr_text();
  const std::vector<std::string> expected = {"entry Email address", "link Help and support",
                                             "push button Send figures"};
  const auto names = focus_names(events);
  // In order, with whatever else took the focus on the way (the document itself, say).
  auto next = names.begin();
  for (const std::string& name : expected) {
    next = std::find(next, names.end(), name);
    ASSERT_NE(next, names.end()) << name << " never got the focus: " << events;
  }

  // The node that has the focus says so, as a screen reader asks when it starts reading.
  const auto focused = [&] {
    tree = accessibility_script(shell->pid(), {"--depth", "40"});
    if (!tree.ok()) return false;
    const auto buttons = find_nodes(tree->at("tree"), "push button", "Send figures");
    return buttons.size() == 1 && buttons.front()->contains("focused");
  };
  EXPECT_TRUE(poll_until(focused, 5s))
      << (tree.ok() ? boost::json::serialize(*tree) : tree.error().message);

  shell->signal(SIGTERM);
  EXPECT_TRUE(shell->wait_exit(kExitTimeout).ok());
}

}  // namespace
}  // namespace quillo::e2e
