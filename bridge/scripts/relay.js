// Runs in the bridge's own script world, in the main frame only: hands the texts that the page's
// ipc channel dispatches to the host's "ipc" message handler, together with the address of the
// main frame they come from. Frames other than the main one have no relay and cannot reach the
// handler.
(function () {
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  document.addEventListener(__QUILLO_RELAY_EVENT__, (event) => {
    event.stopImmediatePropagation();
    if (typeof event.detail !== 'string') return;
    post({ url: window.location.href, text: event.detail });
  });
})();
