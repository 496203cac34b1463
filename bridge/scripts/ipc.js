// Carries command calls to the host: over the "ipc" URL scheme, or through the script-message
// channel once the scheme has failed in this page.
//
// This script holds no secret. It encodes each call and hands it to the relay in the bridge's
// own script world, which adds the invoke key and sends it (see relay.js for what crosses
// between the two worlds); the relay's answers come back on an event of their own. Page scripts
// run after this one and may replace any global or prototype member, so every built-in used
// after start-up is taken now and called through the Reflect.apply taken with it.
(function () {
  'use strict';
  const processIpcMessage = __QUILLO_RAW_PROCESS_IPC_MESSAGE__;
  const osName = __QUILLO_OS_NAME__;
  const fetchChannelDataCommand = __QUILLO_CHANNEL_FETCH_COMMAND__;
  const relayEvent = __QUILLO_RELAY_EVENT__;
  const answerEvent = __QUILLO_ANSWER_EVENT__;
  const useCustomProtocol = osName !== 'android';
  let customProtocolIpcFailed = false;

  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
  const CustomEventType = CustomEvent;
  const HeadersType = Headers;
  const headersForEach = Headers.prototype.forEach;
  const TypeErrorType = TypeError;
  const parseJson = JSON.parse;
  const MapType = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const target = document;
  const internals = window.__KORVO_INTERNALS__;

  // Calls sent over the ipc scheme and not answered yet, by success id: a call whose request
  // fails is sent again over the message channel.
  const inFlight = new MapType();

  // Hands a record to the relay; false when the relay did not take it.
  function toRelay(detail) {
    const event = new CustomEventType(relayEvent, { __proto__: null, detail, cancelable: true });
    return !apply(dispatch, target, [event]);
  }

  function headerList(options) {
    const list = [];
    if (options && options.headers) {
      apply(headersForEach, new HeadersType(options.headers), [
        (value, name) => {
          defineProperty(list, list.length, { value: [name, value], enumerable: true });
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
    if (!customProtocolIpcFailed && (useCustomProtocol || cmd === fetchChannelDataCommand)) {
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
    toRelay({ __proto__: null, kind: 'message', text: data });
  }

  function onAnswer(event) {
    apply(stopImmediatePropagation, event, []);
    const detail = apply(detailOf, event, []);
    if (detail === null || typeof detail !== 'object') return;
    const { kind, call, id, value } = detail;
    if (kind === 'console') {
      console.error(value);
      return;
    }
    if (kind === 'value') {
      internals.runCallback(id, value);
      return;
    }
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

  apply(listen, target, [answerEvent, onAnswer]);
  defineProperty(internals, 'postMessage', { value: sendIpcMessage });
})();
