// Defines the entry through which every call leaves the page. Its presence tells a waiting invoke
// that calls can be sent.
(function () {
  'use strict';
  const pattern = window.__KORVO_INTERNALS__.__KORVO_PATTERN__.pattern;
  const isolationOrigin = __QUILLO_ISOLATION_ORIGIN__;

  function ipc(message) {
    if (pattern === 'brownfield') {
      window.__KORVO_INTERNALS__.postMessage(message);
      return;
    }
    // Any other pattern would hand the call to a sandboxed frame, which this shell never sets up;
    // failing loudly rejects the call instead of leaving it pending for ever.
    throw new Error(`the bridge pattern ${pattern} (origin "${isolationOrigin}") is not supported`);
  }

  Object.defineProperty(window.__KORVO_INTERNALS__, 'ipc', { value: Object.freeze(ipc) });
})();
