#pragma once

namespace quillo::gtk {

class Shell;

// Installs the application's menu bar: a GMenu built from the application's menu model, the
// actions its items run and their accelerators.
void install_menu(Shell& shell);

}  // namespace quillo::gtk
