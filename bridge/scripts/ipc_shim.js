// Gives the page a fixed channel to the host's "ipc" message handler. The handler lives in the
// bridge's own script world, out of reach of every page script; the relay there takes what this
// channel dispatches on an event whose name is drawn at random per process and hands it to the
// host unchanged. What the channel dispatches through is taken now, before any page script runs.
(function () {
  'use strict';
  const eventName = __QUILLO_RELAY_EVENT__;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventType = window.CustomEvent;
  const target = document;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (text) => {
        // An options record without a prototype: the constructor reads its members without
        // meeting a getter the page may have put on Object.prototype.
        const init = { __proto__: null, detail: text };
        apply(dispatch, target, [new CustomEventType(eventName, init)]);
      },
    }),
  });
})();
