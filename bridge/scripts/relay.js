// The bridge's half in its own script world of the main frame. It alone holds the invoke key:
// it puts the key on the calls the page's bridge hands over, sends them to the host, and hands
// the answers back to the document that made them.
//
// What crosses between the page's world and this one, and why that is safe:
// - Both worlds share the document, not their objects, so what one sees of the other is the
//   events they dispatch on it. An event's detail reaches the other world as a structured clone:
//   plain data with this world's own prototypes, never a getter, function or proxy of the page.
// - Page to relay (event __QUILLO_RELAY_EVENT__):
//   - a string: a text the page posts through window.ipc.postMessage. It goes to the host as it
//     is; the key is never added to it, so only calls the page's bridge made carry the key.
//   - { kind: 'call', cmd, callback, error, contentType, body, headers }: one call for the ipc
//     scheme. The relay builds the address from `cmd` itself and sets the four bridge headers
//     over the page's, so the key travels only to the ipc scheme and only in its own header.
//   - { kind: 'message', text }: one call for the message channel, JSON without the key. The
//     relay reads it with its own JSON, adds the key member and writes it again, so no text the
//     page chose can move the key into another member.
//   A record the relay takes is marked by cancelling its event: the page learns that it was
//   taken, nothing more.
// - Relay to page (event __QUILLO_ANSWER_EVENT__): { kind, call, id, value }: the answer to a
//   call, a failure of the ipc scheme, or a console error from the host. None holds the key.
// Anyone in the page may dispatch or listen to both events; that gains no more than calling the
// published invoke, since nothing that crosses is secret. Frames other than the main one have no
// relay, and only this world can post to the host's message handler.
//
// Answers on the message channel come back as scripts the host runs in this world, naming the
// token this document drew at its start; a document that did not make the call drops them.
(function () {
  'use strict';
  const invokeKey = __QUILLO_INVOKE_KEY__;
  const relayEvent = __QUILLO_RELAY_EVENT__;
  const answerEvent = __QUILLO_ANSWER_EVENT__;
  const handler = window.webkit.messageHandlers.ipc;
  const post = (message) => handler.postMessage(message);
  const target = document;

  const token = Array.from(crypto.getRandomValues(new Uint8Array(16)), (byte) =>
    byte.toString(16).padStart(2, '0'),
  ).join('');

  function toPage(kind, call, id, value) {
    target.dispatchEvent(new CustomEvent(answerEvent, { detail: { kind, call, id, value } }));
  }

  function isId(value) {
    return Number.isInteger(value) && value >= 0 && value <= 0xffffffff;
  }

  const byteLengthOf = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;

  function isBody(value) {
    if (typeof value === 'string' || ArrayBuffer.isView(value)) return true;
    try {
      byteLengthOf.call(value);  // Only an ArrayBuffer has one.
      return true;
    } catch {
      return false;
    }
  }

  function isHeaderList(value) {
    return (
      Array.isArray(value) &&
      value.every(
        (pair) =>
          Array.isArray(pair) &&
          pair.length === 2 &&
          typeof pair[0] === 'string' &&
          typeof pair[1] === 'string',
      )
    );
  }

  function readResponse(response, callback, error) {
    const id = response.headers.get('Korvo-Response') === 'ok' ? callback : error;
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    if (contentType === 'application/json') {
      return response.text().then((value) => ['json', id, value]);
    }
    if (contentType === 'text/plain') {
      return response.text().then((value) => ['text', id, value]);
    }
    return response.arrayBuffer().then((value) => ['bytes', id, value]);
  }

  function sendCall({ cmd, callback, error, contentType, body, headers }) {
    const fields = { __proto__: null };
    for (const [name, value] of headers) {
      fields[name.toLowerCase()] = value;
    }
    fields['content-type'] = contentType;
    fields['korvo-callback'] = String(callback);
    fields['korvo-error'] = String(error);
    fields['korvo-invoke-key'] = invokeKey;
    // The host sizes its buffer from this. A text's length in UTF-16 units is its length in
    // bytes when it is ASCII, as JSON mostly is; otherwise the host's buffer grows past it.
    fields['korvo-body-length'] = String(typeof body === 'string' ? body.length : body.byteLength);
    const init = { __proto__: null, method: 'POST', body, headers: fields };
    fetch(`ipc://localhost/${encodeURIComponent(cmd)}`, init)
      .then((response) => readResponse(response, callback, error))
      .then(
        ([kind, id, value]) => toPage(kind, callback, id, value),
        (failure) => toPage('failed', callback, error, String(failure)),
      );
  }

  function sendMessage(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return false;
    }
    if (message === null || typeof message !== 'object' || Array.isArray(message)) {
      return false;
    }
    message.__KORVO_INVOKE_KEY__ = invokeKey;
    post({ url: window.location.href, text: JSON.stringify(message), document: token });
    return true;
  }

  function take(detail) {
    if (typeof detail === 'string') {
      post({ url: window.location.href, text: detail, document: token });
      return true;
    }
    if (detail === null || typeof detail !== 'object') {
      return false;
    }
    if (detail.kind === 'message') {
      return typeof detail.text === 'string' && sendMessage(detail.text);
    }
    if (
      detail.kind === 'call' &&
      typeof detail.cmd === 'string' &&
      isId(detail.callback) &&
      isId(detail.error) &&
      typeof detail.contentType === 'string' &&
      isBody(detail.body) &&
      isHeaderList(detail.headers)
    ) {
      sendCall(detail);
      return true;
    }
    return false;
  }

  target.addEventListener(relayEvent, (event) => {
    event.stopImmediatePropagation();
    if (take(event.detail)) {
      event.preventDefault();
    }
  });

  // The host's way back on the message channel. These names exist in this world only.
  Object.defineProperty(window, '__quilloRelay', {
    value: Object.freeze({
      answer(document, id, value) {
        if (document === token) toPage('value', 0, id, value);
      },
      consoleError(document, text) {
        if (document === token) toPage('console', 0, 0, text);
      },
    }),
  });
})();
