// The callback registry, the file-URL builder and invoke, published on the bridge object.
(function () {
  const osName = __QUILLO_OS_NAME__;
  const protocolScheme = __QUILLO_PROTOCOL_SCHEME__;
  const internals = window.__KORVO_INTERNALS__;

  function uid() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return osName === 'windows' || osName === 'android'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  }

  const callbacks = new Map();

  function registerCallback(callback, once) {
    const id = uid();
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback ? callback(data) : undefined;
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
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
    pendingActions.push(action);
    if (polling) {
      return;
    }
    polling = true;
    const poll = () => {
      if (!internals.ipc) {
        setTimeout(poll, 50);
        return;
      }
      polling = false;
      while (pendingActions.length > 0) {
        pendingActions.shift()();
      }
    };
    poll();
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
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
    Object.defineProperty(internals, name, { value });
  }
})();
