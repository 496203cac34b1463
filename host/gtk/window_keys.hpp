#pragma once

namespace quillo {
struct NativeWindow;
}  // namespace quillo

namespace quillo::gtk {

// The window's keys, in one room, each key by its fate:
// - before the page sees it (the window's capture phase): the reload keys over an ended page, and
//   the window's own keys (its shortcuts, its menus' mnemonics) over a page that does not answer,
//   which act at once and never reach the page; otherwise a window key goes to the page first,
//   and the window acts if the page does not answer within a second;
// - on its way into the web view: it counts as handed to the page, for the input order;
// - back from the page unhandled (the bubble phase): the window's shortcuts and mnemonics act.
// On GTK 3, which has no capture phase for keys, the window's key handler runs before GTK matches
// the window's mnemonics and accelerators, and hands the key to the page itself; the engine's
// event for a key the page left unhandled comes back to it as the bubble phase.
// Call once the window's web view is in place, before attach_page_input(): the input order's own
// controller must see the window's input before these.
void attach_window_keys(NativeWindow& window);

}  // namespace quillo::gtk
