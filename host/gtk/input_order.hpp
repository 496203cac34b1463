#pragma once

#include <functional>
#include <string_view>

#include "host/gtk/toolkit.hpp"

#include "host/gtk/gobject_ptr.hpp"
#include "host/input_gate.hpp"

namespace quillo::gtk {

// Whether windows order their input at all: a build without it measures what ordering costs.
inline constexpr bool kInputGate = QUILLO_INPUT_GATE;

// The script that tells the shell of every key event, focus change and click a frame is handed;
// it belongs in every frame, in the bridge's world, beside a message handler named "input".
extern const std::string_view kInputEchoScript;

#if QUILLO_GTK == 3
// Takes every event from GDK before GTK: a window's input goes through the window's InputOrder,
// when it has one, on its way to GTK. Call once, after GTK is initialised.
void install_event_entry();
// Whether `event` is on its way from the window system (or from an InputOrder putting it back)
// now, rather than handed back by the engine, which passes a key its page left unhandled on to
// the window's handlers as an event of its own.
bool from_window_system(const GdkEvent* event);
#endif

// Keeps a window's clicks behind the keys typed before them: the GTK side of an InputGate, which
// sees the window's input before any of its widgets and puts held events back on their way (on
// GDK's queue on GTK 4; on GTK 3, which copies what goes on its queue, on a queue of its own that
// GTK hears from as from GDK). Main thread only.
class InputOrder final : private EventQueue {
 public:
  // Orders the input of `window`, whose page is shown by `view`; `stalled` hears when the page
  // stops taking keys (true) and when it takes one again (false).
  InputOrder(GtkWindow* window, WebKitWebView* view, std::function<void(bool)> stalled);
  ~InputOrder() override;
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // An input event on its way into the window, before its widgets see it: true when it must go
  // no further now (held here; on GTK 3, also when handed to GTK from here).
  bool capture(GdkEvent* event);
  // A key event reaches the web view: none of the window's own handlers took it.
  void key_to_page(GdkEvent* event);
  // The page has been handed a key event.
  void key_handed();
  // The page has been handed a pointer press and its release.
  void press_handed();
  // The focus left a frame of the page; a frame that tells of its keys took it.
  void focus_left();
  void focus_entered();
  // The window became active or inactive.
  void window_active(bool active);
  // The page has gone, or another process took it over: nothing is waited for.
  void page_gone();
  // Runs `ask` once the page has been handed the next key press that reaches the web view (the
  // one being delivered now), or at once when keys are not counted: a question put to the page
  // behind its key, not ahead of it.
  void after_next_key(std::function<void()> ask);

 private:
  void keep(EventId event) override;
  void drop(EventId event) override;
  void put_back(EventId event) override;
  void ask_page() override;
  void page_stalled(bool stalled) override;
  void update();
  bool hold(GdkEvent* event, InputGate::Kind kind);
  static gboolean on_tick(gpointer data);
  static void on_answer(GObject* view, GAsyncResult* result, gpointer data);

  GtkWindow* window_;    // Borrowed: owns this through its record.
  WebKitWebView* view_;  // Borrowed: the window's web view.
  std::function<void(bool)> stalled_;
  InputGate gate_{*this};
  guint tick_ = 0;  // The timer that judges the gate's waits; 0 when none.
  Ref<GCancellable> asking_ = Ref<GCancellable>::adopt(g_cancellable_new());
  // A question waiting for its key: asked once handed_total() reaches key_, or when the next
  // key press reaches the web view and key_ is still unset.
  std::function<void()> ask_after_;
  std::optional<std::uint64_t> key_;
};

}  // namespace quillo::gtk
