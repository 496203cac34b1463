#include "host/gtk/menu.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "host/application.hpp"
#include "host/gtk/callback.hpp"
#include "host/gtk/shell.hpp"

namespace quillo::gtk {
namespace {

// The "app." action each predefined item runs. Hide Others and Services have no counterpart on
// Linux and are never part of the menu there.
struct ActionName {
  PredefinedAction kind;
  const char* name;
};

constexpr std::array kActions = {
    ActionName{PredefinedAction::Copy, "copy"},
    ActionName{PredefinedAction::Cut, "cut"},
    ActionName{PredefinedAction::Paste, "paste"},
    ActionName{PredefinedAction::SelectAll, "select-all"},
    ActionName{PredefinedAction::Undo, "undo"},
    ActionName{PredefinedAction::Redo, "redo"},
    ActionName{PredefinedAction::Minimize, "minimize"},
    ActionName{PredefinedAction::Maximize, "zoom"},
    ActionName{PredefinedAction::Fullscreen, "toggle-fullscreen"},
    ActionName{PredefinedAction::Hide, "hide"},
    ActionName{PredefinedAction::CloseWindow, "close-window"},
    ActionName{PredefinedAction::Quit, "quit"},
    ActionName{PredefinedAction::About, "about"},
};

const ActionName* action_for(PredefinedAction kind) {
  for (const ActionName& action : kActions) {
    if (action.kind == kind) return &action;
  }
  return nullptr;
}

void on_action(GSimpleAction* action, GVariant*, gpointer data) {
  guarded([&] {
    std::string_view name = g_action_get_name(G_ACTION(action));
    for (const ActionName& entry : kActions) {
      if (name == entry.name) static_cast<Shell*>(data)->app().on_menu_action(entry.kind);
    }
  });
}

// The accelerator in GTK's accelerator syntax, Primary as Control: "<Shift><Control>z", "F11".
std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.modifiers & kModifierShift) text += "<Shift>";
  if (accelerator.modifiers & (kModifierPrimary | kModifierControl)) text += "<Control>";
  if (accelerator.modifiers & kModifierAlt) text += "<Alt>";
  return text + accelerator.key;
}

// The label in GTK menu-model syntax, where "_" marks a mnemonic: each "_" is doubled so that it
// shows as written, and one goes before the byte at `mnemonic`, when given.
std::string menu_label(std::string_view label, std::optional<std::size_t> mnemonic = std::nullopt) {
  std::string text;
  text.reserve(label.size() + 1);
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (mnemonic == i) text += '_';
    text += label[i];
    if (label[i] == '_') text += '_';
  }
  return text;
}

// A submenu's items as GMenu sections: each separator starts a new section, which GTK draws as a
// separator line.
Ref<GMenu> build_submenu(const MenuNode& submenu, std::vector<Shortcut>& shortcuts) {
  auto menu = Ref<GMenu>::adopt(g_menu_new());
  auto section = Ref<GMenu>::adopt(g_menu_new());
  auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    section = Ref<GMenu>::adopt(g_menu_new());
  };
  for (const MenuNode& item : submenu.children) {
    if (item.kind == MenuNodeKind::Separator) {
      flush();
      continue;
    }
    const ActionName* action = item.action ? action_for(*item.action) : nullptr;
    if (action == nullptr) continue;
    std::string detailed = std::string("app.") + action->name;
    auto entry =
        Ref<GMenuItem>::adopt(g_menu_item_new(menu_label(item.label).c_str(), detailed.c_str()));
    if (item.accelerator) {
      // Shown next to the label; the key itself is matched by activate_shortcut() once the page
      // has let it pass, not by a global accelerator that would run before the page.
      std::string accel = accelerator_text(*item.accelerator);
      g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
      // Parsed once here, not on every key press.
      Shortcut shortcut{0, {}, action->kind};
      if (gtk_accelerator_parse(accel.c_str(), &shortcut.key, &shortcut.modifiers)) {
        shortcuts.push_back(shortcut);
      }
    }
    g_menu_append_item(section.get(), entry.get());
  }
  flush();
  return menu;
}

}  // namespace

const Shortcut* find_shortcut(Shell& shell, guint keyval, GdkModifierType state) {
  GdkModifierType pressed =
      static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
  guint key = gdk_keyval_to_lower(keyval);
  for (const Shortcut& shortcut : shell.shortcuts()) {
    if (shortcut.key == key && shortcut.modifiers == pressed) return &shortcut;
  }
  return nullptr;
}

bool activate_shortcut(Shell& shell, guint keyval, GdkModifierType state) {
  const Shortcut* shortcut = find_shortcut(shell, keyval, state);
  if (shortcut == nullptr) return false;
  shell.app().on_menu_action(shortcut->kind);
  return true;
}

void install_menu(Shell& shell, const MenuBar& menu, std::vector<Shortcut>& shortcuts) {
  GtkApplication* app = shell.gtk_app();
  for (const ActionName& action : kActions) {
    const GActionEntry entry{action.name, on_action, nullptr, nullptr, nullptr, {}};
    g_action_map_add_action_entries(G_ACTION_MAP(app), &entry, 1, &shell);
  }
  auto bar = Ref<GMenu>::adopt(g_menu_new());
  std::vector<std::string> titles;
  for (const MenuNode& submenu : menu.submenus) titles.push_back(submenu.label);
  // Alt and the underlined letter open a menu, as in GNOME's applications.
  const auto mnemonics = choose_mnemonics(titles);
  for (std::size_t i = 0; i < menu.submenus.size(); ++i) {
    Ref<GMenu> items = build_submenu(menu.submenus[i], shortcuts);
    g_menu_append_submenu(bar.get(), menu_label(titles[i], mnemonics[i]).c_str(),
                          G_MENU_MODEL(items.get()));
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

}  // namespace quillo::gtk
