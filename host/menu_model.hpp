#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

// The fixed ids of the Window and Help submenus; backends find those submenus by them.
inline constexpr const char* kWindowMenuId = "__korvo_window_menu__";
inline constexpr const char* kHelpMenuId = "__korvo_help_menu__";

// What a menu node is; the default menu needs no other kinds.
enum class MenuNodeKind { Submenu, Predefined, Separator };

// What a predefined item does; each backend maps it to a native action.
enum class PredefinedAction {
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  CloseWindow,
  Quit,
  About,
  Services,
};

// Modifier bits of an accelerator. Primary is the platform's command key: Command on macOS,
// Control on Linux.
enum Modifier : std::uint8_t {
  kModifierPrimary = 1U << 0U,
  kModifierShift = 1U << 1U,
  kModifierAlt = 1U << 2U,
  kModifierControl = 1U << 3U,
};

// A key equivalent: a set of Modifier bits and a key name ("c", "z", "F11").
struct Accelerator {
  std::uint8_t modifiers = 0;
  std::string key;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// The data the About item shows.
struct AboutData {
  std::string name;
  std::string version;
  std::optional<std::string> copyright;
};

// One node of a menu tree. Submenus hold children; predefined items hold an action.
struct MenuNode {
  std::string id;
  MenuNodeKind kind = MenuNodeKind::Predefined;
  std::string label;  // As shown: mnemonic marks already removed.
  bool enabled = true;
  std::optional<Accelerator> accelerator;
  std::optional<PredefinedAction> action;  // Absent for submenus and separators.
  std::optional<AboutData> about;          // Present on the About item only.
  std::vector<MenuNode> children;
};

// The top of a menu tree: the submenus shown left to right.
struct MenuBar {
  std::string id;
  std::vector<MenuNode> submenus;
};

// What the default menu takes from the platform's conventions; the defaults are the full menu.
struct MenuConventions {
  bool services = true;     // A Services submenu in the application menu.
  bool hide_others = true;  // A Hide Others item.
  Accelerator fullscreen{kModifierPrimary | kModifierControl, "f"};  // Toggle Full Screen's key.
  // Whether a submenu without items (Help) stays: the platform adds to it, or it opens empty.
  bool empty_submenus = true;
};

// What the default menu is built from.
struct DefaultMenuOptions {
  std::string package_name;      // Title of the application submenu.
  std::string application_name;  // Shown in the Hide, Quit and About labels; may be empty.
  AboutData about;
  MenuConventions conventions;
};

// The next id of the process-wide node counter, in decimal. Main thread only, like every menu.
std::string next_menu_id();

// Removes mnemonic marks: a single "&" disappears and "&&" becomes a literal "&".
std::string remove_mnemonics(std::string_view text);

// Builds the standard menu bar: application, File, Edit, View, Window and Help submenus, leaving
// out what the conventions say the platform lacks.
MenuBar build_default_menu(const DefaultMenuOptions& options);

// A mnemonic for each menu-bar title, as a byte offset into it: the title's first ASCII letter or
// digit that no title before it has taken, regardless of case; none when every one is taken.
std::vector<std::optional<std::size_t>> choose_mnemonics(const std::vector<std::string>& titles);

// The About item's data, or null when the menu has no About item.
const AboutData* find_about(const MenuBar& menu);

}  // namespace quillo
