#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "host/menu_model.hpp"
#include "host/platform.hpp"

namespace quillo {

// What one predefined menu action does, and the name under which a platform's menu runs it.
struct MenuAction {
  PredefinedAction action;
  // The action's name, kebab-case ("select-all", "toggle-fullscreen"); empty for the actions that
  // only the platforms which have them define (Hide Others, Services).
  std::string_view name;
  // Whether it acts on a window or its page ("win." on Linux) rather than on the application.
  bool window = false;
  std::optional<EditCommand> edit;       // The editing command it runs on the page, if any.
  std::optional<WindowCommand> command;  // The window command it runs, if any.
  // Whether its shortcut belongs to the window rather than to the page: one a user reaches for
  // when the page has stopped working, which acts without a page that does not answer.
  bool past_page = false;
};

// Every predefined action, once: the one table from which the menu takes its actions' names and
// scopes and the application what each action runs.
std::span<const MenuAction> menu_actions();

// The entry of `action`, or of the action called `name`; null when there is none.
const MenuAction* find_action(PredefinedAction action);
const MenuAction* find_action(std::string_view name);

}  // namespace quillo
