// The callback registry, the file-URL builder and invoke, published on the bridge object.
(function () {
  'use strict';
  const osName = __QUILLO_OS_NAME__;
  const protocolScheme = __QUILLO_PROTOCOL_SCHEME__;
  const internals = window.__KORVO_INTERNALS__;

  // Built-ins used after start-up, taken before any page script can replace them.
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const crypto = window.crypto;
  const getRandomValues = Crypto.prototype.getRandomValues;
  const Uint32ArrayType = Uint32Array;
  const encodeURIComponentOf = encodeURIComponent;
  const MapType = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const PromiseType = Promise;
  const schedule = window.setTimeout;
  const arrayPush = Array.prototype.push;
  const arrayShift = Array.prototype.shift;

  function uid() {
    return apply(getRandomValues, crypto, [new Uint32ArrayType(1)])[0];
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponentOf(filePath);
    return osName === 'windows' || osName === 'android'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  }

  const callbacks = new MapType();

  function registerCallback(callback, once) {
    const id = uid();
    apply(mapSet, callbacks, [id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback ? callback(data) : undefined;
    }]);
    return id;
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  function runCallback(id, data) {
    const callback = apply(mapGet, callbacks, [id]);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[KORVO] Couldn't find callback id ${id}. This can happen when the page is reloaded ` +
          'while the host is still running an asynchronous operation.',
      );
    }
  }

  // Calls made before the dispatcher exists wait here; one timer polls until it appears.
  const pendingActions = [];
  let polling = false;

  function whenIpcReady(action) {
    if (internals.ipc) {
      action();
      return;
    }
    apply(arrayPush, pendingActions, [action]);
    if (polling) {
      return;
    }
    polling = true;
    const poll = () => {
      if (!internals.ipc) {
        apply(schedule, window, [poll, 50]);
        return;
      }
      polling = false;
      while (pendingActions.length > 0) {
        apply(arrayShift, pendingActions, [])();
      }
    };
    poll();
  }

  function invoke(cmd, payload = {}, options) {
    return new PromiseType((resolve, reject) => {
      const callback = registerCallback((result) => {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = registerCallback((failure) => {
        reject(failure);
        unregisterCallback(callback);
      }, true);
      whenIpcReady(() => {
        // A call that cannot even be encoded or sent rejects now rather than never settling.
        try {
          internals.ipc({ cmd, callback, error, payload, options });
        } catch (failure) {
          unregisterCallback(callback);
          unregisterCallback(error);
          reject(failure);
        }
      });
    });
  }

  for (const [name, value] of [
    ['convertFileSrc', convertFileSrc],
    ['transformCallback', registerCallback],
    ['unregisterCallback', unregisterCallback],
    ['runCallback', runCallback],
    ['callbacks', callbacks],
    ['invoke', invoke],
  ]) {
    defineProperty(internals, name, { value });
  }
})();
