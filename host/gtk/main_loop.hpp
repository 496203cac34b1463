#pragma once

#include <chrono>
#include <functional>

#include <glib.h>

namespace quillo::gtk {

// Runs `task` once from the main loop, soon; GLib owns it from here and destroys it once run, or
// unrun when the loop goes first.
void post(std::function<void()> task);

// Runs `task` once from the main loop after `delay`, owned as post() owns it. Returns the source's
// id for g_source_remove(), never 0.
guint start_timer(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace quillo::gtk
