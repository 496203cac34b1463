// Tells the shell of every key event this frame is handed, so that a click made after typing can
// wait until the page has been handed the keys typed before it. Runs in the shell's own script
// world: the page can neither see the messages nor send them.
(() => {
  const keys = window.webkit.messageHandlers.keys;
  const echo = (event) => {
    if (event.isTrusted) keys.postMessage(0);
  };
  // Capturing at the window, added before any script of the page: no listener of the page can
  // come before these and stop the event.
  window.addEventListener('keydown', echo, true);
  window.addEventListener('keyup', echo, true);
})();
