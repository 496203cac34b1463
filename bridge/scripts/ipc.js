// Carries command calls to the host: over the "ipc" URL scheme, or through the script-message
// channel once the scheme has failed in this page.
//
// The invoke key lives only in this closure. It is never stored in a property and never handed to
// a function the page can replace, and the functions published here name it only through
// identifiers, so their source text does not reveal it either. Page scripts run after this one
// and may replace any global or prototype member, so what the key travels through is taken now.
(function () {
  const invokeKey = __QUILLO_INVOKE_KEY__;
  const processIpcMessage = __QUILLO_RAW_PROCESS_IPC_MESSAGE__;
  const osName = __QUILLO_OS_NAME__;
  const fetchChannelDataCommand = __QUILLO_CHANNEL_FETCH_COMMAND__;
  const useCustomProtocol = osName !== 'android';
  let customProtocolIpcFailed = false;

  const fetch = window.fetch.bind(window);
  const Headers = window.Headers;
  const channel = window.ipc;
  // The fallback message is encoded without the key, so that no replacer, toJSON or prototype
  // getter of the page ever meets it; its member is appended to the finished JSON text.
  const invokeKeyMember = `,"__KORVO_INVOKE_KEY__":${JSON.stringify(invokeKey)}}`;

  function requestHeaders(options, contentType, callback, error) {
    // A record without a prototype: fetch reads its own members without calling anything the
    // page could have replaced, which a Headers object (read through its iterator) would not.
    const headers = { __proto__: null };
    if (options && options.headers) {
      new Headers(options.headers).forEach((value, name) => {
        headers[name] = value;
      });
    }
    // Names from Headers are lower case, so these replace whatever the caller gave.
    headers['content-type'] = contentType;
    headers['korvo-callback'] = String(callback);
    headers['korvo-error'] = String(error);
    headers['korvo-invoke-key'] = invokeKey;
    return headers;
  }

  function readResponse(response, callback, error) {
    const target = response.headers.get('Korvo-Response') === 'ok' ? callback : error;
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    let body;
    if (contentType === 'application/json') {
      body = response.json();
    } else if (contentType === 'text/plain') {
      body = response.text();
    } else {
      body = response.arrayBuffer();
    }
    return body.then((value) => ({ target, value }));
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    if (!customProtocolIpcFailed && (useCustomProtocol || cmd === fetchChannelDataCommand)) {
      const { contentType, data } = processIpcMessage(payload);
      Promise.resolve()
        .then(() =>
          fetch(window.__KORVO_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
            __proto__: null,
            method: 'POST',
            body: data,
            headers: requestHeaders(options, contentType, callback, error),
          }),
        )
        .then((response) => readResponse(response, callback, error))
        .then(
          ({ target, value }) => {
            window.__KORVO_INTERNALS__.runCallback(target, value);
          },
          (failure) => {
            console.warn(
              'IPC custom protocol failed, Korvo will now use the postMessage interface instead',
              failure,
            );
            customProtocolIpcFailed = true;
            sendIpcMessage(message);
          },
        );
      return;
    }

    const { data } = processIpcMessage({
      __proto__: null,
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      payload,
    });
    (channel || window.ipc).postMessage(data.slice(0, -1) + invokeKeyMember);
  }

  Object.defineProperty(window.__KORVO_INTERNALS__, 'postMessage', { value: sendIpcMessage });
})();
