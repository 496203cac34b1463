#pragma once

namespace quillo {

class Application;

// The operations the shell needs from a window system and web engine live behind this seam; each
// backend (host/gtk today) implements them in its own folder, chosen by QUILLO_PLATFORM.
namespace platform {

// Runs the window system's event loop for `app`: installs the menu, opens the configured windows
// at the ready signal and returns the exit status once the application has ended. Fatal errors
// inside the loop end the process with status 101 after the loop has stopped.
int run(Application& app);

}  // namespace platform
}  // namespace quillo
