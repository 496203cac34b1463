// The bridge's half in its own script world of the main frame. It alone holds the invoke key:
// it puts the key on the calls the page's bridge hands over, sends them to the host, and hands
// the answers back to the document that made them.
//
// How the two halves meet. Both worlds share the document's nodes and events, not their objects.
// At document start, before any script of the page, the relay and the page's bridge (ipc.js)
// exchange a port: an EventTarget that one of them makes and hands to the other as the
// relatedTarget of one event on the document (port.js; the engine does not promise which of the
// two runs first). From then on they speak only through events on that port. It is in no
// document and no page script holds it, so no page script can dispatch on it, listen to it or
// remove its listeners, and document.open(), which removes every listener of the document and
// the window, leaves it alone.
//
// Markup shadows names: <img name="dispatchEvent"> replaces document.dispatchEvent in every
// world, and an element's id replaces what the window inherits. So the relay looks nothing up on
// the document or the window after start-up: every DOM function it calls is taken now, from the
// prototypes, and called through the Reflect.apply taken with them.
//
// What crosses between the worlds, and why no object of this world does:
// - Page to relay (event __QUILLO_RELAY_EVENT__ on the port). Its detail reaches this world as a
//   structured clone: plain data with this world's own prototypes, never a getter, function or
//   proxy of the page.
//   - a string: a text the page posts through window.ipc.postMessage. It goes to the host as it
//     is; the key is never added to it, so only calls the page's bridge made carry the key.
//   - { kind: 'call', cmd, callback, error, contentType, body, headers }: one call for the ipc
//     scheme, `headers` a flat list of names and values. The relay builds the address from `cmd`
//     itself and sets the bridge headers over the page's, so the key travels only to the ipc
//     scheme and only in its own header.
//   - { kind: 'message', text }: one call for the message channel, JSON without the key. The
//     relay reads it with its own JSON, adds the key member and writes it again, so no text the
//     page chose can move the key into another member.
//   The relay marks a record it takes by cancelling its event: the page's bridge learns that it
//   was taken, nothing more.
// - Relay to page (event __QUILLO_ANSWER_EVENT__ on the port): the answer to a call, a failure of
//   the ipc scheme, or a console error from the host. None holds the key, and the page's world
//   reads each detail as a structured clone of its own, so what it gets is a primitive or a copy.
//   - a string `${kind} ${call} ${id} ${value}`: a text answer (kind json or text) or a failure
//     (kind failed). A string crosses as it is, where an object is copied twice on the way, and
//     most answers are texts.
//   - { kind, call, id, value }: an answer in bytes (kind bytes) or from the message channel
//     (kind value), or a console error (kind console).
// - Nothing else: no function of this world throws or rejects where the page could see it. Each
//   listener catches what it throws, and each promise chain ends in a handler that turns the
//   failure into text for the call, so no exception of this world becomes an error event, an
//   unhandled rejection or a console entry that carries one of its objects. Frames other than
//   the main one have no relay, and only this world can post to the host's message handler.
//
// Answers on the message channel come back as scripts the host runs in this world, naming the
// token this document drew at its start; a document that did not make the call drops them.
(function () {
  'use strict';
  const invokeKey = __QUILLO_INVOKE_KEY__;
  const relayEvent = __QUILLO_RELAY_EVENT__;
  const answerEvent = __QUILLO_ANSWER_EVENT__;
  const portEvent = __QUILLO_PORT_EVENT__;
  const meet = __QUILLO_RAW_MEET__;

  const apply = Reflect.apply;
  const getter = (prototype, name) => Object.getOwnPropertyDescriptor(prototype, name).get;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const preventDefault = Event.prototype.preventDefault;
  const detailOf = getter(CustomEvent.prototype, 'detail');
  const getRandomValues = Crypto.prototype.getRandomValues;
  const fetchOf = window.fetch;
  const location = window.location;
  const hrefOf = Object.getOwnPropertyDescriptor(location, 'href').get;
  const handler = window.webkit.messageHandlers.ipc;
  const postMessage = handler.postMessage;
  const ignore = () => {};

  const token = Array.from(apply(getRandomValues, window.crypto, [new Uint8Array(16)]), (byte) =>
    byte.toString(16).padStart(2, '0'),
  ).join('');

  let port = null;

  function toPage(detail) {
    try {
      apply(dispatch, port, [new CustomEvent(answerEvent, { detail })]);
    } catch {
      // Only a page-side listener runs in there, and what it throws stays in its own world.
    }
  }

  function isId(value) {
    return Number.isInteger(value) && value >= 0 && value <= 0xffffffff;
  }

  const byteLengthOf = getter(ArrayBuffer.prototype, 'byteLength');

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
    return Array.isArray(value) && value.length % 2 === 0 && value.every((item) => typeof item === 'string');
  }

  function post(text, error) {
    const message = { url: apply(hrefOf, location, []), text, document: token };
    // The host rejects the call through this id when it cannot read the text.
    if (isId(error)) message.error = error;
    const sent = apply(postMessage, handler, [message]);
    if (sent instanceof Promise) sent.then(ignore, ignore);
  }

  function sendCall({ cmd, callback, error, contentType, body, headers }) {
    let address;
    try {
      address = `ipc://localhost/${encodeURIComponent(cmd)}`;
    } catch {
      // A lone surrogate has no URL form, and the message channel would not carry it either.
      const reason = `the command name ${JSON.stringify(cmd)} is not well-formed Unicode`;
      toPage(`text ${callback} ${error} ${reason}`);
      return;
    }
    const fields = { __proto__: null };
    for (let i = 0; i < headers.length; i += 2) {
      fields[headers[i].toLowerCase()] = headers[i + 1];
    }
    fields['content-type'] = contentType;
    fields['korvo-callback'] = String(callback);
    fields['korvo-error'] = String(error);
    fields['korvo-invoke-key'] = invokeKey;
    // The host sizes its buffer from this. A text's length in UTF-16 units is its length in
    // bytes when it is ASCII, as JSON mostly is; otherwise the host's buffer grows past it.
    fields['korvo-body-length'] = String(typeof body === 'string' ? body.length : body.byteLength);
    const init = { __proto__: null, method: 'POST', body, headers: fields };
    apply(fetchOf, window, [address, init])
      .then((response) => {
        const id = response.headers.get('Korvo-Response') === 'ok' ? callback : error;
        const type = (response.headers.get('Content-Type') || '').split(',')[0];
        if (type === 'application/json' || type === 'text/plain') {
          const kind = type === 'text/plain' ? 'text' : 'json';
          return response.text().then((value) => `${kind} ${callback} ${id} ${value}`);
        }
        return response.arrayBuffer().then((value) => ({ kind: 'bytes', call: callback, id, value }));
      })
      .then(toPage, (failure) => toPage(`failed ${callback} ${error} ${String(failure)}`))
      .then(undefined, ignore);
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
    post(JSON.stringify(message), message.error);
    return true;
  }

  function take(detail) {
    if (typeof detail === 'string') {
      post(detail);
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

  function onRecord(event) {
    try {
      if (take(apply(detailOf, event, []))) apply(preventDefault, event, []);
    } catch {
      // Left uncancelled: the page's bridge settles the call itself.
    }
  }

  function usePort(chosen) {
    port = chosen;
    apply(listen, port, [relayEvent, onRecord]);
  }

  meet(portEvent, usePort);

  // The host's way back on the message channel. These names exist in this world only.
  Object.defineProperty(window, '__quilloRelay', {
    value: Object.freeze({
      answer(document, id, value) {
        if (document === token && port) toPage({ kind: 'value', call: 0, id, value });
      },
      consoleError(document, text) {
        if (document === token && port) toPage({ kind: 'console', call: 0, id: 0, value: text });
      },
    }),
  });
})();
