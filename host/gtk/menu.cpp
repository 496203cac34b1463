#include "host/gtk/menu.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "host/application.hpp"
#include "host/gtk/callback.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/main_loop.hpp"
#include "host/gtk/native_window.hpp"
#include "host/menu_actions.hpp"

namespace quillo::gtk {
namespace {

// Each predefined item runs its action (host/menu_actions.hpp): the application's own in "app.",
// the ones that act on a window or its page in "win.", as GNOME's applications scope them. Hide
// Others and Services have no counterpart on Linux and are never part of the menu there.

void on_app_action(GSimpleAction* action, GVariant*, gpointer data) {
  guarded([&] {
    if (const MenuAction* entry = find_action(g_action_get_name(G_ACTION(action)))) {
      static_cast<Application*>(data)->on_menu_action(entry->action);
    }
  });
}

void on_window_action(GSimpleAction* action, GVariant*, gpointer data) {
  guarded([&] {
    if (const MenuAction* entry = find_action(g_action_get_name(G_ACTION(action)))) {
      window_of(data).host.on_menu_action(entry->action);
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
    const MenuAction* action = item.action ? find_action(*item.action) : nullptr;
    if (action == nullptr || action->name.empty()) continue;
    std::string detailed =
        std::string(action->window ? "win." : "app.") + std::string(action->name);
    auto entry =
        Ref<GMenuItem>::adopt(g_menu_item_new(menu_label(item.label).c_str(), detailed.c_str()));
    if (item.accelerator) {
      // Shown next to the label; the key itself is matched by find_shortcut() once the page
      // has let it pass, not by a global accelerator that would run before the page.
      std::string accel = accelerator_text(*item.accelerator);
      g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
      // Parsed once here, not on every key press.
      Shortcut shortcut{0, {}, action->action};
      if (parse_accelerator(accel.c_str(), &shortcut.key, &shortcut.modifiers)) {
        shortcuts.push_back(shortcut);
      }
    }
    g_menu_append_item(section.get(), entry.get());
  }
  flush();
  return menu;
}

// Calls `visit` with the label of each title in `window`'s menu bar, in the bar's order.
template <typename Visit>
void for_each_title_label(GtkWindow* window, Visit visit) {
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
  if (bar == nullptr) return;
  for_each_child(bar, [&](GtkWidget* title) {
    for_each_child(title, [&](GtkWidget* child) {
      if (GTK_IS_LABEL(child)) visit(GTK_LABEL(child));
    });
  });
}

}  // namespace

void defer_menu_mnemonics([[maybe_unused]] GtkWindow* window) {
#if QUILLO_GTK == 4
  // A label's mnemonic is a shortcut controller that GTK hands to the window, which runs it in
  // the capture phase. Scoped to the label alone it never runs by itself (keys never travel
  // through a title's label), and open_menu_by_mnemonic() does its work once the page has let the
  // key pass.
  for_each_title_label(window, [](GtkLabel* label) {
    auto controllers = Ref<GListModel>::adopt(gtk_widget_observe_controllers(GTK_WIDGET(label)));
    const guint count = g_list_model_get_n_items(controllers.get());
    for (guint i = 0; i < count; ++i) {
      auto controller = Ref<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
      if (GTK_IS_SHORTCUT_CONTROLLER(controller.get())) {
        gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(controller.get()),
                                          GTK_SHORTCUT_SCOPE_LOCAL);
      }
    }
  });
#endif
  // GTK 3 runs a window's mnemonics in its own key handler, after the handlers that the window
  // keys (window_keys.cpp) connect: those hand the key to the page first.
}

namespace {

// The label of the menu title whose mnemonic is this key press; nullptr for none.
GtkLabel* mnemonic_label(GtkWindow* window, guint keyval, GdkModifierType state) {
  if ((state & gtk_accelerator_get_default_mod_mask()) != kAltMask) return nullptr;
  const guint key = gdk_keyval_to_lower(keyval);
  GtkLabel* match = nullptr;
  for_each_title_label(window, [&](GtkLabel* label) {
    // The label keeps the letter as written, in either case.
    if (match == nullptr && gdk_keyval_to_lower(gtk_label_get_mnemonic_keyval(label)) == key) {
      match = label;
    }
  });
  return match;
}

}  // namespace

bool is_menu_mnemonic(GtkWindow* window, guint keyval, GdkModifierType state) {
  return mnemonic_label(window, keyval, state) != nullptr;
}

bool open_menu_by_mnemonic(GtkWindow* window, guint keyval, GdkModifierType state) {
  GtkLabel* match = mnemonic_label(window, keyval, state);
  // What GTK's own mnemonic does: the label activates the title that holds it.
  return match != nullptr && gtk_widget_mnemonic_activate(GTK_WIDGET(match), FALSE);
}

namespace {

// Calls `visit` with every menu of the menu bar `bar`.
template <typename Visit>
void for_each_menu(GtkWidget* bar, Visit visit) {
  for_each_child(bar, [&](GtkWidget* title) {
    if (GtkWidget* menu = menu_of_title(title)) visit(menu);
  });
}

// What a menu of the bar emits when it shuts.
constexpr const char* kMenuClosed = kToolkit == 3 ? "deactivate" : "closed";

// Once the menus are shut, the keyboard goes back to the page, unless the user moved it elsewhere.
void give_focus_back(GtkWindow* window) {
  NativeWindow* native = native_of(window);
  if (native == nullptr || native->view == nullptr) return;
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
  if (bar == nullptr) return;
  bool open = false;
  for_each_menu(bar, [&](GtkWidget* menu) { open = open || gtk_widget_get_visible(menu); });
  GtkWidget* focus = gtk_window_get_focus(window);
  const bool in_bar = focus == nullptr || focus == bar || gtk_widget_is_ancestor(focus, bar);
  if (!open && in_bar) gtk_widget_grab_focus(GTK_WIDGET(native->view));
}

void on_menu_closed(GtkWidget*, gpointer data) {
  guarded([&] {
    // After the handlers of this close: moving from one menu to the next shuts one and then opens
    // the other.
    post([window = Ref<GtkWindow>::retain(window_of(data).window)] {
      give_focus_back(window.get());
    });
  });
}

}  // namespace

void return_focus_after_menus(NativeWindow& window) {
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window.window));
  if (bar == nullptr) return;
  for_each_menu(bar, [&](GtkWidget* menu) {
    connect(window, menu, kMenuClosed, G_CALLBACK(on_menu_closed));
  });
}

GtkWidget* menu_of_title(GtkWidget* title) {
#if QUILLO_GTK == 3
  return GTK_IS_MENU_ITEM(title) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(title)) : nullptr;
#else
  // Each title of the bar holds the popover that opens as its menu.
  GtkWidget* menu = nullptr;
  for_each_child(title, [&](GtkWidget* child) {
    if (menu == nullptr && GTK_IS_POPOVER(child)) menu = child;
  });
  return menu;
#endif
}

GtkWidget* find_menu_bar(GtkWidget* widget) {
#if QUILLO_GTK == 3
  if (GTK_IS_MENU_BAR(widget)) return widget;
#else
  if (GTK_IS_POPOVER_MENU_BAR(widget)) return widget;
#endif
  GtkWidget* found = nullptr;
  for_each_child(widget, [&](GtkWidget* child) {
    if (found == nullptr) found = find_menu_bar(child);
  });
  return found;
}

const Shortcut* find_shortcut(const std::vector<Shortcut>& shortcuts, guint keyval,
                              GdkModifierType state) {
  GdkModifierType pressed =
      static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
  guint key = gdk_keyval_to_lower(keyval);
  for (const Shortcut& shortcut : shortcuts) {
    if (shortcut.key == key && shortcut.modifiers == pressed) return &shortcut;
  }
  return nullptr;
}

void add_window_actions(NativeWindow& window) {
  for (const MenuAction& action : menu_actions()) {
    if (!action.window || action.name.empty()) continue;
    const std::string name(action.name);
    auto entry = Ref<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
    // Connected like every handler of the window, so that the release disconnects it.
    connect(window, entry.get(), "activate", G_CALLBACK(on_window_action));
    g_action_map_add_action(G_ACTION_MAP(window.window), G_ACTION(entry.get()));
  }
}

void install_menu(GtkApplication* gtk_app, Application& app, const MenuBar& menu,
                  std::vector<Shortcut>& shortcuts) {
  for (const MenuAction& action : menu_actions()) {
    if (action.window || action.name.empty()) continue;
    const std::string name(action.name);
    const GActionEntry entry{name.c_str(), on_app_action, nullptr, nullptr, nullptr, {}};
    g_action_map_add_action_entries(G_ACTION_MAP(gtk_app), &entry, 1, &app);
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
  gtk_application_set_menubar(gtk_app, G_MENU_MODEL(bar.get()));
}

}  // namespace quillo::gtk
