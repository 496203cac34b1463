// Tells the page which window and web view it is in.
(function () {
  'use strict';
  Object.defineProperty(window.__KORVO_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: __QUILLO_WINDOW_LABEL__ },
      currentWebview: { label: __QUILLO_WEBVIEW_LABEL__ },
    },
  });
})();
