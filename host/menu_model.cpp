/*
 * Builds the default menu bar as a tree of plain nodes and answers questions about menus.
 * build_default_menu() puts items and separators into submenus, and each node takes its id from
 * one counter as it is made, except the Window and Help submenus, whose ids are fixed. Ids
 * therefore follow the order of building, not the order on screen. Labels lose their mnemonic
 * marks on the way in; choose_mnemonics() picks letters separately, from the titles it is given.
 */
#include "host/menu_model.hpp"

#include <cctype>
#include <cstdint>
#include <utility>

namespace quillo {
namespace {

std::uint64_t menu_id_counter = 1;

// The cast is needed because `|` yields an int; with kModifierShift the bits are 1 | 2 = 3.
std::optional<Accelerator> primary(std::string key, std::uint8_t extra = 0) {
  return Accelerator{static_cast<std::uint8_t>(kModifierPrimary | extra), std::move(key)};
}

// "Hide" + " " + the name, with the name's "&" doubled so that it survives mnemonic removal.
std::string with_application_name(std::string_view verb, std::string_view name) {
  std::string text(verb);
  if (name.empty()) return text;
  text += ' ';
  // "R&D" gives "Hide R&&D" here, which item() turns back into "Hide R&D".
  for (const char c : name) {
    text += c;
    if (c == '&') text += '&';
  }
  return text;
}

MenuNode item(PredefinedAction action, std::string_view label,
              std::optional<Accelerator> accelerator = std::nullopt) {
  MenuNode node;
  node.id = next_menu_id();
  node.kind = MenuNodeKind::Predefined;
  node.label = remove_mnemonics(label);
  node.accelerator = std::move(accelerator);
  node.action = action;
  return node;
}

MenuNode separator() {
  MenuNode node;
  node.id = next_menu_id();
  node.kind = MenuNodeKind::Separator;
  return node;
}

// Children are built by the caller first, so their ids come before the submenu's own.
MenuNode submenu(std::string_view label, std::vector<MenuNode> children,
                 std::optional<std::string> fixed_id = std::nullopt) {
  MenuNode node;
  node.id = fixed_id ? std::move(*fixed_id) : next_menu_id();
  node.kind = MenuNodeKind::Submenu;
  node.label = remove_mnemonics(label);
  node.children = std::move(children);
  return node;
}

}  // namespace

std::string next_menu_id() { return std::to_string(menu_id_counter++); }

std::string remove_mnemonics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      // Skipping the second "&" keeps it from starting another pair. A lone "&" matches neither
      // branch and vanishes, even at the end of the text.
      ++i;
    }
  }
  return out;
}

// Elements of a braced list are evaluated left to right, which keeps the ids in building order.
MenuBar build_default_menu(const DefaultMenuOptions& options) {
  using enum PredefinedAction;
  const MenuConventions& platform = options.conventions;
  const std::string& name = options.application_name;

  // Built first though shown near the end: on a fresh counter its items get ids 1 to 4 and About
  // gets 5.
  MenuNode window_menu = submenu("Window",
                                 {item(Minimize, "&Minimize", primary("m")), item(Maximize, "Zoom"),
                                  separator(), item(CloseWindow, "C&lose Window", primary("w"))},
                                 kWindowMenuId);
  MenuNode help_menu = submenu("Help", {}, kHelpMenuId);

  std::vector<MenuNode> app_items;
  app_items.push_back(item(About, with_application_name("About", name)));
  // Must directly follow the push of About, while that is still the last item; find_about() looks
  // for this data.
  app_items.back().about = options.about;
  app_items.push_back(separator());
  if (platform.services) {
    app_items.push_back(item(Services, "Services"));
    app_items.push_back(separator());
  }
  app_items.push_back(item(Hide, with_application_name("Hide", name), primary("h")));
  if (platform.hide_others)
    app_items.push_back(item(HideOthers, "Hide Others", primary("h", kModifierAlt)));
  app_items.push_back(separator());
  app_items.push_back(item(Quit, with_application_name("Quit", name), primary("q")));
  MenuNode app_menu = submenu(options.package_name, std::move(app_items));

  MenuNode file_menu = submenu("File", {item(CloseWindow, "C&lose Window", primary("w"))});
  MenuNode edit_menu = submenu(
      "Edit", {item(Undo, "Undo", primary("z")), item(Redo, "Redo", primary("z", kModifierShift)),
               separator(), item(Cut, "Cu&t", primary("x")), item(Copy, "&Copy", primary("c")),
               item(Paste, "&Paste", primary("v")), item(SelectAll, "Select &All", primary("a"))});
  MenuNode view_menu =
      submenu("View", {item(Fullscreen, "Toggle Full Screen", platform.fullscreen)});

  MenuBar bar;
  bar.submenus.reserve(6);
  for (MenuNode* menu : {&app_menu, &file_menu, &edit_menu, &view_menu, &window_menu, &help_menu}) {
    // Only Help is built without children, so it is the only submenu this can drop.
    if (!platform.empty_submenus && menu->children.empty()) continue;
    bar.submenus.push_back(std::move(*menu));
  }
  bar.id = next_menu_id();
  return bar;
}

std::vector<std::optional<std::size_t>> choose_mnemonics(const std::vector<std::string>& titles) {
  std::string taken;
  std::vector<std::optional<std::size_t>> chosen;
  chosen.reserve(titles.size());
  // With "Foo" before "File", the first takes "f" at offset 0, so the second gets "i" at offset 1.
  for (const std::string& title : titles) {
    std::optional<std::size_t> mnemonic;
    for (std::size_t i = 0; i < title.size() && !mnemonic; ++i) {
      const auto c = static_cast<unsigned char>(title[i]);
      const char key = static_cast<char>(std::tolower(c));
      // Bytes from 0x80 up are passed over, so no offset points into a multi-byte UTF-8 character.
      if (c < 0x80 && std::isalnum(c) && taken.find(key) == std::string::npos) {
        taken += key;
        mnemonic = i;
      }
    }
    // Pushed even when empty, so that each entry lines up with its title.
    chosen.push_back(mnemonic);
  }
  return chosen;
}

// Searches only the direct children of the submenus. The pointer leads into `menu`, which must
// outlive it.
const AboutData* find_about(const MenuBar& menu) {
  for (const MenuNode& submenu : menu.submenus) {
    for (const MenuNode& item : submenu.children) {
      if (item.about) return &*item.about;
    }
  }
  return nullptr;
}

}  // namespace quillo
