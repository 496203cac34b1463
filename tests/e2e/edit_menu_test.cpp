// The menus as a keyboard user meets them: once a menu shuts, the keys go to the page again, and
// the Edit menu's items do in a real editor what their keys do there.

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace quillo::e2e {
namespace {

// CodeMirror 5 from Debian's libjs-codemirror: the editor of notebooks and of the bench.
constexpr const char* kCodeMirrorDir = "/usr/share/javascript/codemirror/lib";

// Three editors of the kinds hosted apps use, one above the other (a code editor, a rich-text
// field, a textarea), and a field holding the text to paste. F2 reports what each holds.
constexpr const char* kEditorsPage = R"(<!doctype html>
<link rel="stylesheet" href="/cm/codemirror.css">
<script src="/cm/codemirror.js"></script>
<body style="margin:0">
<div id="code" style="position:absolute;left:20px;top:10px;width:600px;height:80px"></div>
<div id="rich" contenteditable style="position:absolute;left:20px;top:110px;width:600px;
    height:60px;border:1px solid"></div>
<textarea id="plain" style="position:absolute;left:20px;top:190px;width:600px;height:60px">
</textarea>
<input id="source" value="PASTED" style="position:absolute;left:20px;top:270px;width:600px;
    height:40px">
<script src="/e2e/report.js"></script>
<script>
  const code = CodeMirror(document.getElementById('code'), {value: ''});
  code.setSize(600, 80);
  const rich = document.getElementById('rich');
  const plain = document.getElementById('plain');
  plain.value = '';
  const source = document.getElementById('source');
  code.on('focus', () => report('focused', 'code'));
  rich.addEventListener('focus', () => report('focused', 'rich'));
  plain.addEventListener('focus', () => report('focused', 'plain'));
  source.addEventListener('focus', () => report('focused', 'source'));
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'F2') return;
    event.preventDefault();
    report('fields', {code: code.getValue(), rich: rich.innerText.trim(), plain: plain.value});
  }, true);
  report('ready', true);
</script></body>)";

// How far below the window's top each field lies: the menu bar takes the first pixels.
struct Field {
  const char* name;
  int y;
};
constexpr Field kCode{"code", 70};
constexpr Field kRich{"rich", 160};
constexpr Field kPlain{"plain", 240};
constexpr Field kSource{"source", 310};

// The Edit menu's items as the keyboard reaches them from its first item; the separator after
// Redo is skipped.
enum class EditItem { Undo = 0, Redo = 1, Cut = 2, Copy = 3, Paste = 4, SelectAll = 5 };

class EditMenuTest : public ShellFixture {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "the menu is seen on the accessibility bus, which needs a session bus";
    }
    const std::string dir = kCodeMirrorDir;
    const std::string script = read_file(dir + "/codemirror.js");
    if (script.empty()) GTEST_SKIP() << "CodeMirror 5 is not installed (libjs-codemirror)";
    server_.add_page("/cm/codemirror.js", {script, "text/javascript"});
    server_.add_page("/cm/codemirror.css", {read_file(dir + "/codemirror.css"), "text/css"});
    start_server({{"/app/", kEditorsPage}});
    if (HasFatalFailure() || IsSkipped() || skip_without_x11("typing and choosing menu items")) {
      return;
    }
    shell_ = start_shell({}, "ready");
    ASSERT_TRUE(shell_);
    ASSERT_TRUE(display_->focus(window_).ok());
    const auto geometry = display_->geometry(window_);
    ASSERT_TRUE(geometry.ok()) << geometry.error().message;
    geometry_ = *geometry;
  }

  void TearDown() override {
    if (!shell_) return;
    shell_->signal(SIGTERM);
    EXPECT_TRUE(shell_->wait_exit(kExitTimeout).ok());
  }

  // Clicks into `field` and waits until it has the focus (a field that gets the focus back when
  // a menu shuts reports it too).
  void click(const Field& field) {
    ASSERT_TRUE(display_->click(geometry_.x + 300, geometry_.y + field.y, 1).ok());
    do {
      ASSERT_TRUE(wait_report(*shell_, "focused"));
    } while (last_report_ != boost::json::value(field.name));
  }

  void keys(const std::vector<std::string>& names) {
    for (const std::string& name : names) ASSERT_TRUE(display_->press_keys(name).ok()) << name;
  }

  bool edit_menu_open() { return menu_open(shell_->pid(), "Edit"); }

  // Chooses `item` in the Edit menu with the keyboard, as a user does: Alt+E, the arrows, Return.
  void choose(EditItem item) {
    ASSERT_TRUE(display_->press_keys("Alt+e").ok());
    ASSERT_TRUE(poll_until([&] { return edit_menu_open(); }, 10s)) << "the Edit menu did not open";
    keys(std::vector<std::string>(static_cast<std::size_t>(item), "Down"));
    keys({"Return"});
    ASSERT_TRUE(poll_until([&] { return !edit_menu_open(); }, 10s)) << "the Edit menu stayed open";
  }

  // What each editor holds; the F2 that asks goes to the page like any key.
  boost::json::value fields() {
    EXPECT_TRUE(display_->press_keys("F2").ok());
    if (!wait_report(*shell_, "fields", 10s)) return {};
    return last_report_;
  }

  // Copies the source field's text, "PASTED", with the keys.
  void copy_source() {
    click(kSource);
    keys({"Control+a", "Control+c"});
  }

  std::unique_ptr<ShellProcess> shell_;
  Rect geometry_;
};

// Keys typed right after a menu item reach the page: the keyboard no longer stays in the menu bar.
TEST_F(EditMenuTest, KeysAfterAMenuItemReachThePage) {
  if (!shell_) return;
  copy_source();
  click(kPlain);
  keys({"a", "b"});
  choose(EditItem::Paste);
  keys({"z", "z"});
  const auto after_item = fields();
  ASSERT_FALSE(after_item.is_null())
      << "F2 never reached the page: the keyboard stayed in the menu";
  EXPECT_EQ(after_item.at("plain"), "abPASTEDzz") << after_item;
  // An item chosen without the keyboard (through the accessibility bus, as a screen reader does).
  ASSERT_TRUE(display_->press_keys("Alt+e").ok());
  ASSERT_TRUE(poll_until([&] { return edit_menu_open(); }, 10s));
  ASSERT_TRUE(accessibility_tree(shell_->pid(), "Paste").ok());
  ASSERT_TRUE(poll_until([&] { return !edit_menu_open(); }, 10s));
  keys({"x"});
  EXPECT_EQ(fields().at("plain"), "abPASTEDzzPASTEDx");
  // Shut with Escape, without choosing anything.
  ASSERT_TRUE(display_->press_keys("Alt+e").ok());
  ASSERT_TRUE(poll_until([&] { return edit_menu_open(); }, 10s));
  keys({"Escape"});
  ASSERT_TRUE(poll_until([&] { return !edit_menu_open(); }, 10s));
  keys({"y"});
  EXPECT_EQ(fields().at("plain"), "abPASTEDzzPASTEDxy");
}

// Each editor gets the same keys twice, once with the Edit menu's items and once with their
// shortcuts, and must end the same both ways.
TEST_F(EditMenuTest, EditItemsDoWhatTheirKeysDoInRealEditors) {
  if (!shell_) return;
  const struct {
    EditItem item;
    const char* key;
    std::vector<std::string> then;  // Typed after the step.
  } steps[] = {
      {EditItem::Paste, "Control+v", {"x"}},   {EditItem::Undo, "Control+z", {}},
      {EditItem::Redo, "Shift+Control+z", {}}, {EditItem::SelectAll, "Control+a", {}},
      {EditItem::Cut, "Control+x", {}},        {EditItem::Paste, "Control+v", {}},
      {EditItem::Paste, "Control+v", {"y"}},
  };
  for (const Field& field : {kCode, kRich, kPlain}) {
    SCOPED_TRACE(field.name);
    std::string by_keys;
    for (const bool by_menu : {false, true}) {
      SCOPED_TRACE(by_menu ? "by the menu" : "by the keys");
      copy_source();
      click(field);
      // Emptied first: the same start both times.
      keys({"Control+a", "BackSpace", "a", "b"});
      for (const auto& step : steps) {
        if (by_menu) {
          choose(step.item);
        } else {
          keys({step.key});
        }
        keys(step.then);
      }
      const auto held = fields();
      ASSERT_FALSE(held.is_null());
      const std::string text(held.at(field.name).as_string());
      if (!by_menu) {
        by_keys = text;
        EXPECT_NE(text.find("PASTED"), std::string::npos) << text;
      } else {
        EXPECT_EQ(text, by_keys) << "by the menu, against the keys";
      }
    }
  }
}

}  // namespace
}  // namespace quillo::e2e
