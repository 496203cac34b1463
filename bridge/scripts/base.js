// Marks the page as running inside the shell and creates the bridge object the later scripts
// fill in. An object that is already there is kept as it is.
(function () {
  'use strict';
  Object.defineProperty(window, 'isKorvo', { value: true });
  if (!window.__KORVO_INTERNALS__) {
    const internals = {};
    Object.defineProperty(internals, 'plugins', { value: {} });
    Object.defineProperty(window, '__KORVO_INTERNALS__', { value: internals });
  }
})();
