function processIpcMessage(message) {
  // Binary values travel as the raw request body. Arrays do not: a request body made from an
  // array would be its comma-joined text, so arrays travel as JSON like every other value.
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message)) {
    return { contentType: 'application/octet-stream', data: message };
  }
  const data = JSON.stringify(message, (_key, value) => {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (value !== null && typeof value === 'object' && '__KORVO_TO_IPC_KEY__' in value) {
      return value.__KORVO_TO_IPC_KEY__();
    }
    return value;
  });
  return { contentType: 'application/json', data };
}
