#include "host/gtk/menu.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/application.hpp"
#include "host/gtk/shell.hpp"

namespace quillo::gtk {
namespace {

NativeWindow* active(gpointer data) { return static_cast<Shell*>(data)->active_window(); }

void edit(gpointer data, const char* command) {
  // Edit items act on the focused web view, as the responder chain does on macOS.
  if (NativeWindow* w = active(data)) webkit_web_view_execute_editing_command(w->view, command);
}

void on_copy(GSimpleAction*, GVariant*, gpointer data) { edit(data, WEBKIT_EDITING_COMMAND_COPY); }
void on_cut(GSimpleAction*, GVariant*, gpointer data) { edit(data, WEBKIT_EDITING_COMMAND_CUT); }
void on_paste(GSimpleAction*, GVariant*, gpointer data) {
  edit(data, WEBKIT_EDITING_COMMAND_PASTE);
}
void on_select_all(GSimpleAction*, GVariant*, gpointer data) {
  edit(data, WEBKIT_EDITING_COMMAND_SELECT_ALL);
}
void on_undo(GSimpleAction*, GVariant*, gpointer data) { edit(data, WEBKIT_EDITING_COMMAND_UNDO); }
void on_redo(GSimpleAction*, GVariant*, gpointer data) { edit(data, WEBKIT_EDITING_COMMAND_REDO); }

void on_minimize(GSimpleAction*, GVariant*, gpointer data) {
  if (NativeWindow* w = active(data)) gtk_window_minimize(w->window);
}

void on_zoom(GSimpleAction*, GVariant*, gpointer data) {
  if (NativeWindow* w = active(data)) {
    gtk_window_is_maximized(w->window) ? gtk_window_unmaximize(w->window)
                                       : gtk_window_maximize(w->window);
  }
}

void on_fullscreen(GSimpleAction*, GVariant*, gpointer data) {
  if (NativeWindow* w = active(data)) {
    gtk_window_is_fullscreen(w->window) ? gtk_window_unfullscreen(w->window)
                                        : gtk_window_fullscreen(w->window);
  }
}

void on_close(GSimpleAction*, GVariant*, gpointer data) {
  // Through the close request, exactly like the window's close button.
  if (NativeWindow* w = active(data)) static_cast<Shell*>(data)->request_close(*w);
}

void on_hide(GSimpleAction*, GVariant*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  for (GList* l = gtk_application_get_windows(shell->gtk_app()); l != nullptr; l = l->next) {
    gtk_window_minimize(GTK_WINDOW(l->data));
  }
}

void on_quit(GSimpleAction*, GVariant*, gpointer data) { static_cast<Shell*>(data)->quit(); }

void on_about(GSimpleAction*, GVariant*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const Application& app = shell->app();
  const AboutData* about = nullptr;
  for (const MenuNode& submenu : app.menu().submenus) {
    for (const MenuNode& item : submenu.children) {
      if (item.about) about = &*item.about;
    }
  }
  if (about == nullptr) return;
  const DefaultIcon& icon = app.icon();
  auto pixels =
      Owned<GBytes, g_bytes_unref>(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
  auto logo = Ref<GdkTexture>::adopt(
      gdk_memory_texture_new(static_cast<int>(icon.width), static_cast<int>(icon.height),
                             GDK_MEMORY_R8G8B8A8, pixels.get(), icon.width * 4));
  NativeWindow* parent = shell->active_window();
  gtk_show_about_dialog(parent ? parent->window : nullptr, "program-name", about->name.c_str(),
                        "version", about->version.c_str(), "logo", logo.get(), "copyright",
                        about->copyright ? about->copyright->c_str() : nullptr, nullptr);
}

struct ActionSpec {
  PredefinedAction kind;
  const char* name;  // In the "app." group.
  GActionEntry entry;
};

// Every predefined item of the menu and the action it runs. Hide Others and Services have no
// counterpart on Linux and are not part of the menu there.
const std::array kActions = {
    ActionSpec{
        PredefinedAction::Copy, "app.copy", {"copy", on_copy, nullptr, nullptr, nullptr, {}}},
    ActionSpec{PredefinedAction::Cut, "app.cut", {"cut", on_cut, nullptr, nullptr, nullptr, {}}},
    ActionSpec{
        PredefinedAction::Paste, "app.paste", {"paste", on_paste, nullptr, nullptr, nullptr, {}}},
    ActionSpec{PredefinedAction::SelectAll,
               "app.select-all",
               {"select-all", on_select_all, nullptr, nullptr, nullptr, {}}},
    ActionSpec{
        PredefinedAction::Undo, "app.undo", {"undo", on_undo, nullptr, nullptr, nullptr, {}}},
    ActionSpec{
        PredefinedAction::Redo, "app.redo", {"redo", on_redo, nullptr, nullptr, nullptr, {}}},
    ActionSpec{PredefinedAction::Minimize,
               "app.minimize",
               {"minimize", on_minimize, nullptr, nullptr, nullptr, {}}},
    ActionSpec{
        PredefinedAction::Maximize, "app.zoom", {"zoom", on_zoom, nullptr, nullptr, nullptr, {}}},
    ActionSpec{PredefinedAction::Fullscreen,
               "app.toggle-fullscreen",
               {"toggle-fullscreen", on_fullscreen, nullptr, nullptr, nullptr, {}}},
    ActionSpec{
        PredefinedAction::Hide, "app.hide", {"hide", on_hide, nullptr, nullptr, nullptr, {}}},
    ActionSpec{PredefinedAction::CloseWindow,
               "app.close-window",
               {"close-window", on_close, nullptr, nullptr, nullptr, {}}},
    ActionSpec{
        PredefinedAction::Quit, "app.quit", {"quit", on_quit, nullptr, nullptr, nullptr, {}}},
    ActionSpec{
        PredefinedAction::About, "app.about", {"about", on_about, nullptr, nullptr, nullptr, {}}},
};

const ActionSpec* action_for(PredefinedAction kind) {
  for (const ActionSpec& action : kActions) {
    if (action.kind == kind) return &action;
  }
  return nullptr;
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
    const ActionSpec* action = item.action ? action_for(*item.action) : nullptr;
    if (action == nullptr) continue;
    std::string label = gtk_menu_label(item.label);
    auto entry = Ref<GMenuItem>::adopt(g_menu_item_new(label.c_str(), action->name));
    if (item.accelerator) {
      // Shown next to the label; the key itself is matched by activate_shortcut() once the page
      // has let it pass, not by a global accelerator that would run before the page.
      std::string accel = gtk_accelerator(*item.accelerator);
      g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
      shortcuts.push_back({accel, action->name});
    }
    g_menu_append_item(section.get(), entry.get());
  }
  flush();
  return menu;
}

}  // namespace

bool activate_shortcut(Shell& shell, guint keyval, GdkModifierType state) {
  GdkModifierType pressed =
      static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
  guint key = gdk_keyval_to_lower(keyval);
  for (const Shortcut& shortcut : shell.shortcuts()) {
    guint accel_key = 0;
    GdkModifierType accel_mods{};
    if (!gtk_accelerator_parse(shortcut.accelerator.c_str(), &accel_key, &accel_mods)) continue;
    if (accel_key != key || accel_mods != pressed) continue;
    std::string_view name = shortcut.action;
    name.remove_prefix(name.find('.') + 1);
    g_action_group_activate_action(G_ACTION_GROUP(shell.gtk_app()), std::string(name).c_str(),
                                   nullptr);
    return true;
  }
  return false;
}

void install_menu(Shell& shell) {
  GtkApplication* app = shell.gtk_app();
  for (const ActionSpec& action : kActions) {
    g_action_map_add_action_entries(G_ACTION_MAP(app), &action.entry, 1, &shell);
  }
  auto bar = Ref<GMenu>::adopt(g_menu_new());
  for (const MenuNode& submenu : shell.app().menu().submenus) {
    Ref<GMenu> items = build_submenu(submenu, shell.shortcuts());
    std::string label = gtk_menu_label(submenu.label);
    g_menu_append_submenu(bar.get(), label.c_str(), G_MENU_MODEL(items.get()));
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

}  // namespace quillo::gtk
