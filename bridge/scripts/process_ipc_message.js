(function () {
  'use strict';
  // Taken at start-up, like every built-in the bridge uses later. Values are told apart by the
  // internal slots their getters check rather than by instanceof, which a page can redefine.
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const arrayBufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const mapSize = Object.getOwnPropertyDescriptor(Map.prototype, 'size').get;
  const typedArrayTag = Object.getOwnPropertyDescriptor(
    Object.getPrototypeOf(Uint8Array.prototype),
    Symbol.toStringTag,
  ).get;
  const Uint8ArrayType = Uint8Array;
  const arrayFrom = Array.from;
  const fromEntries = Object.fromEntries;
  const mapEntries = Map.prototype.entries;

  const has = (getter, value) => {
    try {
      apply(getter, value, []);
      return true;
    } catch {
      return false;
    }
  };
  const isArrayBuffer = (value) => has(arrayBufferLength, value);
  const isUint8Array = (value) => isView(value) && apply(typedArrayTag, value, []) === 'Uint8Array';

  return function processIpcMessage(message) {
    // Binary values travel as the raw request body. Arrays do not: a request body made from an
    // array would be its comma-joined text, so arrays travel as JSON like every other value.
    if (isArrayBuffer(message) || isView(message)) {
      return { contentType: 'application/octet-stream', data: message };
    }
    const data = stringify(message, (_key, value) => {
      if (value === null || typeof value !== 'object') {
        return value;
      }
      if (has(mapSize, value)) {
        return fromEntries(apply(mapEntries, value, []));
      }
      if (isUint8Array(value)) {
        return arrayFrom(value);
      }
      if (isArrayBuffer(value)) {
        return arrayFrom(new Uint8ArrayType(value));
      }
      if ('__KORVO_TO_IPC_KEY__' in value) {
        return value.__KORVO_TO_IPC_KEY__();
      }
      return value;
    });
    return { contentType: 'application/json', data };
  };
})()
