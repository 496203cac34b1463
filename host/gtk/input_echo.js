// Tells the shell of every key event, focus change and click this frame is handed, so that a click
// made after typing can wait until the page has been handed the keys typed before it. Runs in the
// shell's own script world: the page can neither see the messages nor send them, and reaches none
// of this world's objects, timers or listeners.
//
// Messages: 0, a key event was handed to this frame; 1, the focus left this frame; 2, this frame
// has the focus; 3, a click or a touch (its release too) was handed to this frame. A frame that
// may run no script (a sandbox without allow-scripts, by attribute or by its document's policy)
// runs none of the shell's either: the focus goes there when a 1 comes without a 2, and the keys
// typed there are never told of.
//
// 1, 2 and 3 go after the task that handed the event, in which the frame that had the focus hears
// the blur before the one that takes it hears the focus: so a 2 follows the 1 it answers. The
// tasks come from a message channel of this world's own: timer ids are shared with the page,
// which could cancel a timer of this script's.
(() => {
  // The engine runs this script again in a document that document.open() rebuilt, once the page
  // closes it: the first run's listeners, put back by then, are all the document needs.
  if (globalThis.quilloInputListen) {
    globalThis.quilloInputListen();
    return;
  }
  const input = window.webkit.messageHandlers.input;
  const post = (message) => input.postMessage(message);
  const channel = new MessageChannel();
  channel.port1.onmessage = (event) => post(event.data);
  const postAfterTask = (message) => channel.port2.postMessage(message);

  const echo = (event) => {
    if (event.isTrusted) post(0);
  };
  const listeners = [
    ['keydown', echo],
    ['keyup', echo],
    // Told once the whole click has done what it does (the focus moved), after this task: a key
    // that reaches a frame between the press and the release may be lost.
    ['pointerup', (event) => {
      if (event.isTrusted) postAfterTask(3);
    }],
    ['blur', (event) => {
      if (event.isTrusted && event.target === window) postAfterTask(1);
    }],
    ['focus', (event) => {
      if (event.isTrusted && event.target === window) postAfterTask(2);
    }],
    // An element of this frame took the focus, as a script of a new document in a frame that kept
    // the focus does (a frame that ran no script may get one that does): it has the keys now.
    ['focusin', (event) => {
      if (event.isTrusted) postAfterTask(2);
    }],
  ];
  // Capturing at the window, added before any script of the page: no listener of the page can
  // come before these and stop the event. document.open() erases the window's listeners, this
  // world's included, when the page leaves its new document open: they come back as soon as the
  // page has emptied the document (adding a listener that is there already changes nothing).
  const listen = () => {
    for (const [type, listener] of listeners) window.addEventListener(type, listener, true);
  };
  listen();
  new MutationObserver(listen).observe(document, {childList: true});
  globalThis.quilloInputListen = listen;
  // A new document in a frame that has the focus has the keys from its start.
  if (document.hasFocus()) postAfterTask(2);
})();
//# sourceURL=quillo://input_echo.js
