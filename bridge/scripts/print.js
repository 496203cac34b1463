// Printing is the host's job: window.print asks it and returns the promise of that call.
window.print = function () {
  return window.__KORVO_INTERNALS__.invoke('plugin:webview|print');
};
