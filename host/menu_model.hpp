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

// The platform whose conventions the default menu follows.
enum class MenuPlatform { MacOS, Linux };

// What the default menu is built from.
struct DefaultMenuOptions {
  std::string package_name;      // Title of the application submenu.
  std::string application_name;  // Shown in the Hide, Quit and About labels; may be empty.
  AboutData about;
  MenuPlatform platform = MenuPlatform::Linux;
};

// The next id of the process-wide node counter, in decimal. Safe from any thread.
std::string next_menu_id();

// Removes mnemonic marks: a single "&" disappears and "&&" becomes a literal "&".
std::string remove_mnemonics(std::string_view text);

// Builds the standard menu bar: application, File, Edit, View, Window and Help submenus. On Linux
// the Services and Hide Others items are left out, Toggle Full Screen is F11, and a submenu without
// items (Help) is left out.
MenuBar build_default_menu(const DefaultMenuOptions& options);

// The accelerator in GTK's accelerator syntax, Primary as Control: "<Shift><Control>z", "F11".
std::string gtk_accelerator(const Accelerator& accelerator);

// Menu-bar titles in GTK menu-model syntax with a mnemonic each ("_File", "_Edit"): a title's first
// ASCII letter or digit that no title before it has taken, regardless of case; a title with none
// left gets no mnemonic. Each "_" of a title is doubled so that it shows as written.
std::vector<std::string> gtk_menu_titles(const std::vector<std::string>& titles);

// The label in GTK menu-model syntax, where "_" marks a mnemonic: each "_" is doubled so that it
// shows as written.
std::string gtk_menu_label(std::string_view label);

}  // namespace quillo
