#include "host/menu_actions.hpp"

#include <algorithm>
#include <array>

namespace quillo {
namespace {

using enum PredefinedAction;

constexpr std::array kActions = {
    ActionSpec{Copy, "copy", true, EditCommand::Copy, {}},
    ActionSpec{Cut, "cut", true, EditCommand::Cut, {}},
    ActionSpec{Paste, "paste", true, EditCommand::Paste, {}},
    ActionSpec{SelectAll, "select-all", true, EditCommand::SelectAll, {}},
    ActionSpec{Undo, "undo", true, EditCommand::Undo, {}},
    ActionSpec{Redo, "redo", true, EditCommand::Redo, {}},
    ActionSpec{Minimize, "minimize", true, {}, WindowCommand::Minimize},
    ActionSpec{Maximize, "toggle-maximized", true, {}, WindowCommand::ToggleMaximize},
    ActionSpec{Fullscreen, "toggle-fullscreen", true, {}, WindowCommand::ToggleFullscreen},
    ActionSpec{CloseWindow, "close", true, {}, {}},
    ActionSpec{Hide, "hide", false, {}, {}},
    ActionSpec{Quit, "quit", false, {}, {}},
    ActionSpec{About, "about", false, {}, {}},
    ActionSpec{HideOthers, "", false, {}, {}},
    ActionSpec{Services, "", false, {}, {}},
};

}  // namespace

std::span<const ActionSpec> action_specs() { return kActions; }

const ActionSpec* find_action(PredefinedAction action) {
  const auto* it = std::ranges::find(kActions, action, &ActionSpec::action);
  return it == kActions.end() ? nullptr : it;
}

const ActionSpec* find_action(std::string_view name) {
  if (name.empty()) return nullptr;
  const auto* it = std::ranges::find(kActions, name, &ActionSpec::name);
  return it == kActions.end() ? nullptr : it;
}

}  // namespace quillo
