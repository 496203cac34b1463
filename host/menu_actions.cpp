/*
 * Keeps the predefined menu actions in one constant table and searches it from the front, by
 * action or by name. The span and the pointers handed out lead into that table, so they stay valid
 * for the whole run and callers free nothing.
 */
#include "host/menu_actions.hpp"

#include <algorithm>
#include <array>

namespace quillo {
namespace {

using enum PredefinedAction;

// An entry that leaves out the last value has past_page false. CloseWindow, Hide, Quit and About
// carry neither an edit nor a window command.
constexpr std::array kActions = {
    MenuAction{Copy, "copy", true, EditCommand::Copy, {}},
    MenuAction{Cut, "cut", true, EditCommand::Cut, {}},
    MenuAction{Paste, "paste", true, EditCommand::Paste, {}},
    MenuAction{SelectAll, "select-all", true, EditCommand::SelectAll, {}},
    MenuAction{Undo, "undo", true, EditCommand::Undo, {}},
    MenuAction{Redo, "redo", true, EditCommand::Redo, {}},
    MenuAction{Minimize, "minimize", true, {}, WindowCommand::Minimize},
    MenuAction{Maximize, "toggle-maximized", true, {}, WindowCommand::ToggleMaximize},
    MenuAction{Fullscreen, "toggle-fullscreen", true, {}, WindowCommand::ToggleFullscreen, true},
    MenuAction{CloseWindow, "close", true, {}, {}, true},
    MenuAction{Hide, "hide", false, {}, {}},
    MenuAction{Quit, "quit", false, {}, {}, true},
    MenuAction{About, "about", false, {}, {}},
    MenuAction{HideOthers, "", false, {}, {}},
    MenuAction{Services, "", false, {}, {}},
};

}  // namespace

std::span<const MenuAction> menu_actions() { return kActions; }

const MenuAction* find_action(PredefinedAction action) {
  const auto* it = std::ranges::find(kActions, action, &MenuAction::action);
  return it == kActions.end() ? nullptr : it;
}

const MenuAction* find_action(std::string_view name) {
  // HideOthers and Services have empty names, so without this check an empty name would find
  // HideOthers.
  if (name.empty()) return nullptr;
  const auto* it = std::ranges::find(kActions, name, &MenuAction::name);
  return it == kActions.end() ? nullptr : it;
}

}  // namespace quillo
