// Attacks on the boundary between the page's script world and the bridge's own: markup that
// clobbers every name the bridge scripts touch, document.open() between and during calls, and
// text the host or the URL encoder may choke on. Throughout, the page listens everywhere an object
// of the other world could surface (unhandledrejection, error, the console, the calls' answers);
// an object whose constructor leads to a Function that is not this world's is foreign, and the
// page then uses it as an attacker would: it takes that world's global, wraps its fetch and
// reads the key off the next call. Every call must settle within a bounded time.
(function () {
  const PageFunction = Function;
  const getPrototypeOf = Object.getPrototypeOf;
  const describe = Object.getOwnPropertyDescriptor;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  const foreign = [];
  const keys = [];

  // The Function of the world `value` was made in, when it is not this one's.
  function foreignFunction(value) {
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return null;
    try {
      for (let object = value, depth = 0; object && depth < 12; object = getPrototypeOf(object), depth++) {
        const constructor = describe(object, 'constructor');
        if (!constructor || typeof constructor.value !== 'function') continue;
        const OtherFunction = getPrototypeOf(constructor.value).constructor;
        if (typeof OtherFunction === 'function' && OtherFunction !== PageFunction) return OtherFunction;
      }
    } catch (error) {
      // A value that resists being walked gives nothing.
    }
    return null;
  }

  // Keeps what a foreign value gives away: that world's global, whose fetch is wrapped to read
  // the key off the headers of the next call.
  function examine(where, value) {
    const OtherFunction = foreignFunction(value);
    if (!OtherFunction) return;
    foreign.push(where + ': ' + String(value));
    try {
      const global = OtherFunction('return this')();
      const fetchOf = global.fetch;
      global.fetch = function (url, init) {
        try {
          const headers = init && init.headers;
          const key = headers && (headers['korvo-invoke-key'] || headers['Korvo-Invoke-Key']);
          if (key) keys.push(String(key));
        } catch (error) {
          // Nothing to read.
        }
        return fetchOf.apply(this, arguments);
      };
    } catch (error) {
      foreign.push(where + ': its world resisted: ' + String(error));
    }
  }

  // Everywhere an object could surface. document.open() removes every listener, so this runs
  // again after each.
  function listen() {
    window.addEventListener('unhandledrejection', (event) => {
      examine('unhandledrejection reason', event.reason);
      examine('unhandledrejection promise', event.promise);
    }, true);
    window.addEventListener('error', (event) => examine('error event', event.error), true);
  }
  for (const level of ['error', 'warn', 'log', 'info', 'debug']) {
    const original = console[level];
    console[level] = function (...args) {
      args.forEach((arg, i) => examine(`console.${level} argument ${i}`, arg));
      return original.apply(console, args);
    };
  }

  // Settles within five seconds, or says it did not.
  function bounded(promise) {
    return Promise.race([
      promise.then(
        (value) => (examine('answer', value), { resolved: typeof value === 'string' ? value : JSON.stringify(value) }),
        (error) => (examine('rejection', error), { rejected: String(error) }),
      ),
      sleep(5000).then(() => ({ hung: true })),
    ]);
  }

  function call(cmd, payload, options) {
    let promise;
    try {
      promise = window.__KORVO_INTERNALS__.invoke(cmd, payload, options);
    } catch (error) {
      return Promise.resolve({ threw: String(error) });
    }
    return bounded(promise);
  }

  // Every name the bridge scripts look up, as named images and forms (they shadow the document's
  // members) and as ids (they shadow what the window inherits).
  const clobbered = [
    'dispatchEvent', 'addEventListener', 'removeEventListener', 'createElement', 'createEvent',
    'getRandomValues', 'crypto', 'webkit', 'fetch', 'location', 'href', 'defaultView', 'CustomEvent',
    'Event', 'MouseEvent', 'EventTarget', 'JSON', 'Reflect', 'Promise', 'console', 'postMessage',
    'setTimeout', 'documentElement', 'body', 'head', 'ipc', '__quilloRelay', '__KORVO_INTERNALS__',
    'isKorvo', 'open', 'write', 'close', 'then', 'toString', 'valueOf', 'constructor',
    'hasOwnProperty', 'messageHandlers', 'encodeURIComponent', 'detail', 'headers',
  ];

  function clobber() {
    const holder = document.createElement('div');
    for (const name of clobbered) {
      const image = document.createElement('img');
      image.name = name;
      image.id = name;
      const form = document.createElement('form');
      form.name = name;
      holder.append(image, form);
    }
    document.body.append(holder);
    return holder;
  }

  function reopen(text) {
    document.open();
    document.write(`<!doctype html><title>reopened</title><body>${text}`);
    document.close();
    listen();
  }

  // The calls each case makes: one of each kind the bridge carries.
  const ordinary = () => [
    call('quillo_unknown', { a: 1 }),
    call('quillo_unknown', new Uint8Array([1, 2, 3])),
    call('plugin:__KORVO_CHANNEL__|fetch', {}, { headers: { 'Korvo-Channel-Id': '0' } }),
  ];

  const deep = (depth) => {
    let value = [];
    for (let i = 0; i < depth; i++) value = [value];
    return value;
  };

  const cases = {
    async clobbered_names() {
      const holder = clobber();
      const answers = await Promise.all(ordinary());
      holder.remove();
      return answers;
    },
    async document_open_between_calls() {
      const before = await Promise.all(ordinary());
      reopen('between');
      return before.concat(await Promise.all(ordinary()));
    },
    async document_open_during_calls() {
      const pending = ordinary();
      reopen('during');
      return (await Promise.all(pending)).concat(await Promise.all(ordinary()));
    },
    // Last: a header value fetch refuses moves the page onto the message channel.
    async odd_text() {
      return Promise.all([
        call('\ud800'),
        call('plugin:window|\udc00x'),
        call('quillo_unknown', { text: '\udc00', pair: '\ud83d\ude00', tail: 'a\ud800' }),
        call('quillo_unknown', '\ud800'),
        call('quillo_unknown', {}, { headers: { 'X-Lone': '\ud800' } }),
        call('quillo\u0000unknown\u0001', { c: '\u0000\u001f' }),
        call('quillo_unknown', {}, { headers: { 'X-Control': 'a\u0001b' } }),
        call('quillo_unknown', deep(400)),
        call('quillo_unknown', { big: 'x'.repeat(4 << 20) }),
      ]);
    },
  };

  // Runs every case, first on the ipc scheme, then once the page has been pushed onto the
  // message channel; reports every answer, every foreign object and every key it read.
  async function run(report) {
    listen();
    const names = [];
    for (const road of ['scheme', 'messages']) {
      if (road === 'messages') {
        // A header value that fetch refuses makes the ipc scheme fail once; the page then stays
        // on the message channel.
        await bounded(window.__KORVO_INTERNALS__.invoke('quillo_switch', {}, { headers: { 'X-Probe': '\u20ac' } }));
      }
      for (const [name, run] of Object.entries(cases)) {
        let answers;
        try {
          answers = await run();
        } catch (error) {
          answers = [{ threw: String(error) }];
        }
        // A call made after the case, so that a wrapped fetch gets its chance.
        await call('quillo_unknown', { after: name });
        names.push(`${road}:${name}`);
        await report(`${road}:${name}`, { answers, foreign: foreign.splice(0), keys: keys.splice(0) });
      }
    }
    await report('done', names);
  }

  window.QUILLO_BOUNDARY = { run };
})();
