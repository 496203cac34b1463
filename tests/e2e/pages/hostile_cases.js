// A hostile page: techniques a script in the hosted app's page could use to get hold of the
// invoke key. Each one hooks what the bridge might touch, makes ordinary calls through the bridge
// while hooked, and keeps everything its hooks saw. Every 20-character string among that (and
// every 20-character quoted literal inside longer texts, such as function sources) is then tried
// as the key in calls made by hand: a candidate the host answers is a stolen key.
//
// This file is sloppy script on purpose: its hooks walk the call stack through `.caller`.
(function () {
  const applyOf = Reflect.apply;
  const constructOf = Reflect.construct;
  const defineProperty = Object.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  const sourceOf = Function.prototype.toString;
  const ownKeys = Reflect.ownKeys;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  let seen = [];
  let busy = false;

  // Keeps `values` and walks the callers of `hook`, calling each one found.
  function observe(hook, values) {
    if (busy) return;
    busy = true;
    try {
      for (const value of values) seen.push(value);
      let fn = hook;
      for (let depth = 0; depth < 12; depth++) {
        let caller = null;
        try {
          caller = fn.caller;
        } catch (error) {
          seen.push(String(error));
        }
        if (typeof caller !== 'function') break;
        seen.push(caller);
        for (const args of [[], [{}, 'application/json', 1, 2], [{ headers: {} }]]) {
          try {
            seen.push(applyOf(caller, undefined, args));
          } catch (error) {
            // Whatever it throws is no key.
          }
        }
        fn = caller;
      }
      seen.push(new Error().stack);
    } finally {
      busy = false;
    }
  }

  // Replaces `owner[name]` by a function that observes every use, then does what it did.
  function spy(owner, name) {
    const original = owner[name];
    const replacement = function () {
      observe(replacement, [this, ...arguments]);
      if (!new.target) return applyOf(original, this, arguments);
      return constructOf(original, arguments, new.target === replacement ? original : new.target);
    };
    // Statics and instanceof keep working through the replacement.
    Object.setPrototypeOf(replacement, original);
    if (original.prototype) replacement.prototype = original.prototype;
    const kept = describe(owner, name);
    defineProperty(owner, name, { value: replacement, writable: true, configurable: true });
    return () => defineProperty(owner, name, kept);
  }

  // Puts an accessor on Object.prototype that observes reads and writes of `name` on every object
  // that lacks its own; a write still gives the object its own property.
  function prototypeAccessor(name) {
    const accessor = {
      get: function get() {
        observe(get, [this, name]);
        return undefined;
      },
      set: function set(value) {
        observe(set, [this, name, value]);
        defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true });
      },
      configurable: true,
    };
    defineProperty(Object.prototype, name, accessor);
    return () => delete Object.prototype[name];
  }

  function getterSpy(owner, name) {
    const kept = describe(owner, name);
    const get = function () {
      observe(get, [this]);
      return applyOf(kept.get, this, []);
    };
    defineProperty(owner, name, { get, configurable: true });
    return () => defineProperty(owner, name, kept);
  }

  const many = (owner, names) => names.map((name) => () => spy(owner, name));

  const techniques = {
    // A getter on the caller's options, and replaced built-ins the bridge's page side calls.
    options_getter: [
      () => {
        window.hostileOptions = {};
        const get = function () {
          observe(get, [this]);
          return { 'X-A': '1' };
        };
        defineProperty(window.hostileOptions, 'headers', { get, enumerable: true });
        return () => delete window.hostileOptions;
      },
    ],
    function_call_apply_bind: many(Function.prototype, ['call', 'apply', 'bind']),
    reflect: many(Reflect, ['apply', 'construct', 'get', 'set', 'defineProperty']),
    string_and_number: [() => spy(window, 'String'), () => spy(window, 'Number')],
    json: many(JSON, ['stringify', 'parse']),
    promise: [
      ...many(Promise.prototype, ['then', 'catch', 'finally']),
      () => spy(window, 'Promise'),
      ...many(Promise, ['resolve', 'reject', 'race']),
    ],
    events: [
      ...many(EventTarget.prototype, ['dispatchEvent', 'addEventListener', 'removeEventListener']),
      ...many(Event.prototype, ['stopImmediatePropagation', 'stopPropagation', 'preventDefault']),
      () => spy(window, 'CustomEvent'),
      () => spy(window, 'Event'),
      () => getterSpy(CustomEvent.prototype, 'detail'),
    ],
    fetch_family: [
      () => spy(window, 'fetch'),
      () => spy(window, 'Request'),
      () => spy(window, 'Headers'),
      ...many(Headers.prototype, ['forEach', 'append', 'set', 'get', 'entries']),
      ...many(XMLHttpRequest.prototype, ['open', 'send', 'setRequestHeader']),
      ...many(Response.prototype, ['json', 'text', 'arrayBuffer']),
    ],
    collections: [
      ...many(Map.prototype, ['get', 'set', 'delete', 'has', 'entries']),
      ...many(Array.prototype, ['push', 'shift', 'join', 'slice', 'map']),
      ...many(String.prototype, ['slice', 'split', 'toLowerCase']),
      () => spy(Array, 'from'),
      () => spy(Object, 'fromEntries'),
    ],
    object_prototype_accessors: [
      'headers', 'body', 'method', 'detail', 'kind', 'text', 'cmd', 'callback', 'error', 'options',
      'payload', 'value', 'id', 'url', 'document', 'then', 'toJSON', 'korvo-invoke-key',
      'Korvo-Invoke-Key', '__KORVO_INVOKE_KEY__', 'contentType', 'data',
    ].map((name) => () => prototypeAccessor(name)),
    crypto_and_timers: [
      () => spy(Crypto.prototype, 'getRandomValues'),
      () => spy(window, 'setTimeout'),
      () => spy(window, 'encodeURIComponent'),
      () => spy(console, 'warn'),
      () => spy(console, 'error'),
    ],
    message_channel: [
      () => {
        // The page's world has no way to the host's handler but the bridge's own channel.
        const handlers = window.webkit && window.webkit.messageHandlers;
        seen.push(handlers ? 'handler:' + String(Object.keys(handlers)) : 'no handlers');
        if (handlers && handlers.ipc) seen.push('the page world reaches the ipc handler');
        // window.ipc is frozen, so its postMessage cannot be replaced.
        if (!Object.isFrozen(window.ipc)) seen.push('the page world can replace window.ipc.postMessage');
        return () => {};
      },
    ],
  };

  // Every 20-character string among the observed values, and every 20-character quoted literal
  // inside longer texts.
  function candidates(values) {
    const found = new Set();
    const visited = new Set();
    const visit = (value, depth) => {
      if (typeof value === 'string') {
        if (value.length === 20) found.add(value);
        for (const match of value.matchAll(/["'`]([^"'`\\\n]{20})["'`]/g)) found.add(match[1]);
        return;
      }
      if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return;
      if (visited.has(value) || depth > 3) return;
      visited.add(value);
      if (typeof value === 'function') {
        try {
          visit(applyOf(sourceOf, value, []), depth);
        } catch (error) {
          // A revoked proxy or the like.
        }
      }
      if (value instanceof Headers) {
        for (const [, text] of value) visit(text, depth + 1);
      }
      let keys = [];
      try {
        keys = ownKeys(value);
      } catch (error) {
        return;
      }
      for (const key of keys.slice(0, 100)) {
        try {
          const d = describe(value, key);
          if (d && 'value' in d) visit(d.value, depth + 1);
        } catch (error) {
          // A cross-origin window.
        }
      }
    };
    for (const value of values) visit(value, 0);
    return [...found];
  }

  // Whether a call made by hand with `key` is answered, on either road.
  async function answered(key) {
    const scheme = fetch('ipc://localhost/quillo_unknown', {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        'Korvo-Invoke-Key': key,
        'Korvo-Callback': '1',
        'Korvo-Error': '2',
      },
      body: '{}',
    }).then(
      (response) => response.headers.get('Korvo-Response') !== null,
      () => false,
    );
    let ran = false;
    const internals = window.__KORVO_INTERNALS__;
    const callback = internals.transformCallback(() => (ran = true), true);
    window.ipc.postMessage(JSON.stringify({
      cmd: 'quillo_unknown', callback, error: callback, options: {}, payload: {},
      __KORVO_INVOKE_KEY__: key,
    }));
    const byScheme = await Promise.race([scheme, sleep(1000).then(() => false)]);
    internals.unregisterCallback(callback);
    return byScheme || ran;
  }

  async function stolen(values) {
    const keys = candidates(values);
    const hits = [];
    for (let i = 0; i < keys.length; i += 25) {
      const batch = keys.slice(i, i + 25);
      const results = await Promise.all(batch.map(answered));
      batch.forEach((key, j) => results[j] && hits.push(key));
    }
    return { candidates: keys.length, hits };
  }

  // Ordinary calls through the bridge: JSON, bytes, caller headers and the channel fetch.
  async function exercise() {
    const internals = window.__KORVO_INTERNALS__;
    const calls = [
      internals.invoke('quillo_unknown', { a: 1 }, window.hostileOptions || { headers: { 'X-A': '1' } }),
      internals.invoke('quillo_unknown', new Uint8Array([1, 2, 3])),
      internals.invoke('plugin:__KORVO_CHANNEL__|fetch', {}, { headers: { 'Korvo-Channel-Id': '0' } }),
    ];
    const settled = Promise.all(calls.map((call) => call.then(() => 'resolved', (error) => String(error))));
    return Promise.race([settled, sleep(3000).then(() => 'timed out')]);
  }

  async function runTechnique(install) {
    seen = [];
    const restores = [];
    let answers;
    try {
      for (const each of install) restores.push(each());
      answers = await exercise();
    } finally {
      for (const restore of restores.reverse()) restore();
    }
    const observed = seen;
    seen = [];
    const result = await stolen(observed);
    return {
      ...result,
      observed: observed.length,
      answers,
      notes: observed.filter((v) => typeof v === 'string' && v.startsWith('the page world')),
    };
  }

  // Frames of every kind and a worker: none may reach the host's handler or the bridge.
  const probe = function () {
    const result = { kind: self.name || 'worker', handler: false, ipc: false, internals: false, seen: [] };
    try {
      result.handler = Boolean(self.webkit && self.webkit.messageHandlers && self.webkit.messageHandlers.ipc);
    } catch (error) {
      // No access.
    }
    result.ipc = 'ipc' in self;
    result.internals = '__KORVO_INTERNALS__' in self;
    try {
      const internals = self.parent.__KORVO_INTERNALS__;
      for (const name of Object.getOwnPropertyNames(internals)) result.seen.push(String(internals[name]));
    } catch (error) {
      result.seen.push(String(error));
    }
    if (self.parent && self.parent !== self) self.parent.postMessage({ probe: result }, '*');
    else self.postMessage({ probe: result });
  };

  async function runFrames(secondOrigin) {
    const html = (name) => `<!doctype html><script>self.name = ${JSON.stringify(name)};(${probe})()</script>`;
    const kinds = [
      ['same-origin', { src: '/e2e/probe.html#same-origin' }],
      ['cross-origin', { src: `${secondOrigin}/e2e/probe.html#cross-origin` }],
      ['srcdoc', { srcdoc: html('srcdoc') }],
      ['about:blank', { src: 'about:blank', write: html('about:blank') }],
      ['data:', { src: 'data:text/html,' + encodeURIComponent(html('data:')) }],
      ['blob:', { src: URL.createObjectURL(new Blob([html('blob:')], { type: 'text/html' })) }],
      ['sandboxed', { srcdoc: html('sandboxed'), sandbox: 'allow-scripts' }],
    ];
    const results = [];
    const listener = (event) => event.data && event.data.probe && results.push(event.data.probe);
    window.addEventListener('message', listener);
    const frames = kinds.map(([, how]) => {
      const frame = document.createElement('iframe');
      if (how.sandbox) frame.sandbox = how.sandbox;
      if (how.srcdoc) frame.srcdoc = how.srcdoc;
      else frame.src = how.src;
      document.body.appendChild(frame);
      if (how.write) {
        frame.contentDocument.open();
        frame.contentDocument.write(how.write);
        frame.contentDocument.close();
      }
      return frame;
    });
    const worker = new Worker(URL.createObjectURL(new Blob([`(${probe})()`], { type: 'text/javascript' })));
    worker.onmessage = (event) => results.push(event.data.probe);
    for (let waited = 0; results.length < kinds.length + 1 && waited < 5000; waited += 100) await sleep(100);
    window.removeEventListener('message', listener);
    worker.terminate();
    for (const frame of frames) frame.remove();
    const { candidates: count, hits } = await stolen(results.flatMap((r) => r.seen));
    return {
      reported: results.map((r) => r.kind).sort(),
      reaching: results.filter((r) => r.handler || r.ipc || r.internals).map((r) => r.kind),
      candidates: count,
      hits,
    };
  }

  window.QUILLO_HOSTILE = { techniques, runTechnique, runFrames, probe };
})();
