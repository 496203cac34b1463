// Carries command calls to the host: over the "ipc" URL scheme, or through the script-message
// channel once the scheme has failed in this page. Also gives the page window.ipc, its fixed
// channel to the host's "ipc" message handler.
//
// Calls made while the page goes into the back-forward cache take the message channel: the page
// is suspended as soon as its pagehide handlers return, and a fetch begun in them never settles.
// The host answers a message as soon as it reads it, in whichever document the main frame shows
// by then, so an answer that comes while the page is in the cache is lost: when the page is shown
// again, each call still waiting on the message channel is rejected.
//
// This script holds no secret. It encodes each call and hands it to the relay in the bridge's
// own script world, which adds the invoke key and sends it; the relay's answers come back on an
// event of their own. Both travel on a port the two halves exchange at document start, before
// any page script runs (relay.js says how, and what crosses). Page scripts run after this one
// and may replace any global or prototype member, and their markup may shadow any name of the
// document or the window, so every built-in used after start-up is taken now and called through
// the Reflect.apply taken with it.
(function () {
  'use strict';
  const processIpcMessage = __QUILLO_RAW_PROCESS_IPC_MESSAGE__;
  const osName = __QUILLO_OS_NAME__;
  const fetchChannelDataCommand = __QUILLO_CHANNEL_FETCH_COMMAND__;
  const relayEvent = __QUILLO_RELAY_EVENT__;
  const answerEvent = __QUILLO_ANSWER_EVENT__;
  const portEvent = __QUILLO_PORT_EVENT__;
  const meet = __QUILLO_RAW_MEET__;
  const useCustomProtocol = osName !== 'android';
  let customProtocolIpcFailed = false;

  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
  const CustomEventType = CustomEvent;
  const HeadersType = Headers;
  const headersForEach = Headers.prototype.forEach;
  const TypeErrorType = TypeError;
  const parseJson = JSON.parse;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const MapType = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const mapForEach = Map.prototype.forEach;
  const persistedOf = Object.getOwnPropertyDescriptor(PageTransitionEvent.prototype, 'persisted').get;
  // Every event carries isTrusted as an accessor of its own that no script can redefine, true
  // only when the engine raised the event; the engine gives all events one getter.
  const trustedOf = Object.getOwnPropertyDescriptor(new Event(''), 'isTrusted').get;
  const internals = window.__KORVO_INTERNALS__;

  // The port to the relay, once the two halves have met.
  let port = null;

  // Calls sent over the ipc scheme and not answered yet, by success id: a call whose request
  // fails is sent again over the message channel.
  const inFlight = new MapType();

  // Calls sent on the message channel and not answered yet, each under both of its ids.
  const messageCalls = new MapType();

  // From the page's pagehide on its way into the back-forward cache to its pageshow.
  let hiding = false;

  const lostAnswer = 'the answer to this call could not reach the page: the page was hidden ' +
    'while the call was made';

  // Hands a record to the relay; false when the relay did not take it.
  function toRelay(detail) {
    if (port === null) return false;
    const event = new CustomEventType(relayEvent, { __proto__: null, detail, cancelable: true });
    return !apply(dispatch, port, [event]);
  }

  // The caller's headers as one flat list of names and values.
  function headerList(options) {
    const list = [];
    if (options && options.headers) {
      apply(headersForEach, new HeadersType(options.headers), [
        (value, name) => {
          defineProperty(list, list.length, { value: name, enumerable: true });
          defineProperty(list, list.length, { value, enumerable: true });
        },
      ]);
    }
    return list;
  }

  function sendOverScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = processIpcMessage(payload);
    let taken;
    try {
      const record = {
        __proto__: null,
        kind: 'call',
        cmd,
        callback,
        error,
        contentType,
        body: data,
        headers: headerList(options),
      };
      apply(mapSet, inFlight, [callback, message]);
      taken = toRelay(record);
    } catch (failure) {
      taken = failure;
    }
    if (taken !== true) {
      apply(mapDelete, inFlight, [callback]);
      switchToMessages(message, taken === false ? new TypeErrorType('the relay refused the call') : taken);
    }
  }

  function switchToMessages(message, failure) {
    // The console is the page's: looked up now, so that the page sees the warning where it
    // looks for it.
    console.warn(
      'IPC custom protocol failed, Korvo will now use the postMessage interface instead',
      failure,
    );
    customProtocolIpcFailed = true;
    sendIpcMessage(message);
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const overScheme = useCustomProtocol || cmd === fetchChannelDataCommand;
    if (!hiding && !customProtocolIpcFailed && overScheme) {
      sendOverScheme(message);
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
    const call = { __proto__: null, callback, error };
    apply(mapSet, messageCalls, [callback, call]);
    apply(mapSet, messageCalls, [error, call]);
    if (!toRelay({ __proto__: null, kind: 'message', text: data })) {
      // No relay took it, so no answer can come: the call fails now rather than never settling.
      forgetMessageCall(callback);
      internals.runCallback(error, 'the bridge could not send the call: its relay is not there');
    }
  }

  function forgetMessageCall(id) {
    const call = apply(mapGet, messageCalls, [id]);
    if (call === undefined) return;
    apply(mapDelete, messageCalls, [call.callback]);
    apply(mapDelete, messageCalls, [call.error]);
  }

  // Whether the engine took the page into the back-forward cache, or brought it back from there.
  // A page script may dispatch pagehide and pageshow of its own; those change nothing here, or
  // calls still waiting for their answers would be rejected as lost.
  function isCacheTransition(event) {
    return apply(trustedOf, event, []) && apply(persistedOf, event, []);
  }

  function onPageHide(event) {
    if (isCacheTransition(event)) hiding = true;
  }

  function onPageShow(event) {
    if (!isCacheTransition(event)) return;
    hiding = false;
    const lost = [];
    apply(mapForEach, messageCalls, [
      (call, id) => {
        if (id === call.callback) defineProperty(lost, lost.length, { value: call.error });
      },
    ]);
    for (let i = 0; i < lost.length; i += 1) {
      forgetMessageCall(lost[i]);
      internals.runCallback(lost[i], lostAnswer);
    }
  }

  function onAnswer(event) {
    apply(stopImmediatePropagation, event, []);
    const detail = apply(detailOf, event, []);
    if (typeof detail === 'string') {
      // `${kind} ${call} ${id} ${value}`, where the value may hold spaces of its own.
      const first = apply(indexOf, detail, [' ']);
      const second = first < 0 ? -1 : apply(indexOf, detail, [' ', first + 1]);
      const third = second < 0 ? -1 : apply(indexOf, detail, [' ', second + 1]);
      if (third < 0) return;
      settle(
        apply(slice, detail, [0, first]),
        +apply(slice, detail, [first + 1, second]),
        +apply(slice, detail, [second + 1, third]),
        apply(slice, detail, [third + 1]),
      );
      return;
    }
    if (detail === null || typeof detail !== 'object') return;
    const { kind, call, id, value } = detail;
    if (kind === 'console') {
      console.error(value);
      return;
    }
    if (kind === 'value') {
      forgetMessageCall(id);
      internals.runCallback(id, value);
      return;
    }
    settle(kind, call, id, value);
  }

  // Settles a call sent over the ipc scheme, or sends it again over the message channel when
  // the scheme failed.
  function settle(kind, call, id, value) {
    const message = apply(mapGet, inFlight, [call]);
    if (message === undefined) return;
    apply(mapDelete, inFlight, [call]);
    if (kind === 'failed') {
      switchToMessages(message, new TypeErrorType(value));
      return;
    }
    let result = value;
    if (kind === 'json') {
      try {
        result = parseJson(value);
      } catch (failure) {
        switchToMessages(message, failure);
        return;
      }
    }
    internals.runCallback(id, result);
  }

  function usePort(chosen) {
    port = chosen;
    apply(listen, port, [answerEvent, onAnswer]);
  }

  meet(portEvent, usePort);
  // The first listeners of all, before any script of the page, so that none can stop them.
  window.addEventListener('pagehide', onPageHide, true);
  window.addEventListener('pageshow', onPageShow, true);

  defineProperty(internals, 'postMessage', { value: sendIpcMessage });
  defineProperty(window, 'ipc', {
    value: freeze({
      postMessage: (text) => {
        if (port === null) return;
        apply(dispatch, port, [new CustomEventType(relayEvent, { __proto__: null, detail: text })]);
      },
    }),
  });
})();
