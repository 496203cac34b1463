/*
 * Wraps each callable in a heap copy that GLib runs as a one-shot source on the default main
 * context.
 */
#include "host/gtk/main_loop.hpp"

#include <memory>
#include <utility>

#include "host/gtk/callback.hpp"

namespace quillo::gtk {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  guarded([&] { (*static_cast<Task*>(data))(); });
  // Removing the source makes GLib call delete_task, so the task must not be freed here.
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void post(std::function<void()> task) {
  auto owned = std::make_unique<Task>(std::move(task));
  // Default priority keeps the task from waiting behind ordinary idle work.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, owned.release(), delete_task);
}

guint start_timer(std::chrono::milliseconds delay, std::function<void()> task) {
  auto owned = std::make_unique<Task>(std::move(task));
  // The delay must not be negative: the cast to guint would wrap it into a huge one.
  return g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task,
                            owned.release(), delete_task);
}

}  // namespace quillo::gtk
