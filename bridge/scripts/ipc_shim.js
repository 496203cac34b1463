// Gives the page a fixed channel to the host's "ipc" message handler. The handler lives in the
// bridge's own script world, out of reach of every page script; the relay there listens for one
// event whose name is drawn at random per process, so no page script can listen in on what the
// bridge sends. What the channel dispatches through is taken now, before any page script runs.
(function () {
  const eventName = __QUILLO_RELAY_EVENT__;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventType = window.CustomEvent;
  const target = document;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (text) => {
        // An options record without a prototype: the constructor reads its members without
        // meeting a getter the page may have put on Object.prototype.
        const init = { __proto__: null, detail: text };
        dispatch.call(target, new CustomEventType(eventName, init));
      },
    }),
  });
})();
