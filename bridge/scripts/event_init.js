// The entry point through which the host delivers an event to the listeners the page registered.
(function () {
  'use strict';
  const listenersFunction = __QUILLO_LISTENERS_FUNCTION__;
  const listenersObject = __QUILLO_LISTENERS_OBJECT__;

  Object.defineProperty(window, listenersFunction, {
    value: function (eventData, ids) {
      const store = window[listenersObject];
      const listeners = (store && store[eventData.event]) || [];
      for (const id of ids) {
        const record = listeners[id];
        if (record) {
          eventData.id = id;
          window.__KORVO_INTERNALS__.runCallback(record.handlerId, eventData);
        }
      }
    },
  });
})();
