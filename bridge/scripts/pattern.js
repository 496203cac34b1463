// Publishes the bridge pattern, frozen all the way down so the page cannot change how calls are
// dispatched.
(function () {
  'use strict';
  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value !== null && typeof value === 'object') {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  Object.defineProperty(window.__KORVO_INTERNALS__, '__KORVO_PATTERN__', {
    value: deepFreeze(__QUILLO_PATTERN__),
  });
})();
