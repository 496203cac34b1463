// Tells the shell of every key event this frame is handed, so that a click made after typing can
// wait until the page has been handed the keys typed before it. Runs in the shell's own script
// world: the page can neither see the messages nor send them.
//
// Messages: 0, a key event was handed to this frame; 1, the keys now go to a child frame that runs
// no script (a sandbox without allow-scripts runs none of the shell's either), which will never
// tell of them; 2, this frame has the focus again; 3, a click or a touch (its release too) was
// handed to this frame.
(() => {
  const keys = window.webkit.messageHandlers.keys;
  const echo = (event) => {
    if (event.isTrusted) keys.postMessage(0);
  };
  // Capturing at the window, added before any script of the page: no listener of the page can
  // come before these and stop the event.
  window.addEventListener('keydown', echo, true);
  window.addEventListener('keyup', echo, true);
  window.addEventListener('pointerup', (event) => {
    // Told once the whole click has done what it does (the focus moved), after this task: a key
    // that reaches a frame between the press and the release may be lost.
    if (event.isTrusted) setTimeout(() => keys.postMessage(3));
  }, true);

  const runsNoScript = (element) =>
    element instanceof HTMLIFrameElement && element.hasAttribute('sandbox') &&
    !element.sandbox.contains('allow-scripts');
  window.addEventListener('blur', (event) => {
    if (!event.isTrusted || event.target !== window) return;
    // The frame that takes the focus is known once the blur is over.
    setTimeout(() => {
      if (runsNoScript(document.activeElement)) keys.postMessage(1);
    });
  }, true);
  window.addEventListener('focus', (event) => {
    if (event.isTrusted && event.target === window) keys.postMessage(2);
  }, true);
})();
//# sourceURL=quillo://key_echo.js
