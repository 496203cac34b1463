// Lets the page drop the callback behind one of its event listeners. The listener record itself
// belongs to the host and stays.
const listenersObject = __QUILLO_LISTENERS_OBJECT__;

Object.defineProperty(window, '__KORVO_EVENT_PLUGIN_INTERNALS__', {
  value: {
    unregisterListener(event, eventId) {
      const store = window[listenersObject] || {};
      const listeners = store[event];
      const record = listeners && listeners[eventId];
      if (record) {
        window.__KORVO_INTERNALS__.unregisterCallback(record.handlerId);
      }
    },
  },
});
