/*
 * Builds the default menu bar under three sets of platform conventions and compares it with the
 * expected menus, flattened to one line of text per item. Further tests read the nodes directly
 * for their actions, about data and ids. The rest covers two text helpers, one that strips
 * mnemonic marks and one that picks a mnemonic for each title, and the table that links actions to
 * names. Ids come from a counter shared by the whole process, so the tests compare them with each
 * other and never with fixed numbers.
 */
#include "host/menu_model.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/menu_actions.hpp"

namespace quillo {
namespace {

// The conventions of a platform without Services and Hide Others, and with F11 for full screen;
// Linux leaves out an empty submenu as well.
const MenuConventions kReduced{false, false, {0, "F11"}, true};
const MenuConventions kLinux{false, false, {0, "F11"}, false};
// The defaults stand for the full set: Services and Hide Others are present, and full screen is
// Control-Primary-F.
const MenuConventions kFull{};

// Only the application name varies; the other two "Quillo" strings stay fixed, so a label that
// changes with the argument must come from this field.
DefaultMenuOptions options_for(const MenuConventions& conventions,
                               std::string application_name = "Quillo") {
  return {"Quillo", std::move(application_name), {"Quillo", "0.5.0", std::nullopt}, conventions};
}

// A key as "<modifier initials>+key": Primary, Shift, Alt, Control; "PS+z" is Shift-Primary-Z.
std::string key_text(const Accelerator& accelerator) {
  std::string text;
  // Initials are added in the order of this table, whatever the order in which the bits were
  // combined: Primary with Alt and "h" gives "PA+h". Without modifiers the text starts at the plus
  // sign, as in "+F11".
  for (const auto& [bit, initial] :
       {std::pair{kModifierPrimary, 'P'}, std::pair{kModifierShift, 'S'},
        std::pair{kModifierAlt, 'A'}, std::pair{kModifierControl, 'C'}}) {
    if (accelerator.modifiers & bit) text += initial;
  }
  return text + "+" + accelerator.key;
}

// "label [accelerator]" per item, "-" for a separator; compact enough to compare whole menus.
std::vector<std::string> describe(const MenuNode& submenu) {
  std::vector<std::string> lines;
  // Only direct children are listed; a nested submenu such as Services appears as its label alone.
  for (const MenuNode& node : submenu.children) {
    if (node.kind == MenuNodeKind::Separator) {
      lines.push_back("-");
      continue;
    }
    std::string line = node.label;
    if (node.accelerator) line += " [" + key_text(*node.accelerator) + "]";
    lines.push_back(line);
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(DefaultMenu, ReducedMenuItemByItem) {
  const MenuBar bar = build_default_menu(options_for(kReduced));
  // Stops the test on a wrong count, since the checks below index up to submenu 5.
  ASSERT_EQ(bar.submenus.size(), 6U);
  const Lines titles = {"Quillo", "File", "Edit", "View", "Window", "Help"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    EXPECT_EQ(bar.submenus[i].kind, MenuNodeKind::Submenu);
    EXPECT_EQ(bar.submenus[i].label, titles[i]);
  }
  EXPECT_EQ(describe(bar.submenus[0]),
            (Lines{"About Quillo", "-", "Hide Quillo [P+h]", "-", "Quit Quillo [P+q]"}));
  EXPECT_EQ(describe(bar.submenus[1]), (Lines{"Close Window [P+w]"}));
  EXPECT_EQ(describe(bar.submenus[2]), (Lines{"Undo [P+z]", "Redo [PS+z]", "-", "Cut [P+x]",
                                              "Copy [P+c]", "Paste [P+v]", "Select All [P+a]"}));
  EXPECT_EQ(describe(bar.submenus[3]), (Lines{"Toggle Full Screen [+F11]"}));
  EXPECT_EQ(describe(bar.submenus[4]),
            (Lines{"Minimize [P+m]", "Zoom", "-", "Close Window [P+w]"}));
  // Help has no items, yet it keeps its place because the last flag of kReduced is true.
  EXPECT_TRUE(bar.submenus[5].children.empty());
}

TEST(DefaultMenu, WithoutEmptySubmenusHelpIsLeftOut) {
  const MenuBar bar = build_default_menu(options_for(kLinux));
  ASSERT_EQ(bar.submenus.size(), 5U);
  // With Help gone, Window is the last submenu; it is recognised by its id.
  EXPECT_EQ(bar.submenus.back().id, kWindowMenuId);
  EXPECT_FALSE(bar.submenus.back().children.empty());
}

TEST(DefaultMenu, FullMenuKeepsServicesAndHideOthers) {
  const MenuBar bar = build_default_menu(options_for(kFull));
  EXPECT_EQ(describe(bar.submenus[0]),
            (Lines{"About Quillo", "-", "Services", "-", "Hide Quillo [P+h]", "Hide Others [PA+h]",
                   "-", "Quit Quillo [P+q]"}));
  const MenuNode& fullscreen = bar.submenus[3].children.at(0);
  EXPECT_EQ(fullscreen.accelerator, (Accelerator{kModifierPrimary | kModifierControl, "f"}));
}

TEST(DefaultMenu, ActionsAndAboutData) {
  const MenuBar bar = build_default_menu(options_for(kReduced));
  const MenuNode& about = bar.submenus[0].children.at(0);
  EXPECT_EQ(about.action, PredefinedAction::About);
  // The checks below dereference the about data, so the test must end here if there is none.
  ASSERT_TRUE(about.about.has_value());
  EXPECT_EQ(about.about->name, "Quillo");
  EXPECT_EQ(about.about->version, "0.5.0");
  EXPECT_FALSE(about.about->copyright.has_value());

  const std::vector<PredefinedAction> edit = {PredefinedAction::Undo,  PredefinedAction::Redo,
                                              PredefinedAction::Cut,   PredefinedAction::Copy,
                                              PredefinedAction::Paste, PredefinedAction::SelectAll};
  std::vector<PredefinedAction> seen;
  for (const MenuNode& node : bar.submenus[2].children) {
    // Nodes without an action are passed over, so the separator between Redo and Cut drops out:
    // seven children give six actions.
    if (node.action) seen.push_back(*node.action);
  }
  EXPECT_EQ(seen, edit);
  // Positions count separators too: Zoom is at 1, and Close Window is at 3, after the separator at
  // 2. The item labelled Zoom carries the Maximize action.
  EXPECT_EQ(bar.submenus[4].children.at(1).action, PredefinedAction::Maximize);
  EXPECT_EQ(bar.submenus[4].children.at(3).action, PredefinedAction::CloseWindow);
  EXPECT_EQ(bar.submenus[3].children.at(0).action, PredefinedAction::Fullscreen);
  EXPECT_EQ(bar.submenus[0].children.back().action, PredefinedAction::Quit);
}

TEST(DefaultMenu, IdsFollowTheBuildingOrder) {
  const MenuBar bar = build_default_menu(options_for(kFull));
  // Window and Help have fixed ids, so these two submenus are left out of the numbering checked
  // below.
  EXPECT_EQ(bar.submenus[4].id, kWindowMenuId);
  EXPECT_EQ(bar.submenus[5].id, kHelpMenuId);

  // Window items, then application items and submenu, File, Edit, View, and the bar last.
  std::vector<const MenuNode*> order;
  for (const MenuNode& node : bar.submenus[4].children) order.push_back(&node);
  // Each submenu follows its own children here, so its id must be one above that of its last item.
  for (std::size_t i : {0U, 1U, 2U, 3U}) {
    for (const MenuNode& node : bar.submenus[i].children) order.push_back(&node);
    order.push_back(&bar.submenus[i]);
  }
  // Starts one below the first id, so that the first comparison holds wherever the counter stands:
  // if the first id is 40, previous is 39 and 40 is expected.
  std::uint64_t previous = std::stoull(order.front()->id) - 1;
  for (const MenuNode* node : order) {
    const std::uint64_t id = std::stoull(node->id);
    EXPECT_EQ(id, previous + 1) << node->label;
    previous = id;
  }
  EXPECT_EQ(std::stoull(bar.id), previous + 1);

  // The counter is process-wide: a second menu never reuses an id.
  const MenuBar again = build_default_menu(options_for(kFull));
  // The first Window item gets the lowest number of the second menu and the bar the highest of the
  // first, so this one comparison keeps the two ranges apart.
  EXPECT_GT(std::stoull(again.submenus[4].children.at(0).id), std::stoull(bar.id));
}

TEST(DefaultMenu, ApplicationNameKeepsItsAmpersands) {
  struct Case {
    std::string name;
    Lines expected;
  };
  // An ampersand in the name is neither doubled nor removed. An empty name also takes away the
  // space before it, giving "About" and not "About ".
  const std::vector<Case> cases = {
      {"Tom & Jerry", {"About Tom & Jerry", "Hide Tom & Jerry", "Quit Tom & Jerry"}},
      {"&&", {"About &&", "Hide &&", "Quit &&"}},
      {"", {"About", "Hide", "Quit"}},
  };
  for (const Case& c : cases) {
    const MenuBar bar = build_default_menu(options_for(kReduced, c.name));
    const auto& items = bar.submenus[0].children;
    // Items 0, 2 and 4 are About, Hide and Quit; the reduced menu has separators at 1 and 3.
    EXPECT_EQ((Lines{items.at(0).label, items.at(2).label, items.at(4).label}), c.expected)
        << c.name;
  }
}

TEST(Mnemonics, SingleRemovedDoubleKept) {
  // A pair of ampersands gives one, and a single one vanishes even at the end of the text: in
  // "&&&" the first two give "&" and the third is dropped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C&lose Window", "Close Window"},
      {"Cu&t", "Cut"},
      {"Fish && Chips", "Fish & Chips"},
      {"&&&", "&"},
      {"a&", "a"},
      {"&&&&", "&&"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(remove_mnemonics(text), expected) << text;
}

TEST(Mnemonics, MenuTitlesGetDistinctKeys) {
  using Picks = std::vector<std::optional<std::size_t>>;
  // Each pick is a byte offset into its title, or nothing if no letter or digit is free. In "M_y"
  // the M is taken by "my_app" and the underscore is skipped, which leaves y at 2. "Ff" takes F,
  // so the title "F" has nothing left.
  const std::vector<std::pair<Lines, Picks>> cases = {
      {{"Quillo", "File", "Edit", "View", "Window"}, {0, 0, 0, 0, 0}},
      // An application called after a menu: the later title takes its next free letter.
      {{"Folio", "File", "Edit"}, {0, 1, 0}},
      // Case does not matter and punctuation is skipped.
      {{"my_app", "M_y"}, {0, 2}},
      // Only ASCII letters and digits: the two bytes of "É" are skipped.
      {{"\xC3\x89te 2", "Ff", "F"}, {2, 0, std::nullopt}},
      {{"", "!"}, {std::nullopt, std::nullopt}},
  };
  for (const auto& [titles, expected] : cases) EXPECT_EQ(choose_mnemonics(titles), expected);
}

// Every action of the menu has one entry, and a platform's menu can tell the named ones apart.
TEST(MenuActions, EveryActionOnceWithADistinctName) {
  std::set<PredefinedAction> actions;
  std::set<std::string_view> names;
  for (const MenuAction& entry : menu_actions()) {
    EXPECT_TRUE(actions.insert(entry.action).second);
    // Entries may have an empty name, even several of them, so these stay out of the uniqueness
    // check; looking up the empty name must find nothing.
    if (!entry.name.empty()) {
      EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    }
    // Addresses are compared: a lookup must return the table's own entry, not an equal copy.
    EXPECT_EQ(find_action(entry.action), &entry);
    EXPECT_EQ(find_action(entry.name), entry.name.empty() ? nullptr : &entry);
    // An entry may be marked as edit or carry a command, or neither, but not both.
    EXPECT_FALSE(entry.edit && entry.command) << entry.name;
  }
  // Relies on Services being the last enumerator and on values that run from zero without gaps. As
  // duplicates are ruled out above, an equal count then means that no action lacks an entry.
  EXPECT_EQ(actions.size(), static_cast<std::size_t>(PredefinedAction::Services) + 1);
  EXPECT_EQ(find_action(std::string_view("no-such-action")), nullptr);
}

}  // namespace
}  // namespace quillo
