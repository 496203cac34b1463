'use strict';
// Runs the rendered page scripts in a fresh script context whose window is a small stand-in for
// the browser's (fetch, Headers, the script-message handler, a few DOM types), then one named
// case against it. Usage:
//   node bridge_harness.js <folder written by the unit test> <case>
//   node bridge_harness.js --check <folder>   compiles every .js file there, printing the count
//   node bridge_harness.js --list             prints the case names
// Exit status 0 means success; otherwise the failure is printed.

const fs = require('fs');
const path = require('path');
const vm = require('vm');
const pageGlobals = require(path.join(__dirname, '../../e2e/pages/page_globals.js'));

const [folder, caseName] = process.argv.slice(2);

function fail(message) {
  throw new Error(message);
}

function check(condition, message) {
  if (!condition) {
    fail(message);
  }
}

// Values from the page's realm have other prototypes, so they are compared as JSON text.
function same(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  check(a === e, `${what}: got ${a}, want ${e}`);
}

async function until(predicate, what) {
  for (let waited = 0; waited < 2000; waited += 2) {
    if (predicate()) {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  fail(`timed out waiting for ${what}`);
}

async function rejection(promise) {
  try {
    const value = await promise;
    fail(`expected a rejection, got ${JSON.stringify(value)}`);
  } catch (error) {
    return error;
  }
  return undefined;
}

class HTMLElement {
  constructor(tagName, attributes = {}) {
    this.tagName = tagName;
    this.attributes = attributes;
  }

  getAttribute(name) {
    return Object.prototype.hasOwnProperty.call(this.attributes, name)
      ? this.attributes[name]
      : null;
  }
}

const unhandled = [];
process.on('unhandledRejection', (reason) => unhandled.push(reason));

const manifest = folder && !folder.startsWith('--') ? JSON.parse(fs.readFileSync(path.join(folder, 'manifest.json'), 'utf8')) : {};

// Both worlds dispatch their events on one document; a listener in the other world gets the
// detail as a structured clone, as the engine hands it over (null when it cannot be cloned).
class WorldEvent extends CustomEvent {
  get detail() {
    try {
      return structuredClone(super.detail);
    } catch {
      return null;
    }
  }
}

// As in the engine, every event has isTrusted as an accessor of its own that no script can
// redefine, all with one getter; it is true only for the events the browser raised (`raise`).
const raisedEvents = new WeakSet();
const isTrusted = Object.getOwnPropertyDescriptor(
  {
    get isTrusted() {
      return raisedEvents.has(this);
    },
  },
  'isTrusted',
).get;

class PageEvent extends Event {
  constructor(type, init = {}) {
    super(type, init);
    Object.defineProperty(this, 'isTrusted', { get: isTrusted, enumerable: true, configurable: false });
  }
}

function raise(event) {
  raisedEvents.add(event);
  return event;
}

// The event that carries the port from one world to the other, as its relatedTarget.
class MouseEvent extends PageEvent {
  #relatedTarget;

  constructor(type, init = {}) {
    super(type, init);
    this.#relatedTarget = init.relatedTarget ?? null;
  }

  get relatedTarget() {
    return this.#relatedTarget;
  }
}

// What the window's pagehide and pageshow events carry.
class PageTransitionEvent extends PageEvent {
  #persisted;

  constructor(type, init = {}) {
    super(type, init);
    this.#persisted = init.persisted ?? false;
  }

  get persisted() {
    return this.#persisted;
  }
}

// A fresh page: the page's world and the bridge's own world (where the relay runs) over one
// document, the recorded traffic and the host's answers. The engine promises no order between
// the two worlds' scripts at document start; `relayFirst` picks one.
function newPage(scriptFiles = manifest.pageScripts, { relayFirst = true } = {}) {
  const record = { requests: [], posted: [], documents: [], rejectIds: [], warnings: [], errors: [], listeners: {} };
  const page = {
    record,
    ids: [],
    // Answers a request of the ipc scheme; may throw to fail the request.
    respond: () => ({ headers: { 'Korvo-Response': 'ok', 'Content-Type': 'application/json' }, body: 'null' }),
  };
  const document = Object.assign(new EventTarget(), {
    addEventListener(type, listener) {
      (record.listeners[type] ??= []).push(listener);
      EventTarget.prototype.addEventListener.call(this, type, listener);
    },
    documentElement: { style: {} },
  });
  // The engine's href is an accessor of the location object itself.
  const location = Object.defineProperty({}, 'href', { get: () => 'http://127.0.0.1/app/' });
  class Crypto {
    getRandomValues(array) {
      for (let i = 0; i < array.length; ++i) {
        array[i] = page.ids.length > 0 ? page.ids.shift() : Math.floor(Math.random() * 2 ** 32);
      }
      return array;
    }
  }
  const sandbox = {
    console: {
      warn: (...args) => record.warnings.push(args),
      error: (...args) => record.errors.push(args),
      log: (...args) => console.log(...args),
    },
    setTimeout,
    Crypto,
    crypto: new Crypto(),
    // A subclass per page, so that a page replacing Headers methods changes only its own; its
    // forEach calls back directly, as the engine's does, without looking up Function.prototype.call.
    Headers: class extends Headers {
      forEach(callback, thisArg) {
        for (const [name, value] of Headers.prototype.entries.call(this)) {
          Reflect.apply(callback, thisArg, [value, name, this]);
        }
      }
    },
    HTMLElement,
    Event: PageEvent,
    MouseEvent,
    PageTransitionEvent,
    // Its own prototype: what the page replaces there stays out of the relay's world.
    EventTarget: class extends EventTarget {},
    CustomEvent: WorldEvent,
    addEventListener: (type, listener) => (record.listeners[`window.${type}`] ??= []).push(listener),
    location,
    document,
  };
  // The relay's world: its own built-ins, the network and the host's message handler.
  const bridgeWorld = {
    console,
    crypto: require('crypto').webcrypto,
    Crypto: require('crypto').webcrypto.constructor,
    TextEncoder,
    Event,
    EventTarget,
    MouseEvent,
    CustomEvent: WorldEvent,
    location,
    document,
    fetch(url, init) {
      const seen = {
        url,
        initPrototype: Object.getPrototypeOf(init),
        headersPrototype: Object.getPrototypeOf(init.headers),
      };
      const request = new Request(url, init);
      return request.arrayBuffer().then((body) => {
        const entry = {
          ...seen,
          method: request.method,
          headers: Object.fromEntries(request.headers),
          body: Buffer.from(body),
        };
        record.requests.push(entry);
        const answer = page.respond(entry);
        return new Response(answer.body, { status: 200, headers: answer.headers });
      });
    },
    // The host's message handler takes what the relay posts: the main frame's address, the text
    // and the page load's token.
    webkit: {
      messageHandlers: {
        ipc: {
          postMessage: (message) => {
            record.posted.push(message.text);
            record.documents.push(message.document);
            record.rejectIds.push(message.error);
          },
        },
      },
    },
  };
  page.sandbox = vm.createContext(sandbox);
  page.bridge = vm.createContext(bridgeWorld);
  page.run = (code) => vm.runInContext(code, page.sandbox);
  page.window = page.run('globalThis.window = globalThis;');
  vm.runInContext('globalThis.window = globalThis;', page.bridge);
  const runRelay = () =>
    vm.runInContext(fs.readFileSync(path.join(folder, manifest.relayScript), 'utf8'), page.bridge, {
      filename: manifest.relayScript,
    });
  if (relayFirst) runRelay();
  for (const file of scriptFiles) {
    vm.runInContext(fs.readFileSync(path.join(folder, file), 'utf8'), page.sandbox, { filename: file });
  }
  if (!relayFirst) runRelay();
  page.internals = page.window.__KORVO_INTERNALS__;
  // The host's side of the fallback: the answer script it runs in the bridge's world, for the
  // page load that posted last (or for another one).
  page.answer = (id, json, document = record.documents[record.documents.length - 1]) =>
    vm.runInContext(`window.__quilloRelay.answer(${JSON.stringify(document)}, ${id}, ${json})`, page.bridge);
  page.dispatch = (type, event) => {
    for (const listener of record.listeners[type] ?? []) {
      if (event.stopped) {
        break;
      }
      listener(event);
    }
  };
  return page;
}

function answer(kind, contentType, body) {
  return () => ({ headers: { 'Korvo-Response': kind, 'Content-Type': contentType }, body });
}

const cases = {
  async globals() {
    const page = newPage();
    const w = page.window;
    for (const name of pageGlobals.windowGlobals) {
      const d = page.run(`Object.getOwnPropertyDescriptor(window, '${name}')`);
      check(d && 'value' in d, `window.${name} is defined by value`);
      check(!d.writable && !d.enumerable && !d.configurable, `window.${name} is read-only`);
    }
    check(w.isKorvo === true, 'isKorvo is true');
    check(Object.isFrozen(w.ipc) && typeof w.ipc.postMessage === 'function', 'window.ipc is frozen');
    check(w.__internal_unstable_listeners_object_id__ === undefined, 'no listener store');
    for (const name of pageGlobals.internalsMembers) {
      const d = Object.getOwnPropertyDescriptor(page.internals, name);
      check(d && 'value' in d && !d.writable && !d.configurable, `internals.${name} is read-only`);
    }
    const invoke = page.internals.invoke;
    page.run('window.__KORVO_INTERNALS__.invoke = null; window.isKorvo = false;');
    check(page.internals.invoke === invoke && w.isKorvo === true, 'sloppy overwrites change nothing');
    check(
      page.run('(() => { "use strict"; try { window.__KORVO_INTERNALS__.ipc = 1; } catch (e) { return e instanceof TypeError; } })()'),
      'strict overwrite throws a TypeError',
    );
    same(page.internals.plugins.path, { sep: '/', delimiter: ':' }, 'path constants');
    same(
      page.internals.metadata,
      {
        currentWindow: { label: manifest.windowLabel },
        currentWebview: { label: manifest.webviewLabel },
      },
      'metadata',
    );
    const pattern = page.internals.__KORVO_PATTERN__;
    same(pattern, { pattern: 'brownfield' }, 'pattern');
    check(Object.isFrozen(pattern), 'pattern is frozen');
    check(Object.isFrozen(page.internals.ipc), 'ipc is frozen');
    check(page.internals.callbacks instanceof w.Map, 'callbacks is a Map');
    check(!Object.isFrozen(Object.getPrototypeOf(page.internals)), 'Object.prototype is left alone');
  },

  // Whichever world runs first, the two meet, and neither the page nor the document reaches
  // their port: not even a listener of the page on the document sees the records or answers.
  async relay_in_either_order() {
    for (const relayFirst of [true, false]) {
      const page = newPage(manifest.pageScripts, { relayFirst });
      const overheard = [];
      page.run(`document.addEventListener = EventTarget.prototype.addEventListener;`);
      page.sandbox.__overhear = (event) => overheard.push(event.type);
      for (const name of [manifest.relayEvent, `${manifest.relayEvent}-answer`, `${manifest.relayEvent}-port`]) {
        page.run(`EventTarget.prototype.addEventListener.call(document, ${JSON.stringify(name)}, __overhear, true)`);
      }
      page.respond = answer('ok', 'application/json', '"over the scheme"');
      same(await page.run(`window.__KORVO_INTERNALS__.invoke('x')`), 'over the scheme', `relay first ${relayFirst}: call`);
      page.run(`window.ipc.postMessage('{"raw":1}')`);
      same(page.record.posted, ['{"raw":1}'], `relay first ${relayFirst}: window.ipc`);
      same(overheard, [], `relay first ${relayFirst}: events seen on the document`);
    }
  },

  // A command name without a URL form is refused with a clear reason; the page stays on the
  // scheme, and an unreadable fallback call carries the id that rejects it.
  async lone_surrogates() {
    const page = newPage();
    const reason = String(await rejection(page.run(`window.__KORVO_INTERNALS__.invoke('a\\ud800')`)));
    check(reason.includes('not well-formed Unicode') && reason.includes('\\ud800'), `reason: ${reason}`);
    same(page.record.requests.length, 0, 'requests');
    same(page.record.warnings.length, 0, 'no switch to the fallback');
    page.respond = answer('ok', 'application/json', '1');
    same(await page.run(`window.__KORVO_INTERNALS__.invoke('b', '\\udc00')`), 1, 'a lone surrogate in the payload');
    same(page.internals.callbacks.size, 0, 'callbacks left');
  },

  async convert_file_src() {
    const { internals } = newPage();
    same(internals.convertFileSrc('a/b c'), 'asset://localhost/a%2Fb%20c', 'default protocol');
    same(internals.convertFileSrc('plugin:x|y', 'ipc'), 'ipc://localhost/plugin%3Ax%7Cy', 'ipc protocol');
  },

  // The key is in no property, no published function's source and no serialization of the bridge.
  async key_hidden() {
    const page = newPage();
    const key = manifest.invokeKey;
    const seen = new Set();
    const visit = (value, where, depth) => {
      if (typeof value === 'string') {
        check(!value.includes(key), `the key is readable at ${where}`);
        return;
      }
      if ((typeof value !== 'object' && typeof value !== 'function') || value === null) {
        return;
      }
      if (seen.has(value) || depth > 4) {
        return;
      }
      seen.add(value);
      if (typeof value === 'function') {
        check(!Function.prototype.toString.call(value).includes(key), `the key is in the source of ${where}`);
      }
      for (const name of Reflect.ownKeys(value)) {
        const d = Object.getOwnPropertyDescriptor(value, name);
        if (d && 'value' in d) {
          visit(d.value, `${where}.${String(name)}`, depth + 1);
        }
      }
    };
    visit(page.window, 'window', 0);
    visit(page.window.ipc.postMessage, 'window.ipc.postMessage', 0);
    check(!JSON.stringify(page.internals).includes(key), 'the key is in the serialized bridge');
  },

  // The request carries the four headers over the caller's, the encoded body and the command.
  async primary_wire_format() {
    const page = newPage();
    page.respond = answer('ok', 'application/json', '{"done":true}');
    const result = await page.run(`window.__KORVO_INTERNALS__.invoke('plugin:demo|do thing',
      { a: 1, m: new Map([['k', 1]]) },
      { headers: { 'X-Extra': 'yes', 'Korvo-Invoke-Key': 'forged', 'content-type': 'text/evil', 'Korvo-Callback': '1' } })`);
    same(result, { done: true }, 'resolved value');
    same(page.record.requests.length, 1, 'requests');
    const request = page.record.requests[0];
    same(request.url, 'ipc://localhost/plugin%3Ademo%7Cdo%20thing', 'url');
    same(request.method, 'POST', 'method');
    same(Object.keys(request.headers).sort(), ['content-type', 'korvo-body-length', 'korvo-callback', 'korvo-error', 'korvo-invoke-key', 'x-extra'], 'header names');
    same(request.headers['korvo-body-length'], String(request.body.length), 'declared body length');
    same(request.headers['content-type'], 'application/json', 'content type');
    same(request.headers['korvo-invoke-key'], manifest.invokeKey, 'key');
    same(request.headers['x-extra'], 'yes', 'caller header');
    check(/^\d+$/.test(request.headers['korvo-callback']) && /^\d+$/.test(request.headers['korvo-error']), 'decimal callback ids');
    same(request.body.toString(), '{"a":1,"m":{"k":1}}', 'body');
    same(page.internals.callbacks.size, 0, 'callbacks left after the answer');
    same(page.record.posted.length, 0, 'fallback messages');

    // Headers given as a Headers object (or pairs) are taken too.
    await page.run(`window.__KORVO_INTERNALS__.invoke('x', {}, { headers: new Headers([['X-Pair', '1']]) })`);
    same(page.record.requests[1].headers['x-pair'], '1', 'header from a Headers object');
  },

  async response_reading() {
    const table = [
      { respond: answer('ok', 'application/json', '{"a":[1]}'), resolves: { a: [1] } },
      { respond: answer('ok', 'application/json, text/plain', '"x"'), resolves: 'x' },
      { respond: answer('ok', 'text/plain', 'plain words'), resolves: 'plain words' },
      { respond: answer('ok', 'text/plain', ' 1 2  '), resolves: ' 1 2  ' },
      { respond: answer('ok', 'text/plain', ''), resolves: '' },
      { respond: answer('ok', 'application/octet-stream', 'AB'), resolves: 'bytes:65,66' },
      { respond: answer('ok', 'application/json; charset=utf-8', '1'), resolves: 'bytes:49' },
      { respond: answer('error', 'application/json', '"Command x not allowed by ACL"'), rejects: 'Command x not allowed by ACL' },
      { respond: answer('error', 'text/plain', 'missing Origin header'), rejects: 'missing Origin header' },
    ];
    for (const [i, row] of table.entries()) {
      const page = newPage();
      page.respond = row.respond;
      // The stand-in Response belongs to node's realm, so its buffers are recognised by tag.
      const call = page.run(`window.__KORVO_INTERNALS__.invoke('x').then((v) =>
        Object.prototype.toString.call(v) === '[object ArrayBuffer]'
          ? 'bytes:' + Array.from(new Uint8Array(v)).join(',') : v)`);
      if ('rejects' in row) {
        same(await rejection(call), row.rejects, `row ${i} rejection`);
      } else {
        same(await call, row.resolves, `row ${i} value`);
      }
      same(page.internals.callbacks.size, 0, `row ${i} callbacks left`);
    }
  },

  async payload_encoding() {
    const table = [
      { payload: 'new Uint8Array([1, 2, 255]).buffer', type: 'application/octet-stream', body: [1, 2, 255] },
      { payload: 'new Uint8Array([1, 2, 3])', type: 'application/octet-stream', body: [1, 2, 3] },
      { payload: 'new DataView(new Uint8Array([9]).buffer)', type: 'application/octet-stream', body: [9] },
      { payload: '[1, 2, { a: 3 }]', type: 'application/json', body: '[1,2,{"a":3}]' },
      { payload: '{ b: new Uint8Array([4, 5]), c: new Uint8Array([6]).buffer }', type: 'application/json', body: '{"b":[4,5],"c":[6]}' },
      { payload: 'new Map([["k", new Map([["n", 1]])]])', type: 'application/json', body: '{"k":{"n":1}}' },
      { payload: '{ v: { __KORVO_TO_IPC_KEY__() { return "custom"; } } }', type: 'application/json', body: '{"v":"custom"}' },
      { payload: 'Object.assign(Object.create(null), { m: new Map([["k", 1]]) })', type: 'application/json', body: '{"m":{"k":1}}' },
      { payload: '[new Uint8Array([7]), { __KORVO_TO_IPC_KEY__: () => 8 }]', type: 'application/json', body: '[[7],8]' },
      { payload: 'undefined', type: 'application/json', body: '{}' },
      { payload: 'null', type: 'application/json', body: 'null' },
      { payload: '"text"', type: 'application/json', body: '"text"' },
    ];
    for (const [i, row] of table.entries()) {
      const page = newPage();
      await page.run(`window.__KORVO_INTERNALS__.invoke('x', ${row.payload})`);
      const request = page.record.requests[0];
      same(request.headers['content-type'], row.type, `row ${i} content type`);
      const body = typeof row.body === 'string' ? request.body.toString() : Array.from(request.body);
      same(body, row.body, `row ${i} body`);
    }
    const page = newPage();
    await page.run(`window.__KORVO_INTERNALS__.invoke('x')`);
    same(page.record.requests[0].body.toString(), '{}', 'missing payload');
  },

  // A call that cannot be encoded rejects at once instead of staying pending.
  async unencodable_payload() {
    const page = newPage();
    const error = await rejection(page.run(`window.__KORVO_INTERNALS__.invoke('x', { big: 1n })`));
    check(error instanceof page.window.TypeError, 'rejects with the TypeError of the encoder');
    same(page.internals.callbacks.size, 0, 'callbacks left');
  },

  async fallback_switch() {
    const failures = [
      () => {
        throw new Error('network down');
      },
      answer('ok', 'application/json', 'not json'),
    ];
    for (const [i, failure] of failures.entries()) {
      const page = newPage();
      page.respond = failure;
      const first = page.run(`window.__KORVO_INTERNALS__.invoke('plugin:demo|first', { p: new Uint8Array([1]) },
        { headers: { 'X-A': 'b' } })`);
      await until(() => page.record.posted.length === 1, `row ${i} fallback message`);
      same(page.record.warnings.length, 1, `row ${i} warnings`);
      same(page.record.warnings[0][0], 'IPC custom protocol failed, Korvo will now use the postMessage interface instead', `row ${i} warning text`);
      check(page.record.warnings[0][1] !== undefined, `row ${i} warning carries the error`);
      const text = page.record.posted[0];
      const message = JSON.parse(text);
      same(Object.keys(message), ['cmd', 'callback', 'error', 'options', 'payload', '__KORVO_INVOKE_KEY__'], `row ${i} member order`);
      same(message.cmd, 'plugin:demo|first', `row ${i} cmd`);
      same(message.options, { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true }, `row ${i} options`);
      same(message.payload, { p: [1] }, `row ${i} payload`);
      same(message.__KORVO_INVOKE_KEY__, manifest.invokeKey, `row ${i} key`);
      same(page.record.rejectIds[0], message.error, `row ${i} the id that rejects an unreadable call`);
      page.answer(message.callback, '"answered"');
      same(await first, 'answered', `row ${i} first call`);

      // The page stays on the fallback: no further request, and no further warning.
      const requests = page.record.requests.length;
      const second = page.run(`window.__KORVO_INTERNALS__.invoke('second', [1, 2])`);
      same(page.record.posted.length, 2, `row ${i} second call posted at once`);
      same(page.record.requests.length, requests, `row ${i} no request after the switch`);
      const again = JSON.parse(page.record.posted[1]);
      same(again.options, { customProtocolIpcBlocked: true }, `row ${i} options without caller options`);
      same(again.payload, [1, 2], `row ${i} array payload`);
      page.answer(again.error, '"refused"');
      same(await rejection(second), 'refused', `row ${i} second call`);
      same(page.record.warnings.length, 1, `row ${i} one warning in all`);
    }
  },

  // A page on its way into the back-forward cache sends its calls as messages, whose answers go to
  // whichever document the main frame shows meanwhile; back on screen, it rejects each call still
  // waiting on the message channel and uses the scheme again.
  async page_cache() {
    const page = newPage();
    const lost = 'the answer to this call could not reach the page: the page was hidden while the call was made';
    const invoke = (cmd) => page.run(`window.__KORVO_INTERNALS__.invoke('${cmd}')`);
    const transition = (type, persisted) =>
      page.dispatch(`window.${type}`, raise(new PageTransitionEvent(type, { persisted })));

    transition('pagehide', false);  // An unload: nothing changes.
    const before = invoke('before');
    await until(() => page.record.requests.length === 1, 'a call before hiding uses the scheme');
    same(await before, null, 'a call before hiding is answered');

    transition('pagehide', true);
    const hidden = [invoke('first'), invoke('second'), invoke('third')];
    same(page.record.requests.length, 1, 'no request while hiding');
    same(page.record.posted.length, 3, 'calls while hiding are posted at once');
    same(page.record.warnings.length, 0, 'no warning: the page has not left the scheme');
    const messages = page.record.posted.map((text) => JSON.parse(text));
    page.answer(messages[1].callback, '"answered"');  // Its answer came before the page went.
    // Another page load's answers are not this one's.
    page.answer(messages[0].callback, '"elsewhere"', 'another document');

    transition('pageshow', true);
    same(await rejection(hidden[0]), lost, 'first call');
    same(await hidden[1], 'answered', 'second call');
    same(await rejection(hidden[2]), lost, 'third call');
    page.answer(messages[2].error, '"late"');  // Nothing is left to settle twice.
    same(page.record.warnings.length, 1, 'the late answer finds no call');

    const after = invoke('after');
    await until(() => page.record.requests.length === 2, 'the scheme again after the return');
    same(await after, null, 'a call after the return is answered');
    same(page.record.posted.length, 3, 'nothing more posted');
  },

  // The pagehide and pageshow that a page script dispatches itself, as if the page went into the
  // back-forward cache and came back, change nothing, on either road: calls made in between keep
  // their road, and none still waiting is rejected as lost.
  async forged_page_transitions() {
    for (const road of ['scheme', 'message']) {
      const page = newPage();
      const invoke = (cmd) => page.run(`window.__KORVO_INTERNALS__.invoke('${cmd}')`);
      const forge = (type) => page.run(`new PageTransitionEvent('${type}', { persisted: true })`);
      if (road === 'message') {
        page.respond = () => {
          throw new Error('down');
        };
        const moved = invoke('moved');
        await until(() => page.record.posted.length === 1, `${road}: the switch to the message channel`);
        page.answer(JSON.parse(page.record.posted[0]).callback, '"moved"');
        same(await moved, 'moved', `${road}: the call that moved the page`);
      }
      const posted = page.record.posted.length;
      const requests = page.record.requests.length;
      const calls = [invoke('first')];
      page.dispatch('window.pagehide', forge('pagehide'));
      calls.push(invoke('second'), invoke('third'));
      page.dispatch('window.pageshow', forge('pageshow'));
      const onScheme = road === 'scheme' ? 3 : 0;
      same(page.record.posted.length - posted, 3 - onScheme, `${road}: calls posted as messages`);
      await until(() => page.record.requests.length - requests === onScheme, `${road}: requests`);
      const answers = page.record.posted.slice(posted).map((text) => JSON.parse(text));
      answers.forEach((message, i) => page.answer(message.callback, JSON.stringify(`answer ${i}`)));
      const settled = await Promise.all(calls.map((call) => call.then((value) => ({ value }), (error) => ({ error: String(error) }))));
      same(
        settled,
        road === 'scheme' ? [{ value: null }, { value: null }, { value: null }] : answers.map((_, i) => ({ value: `answer ${i}` })),
        `${road}: every call settles with its answer`,
      );
      same(page.internals.callbacks.size, 0, `${road}: callbacks left`);
    }
  },

  // Page code that replaces what the bridge uses, after the bridge was installed, meets neither
  // the key nor an object holding it, and calls still work.
  async key_not_observable() {
    const page = newPage();
    const log = [];
    page.sandbox.__spy = (what, value) => log.push([what, value]);
    page.run(`
      const original = { stringify: JSON.stringify, forEach: Headers.prototype.forEach };
      const applyOf = Reflect.apply;
      JSON.stringify = function (...args) { __spy('stringify', args); return original.stringify(...args); };
      for (const [owner, name] of [[Function.prototype, 'call'], [Function.prototype, 'apply'],
          [Function.prototype, 'bind'], [Reflect, 'apply'], [EventTarget.prototype, 'dispatchEvent'],
          [EventTarget.prototype, 'addEventListener'], [Map.prototype, 'get'], [Map.prototype, 'set']]) {
        const method = owner[name];
        owner[name] = function (...args) { __spy(name, args); return applyOf(method, this, args); };
      }
      Headers.prototype.forEach = function (...args) { __spy('forEach', this); return original.forEach.apply(this, args); };
      for (const name of ['set', 'append', 'get', 'entries', Symbol.iterator]) {
        const method = Headers.prototype[name];
        Headers.prototype[name] = function (...args) { __spy('Headers', [this, args]); return method.apply(this, args); };
      }
      for (const name of ['toJSON', 'signal', 'method', 'headers', 'body', 'window', 'mode', 'credentials',
                          'cache', 'redirect', 'referrer', 'integrity', 'keepalive', 'duplex', 'priority']) {
        Object.defineProperty(Object.prototype, name, {
          configurable: true,
          get() { __spy('Object.prototype.' + name, this); return undefined; },
        });
      }
      Object.defineProperty(Map, Symbol.hasInstance, { value: (v) => { __spy('Map', v); return false; } });
    `);
    page.respond = answer('ok', 'application/json', '7');
    same(await page.run(`window.__KORVO_INTERNALS__.invoke('x', { a: 1 }, { headers: { 'X-A': '1' } })`), 7, 'primary call');
    same(page.record.requests[0].initPrototype, null, 'fetch options have no prototype');
    same(page.record.requests[0].headersPrototype, null, 'headers have no prototype');
    page.respond = () => {
      throw new Error('down');
    };
    const call = page.run(`window.__KORVO_INTERNALS__.invoke('y', { b: 2 })`);
    await until(() => page.record.posted.length === 1, 'fallback message');
    same(JSON.parse(page.record.posted[0]).__KORVO_INVOKE_KEY__, manifest.invokeKey, 'key sent on the fallback');
    page.answer(JSON.parse(page.record.posted[0]).callback, '1');
    await call;

    check(!log.some(([what]) => ['stringify', 'call', 'apply', 'bind', 'dispatchEvent', 'get', 'set', 'Map'].includes(what)),
      `the bridge used a replaced built-in: ${log.map(([what]) => what)}`);
    const key = manifest.invokeKey;
    const seen = new Set();
    const holds = (value, depth) => {
      if (typeof value === 'string') {
        return value.includes(key);
      }
      if (value === null || typeof value !== 'object' || seen.has(value) || depth > 5) {
        return false;
      }
      seen.add(value);
      if (value instanceof Headers) {
        return [...Headers.prototype.entries.call(value)].some((pair) => holds(pair, depth + 1));
      }
      return Reflect.ownKeys(value).some((name) => {
        const d = Object.getOwnPropertyDescriptor(value, name);
        return d && 'value' in d && holds(d.value, depth + 1);
      });
    };
    for (const [what, value] of log) {
      check(!holds(value, 0), `the page's replacement ${what} met the key`);
    }
  },

  async callbacks() {
    const page = newPage();
    const run = (code) => page.run(`(() => { const b = window.__KORVO_INTERNALS__; ${code} })()`);
    page.ids.push(11, 11, 12);
    same(run(`
      const seen = [];
      const first = b.transformCallback((d) => seen.push('first ' + d), false);
      const second = b.transformCallback((d) => seen.push('second ' + d), false);
      b.runCallback(11, 'x');
      b.runCallback(11, 'y');
      const once = b.transformCallback((d) => d * 2, true);
      const result = b.callbacks.get(once)(21);
      return [first, second, once, seen, result, b.callbacks.has(once), b.callbacks.has(11)];`),
    [11, 11, 12, ['second x', 'second y'], 42, false, true], 'registry');
    run(`b.unregisterCallback(11);`);
    same(page.internals.callbacks.size, 0, 'after unregister');
    run(`b.runCallback(404, 1);`);
    same(page.record.warnings.length, 1, 'warnings');
    const warning = String(page.record.warnings[0][0]);
    check(warning.startsWith('[KORVO]') && warning.includes('404'), `warning names the id: ${warning}`);
    same(run(`return b.callbacks.get(b.transformCallback(undefined, true))('d');`), undefined, 'no callback');
  },

  async events() {
    const page = newPage();
    same(page.run(`
      const b = window.__KORVO_INTERNALS__;
      const calls = [];
      const h5 = b.transformCallback((e) => calls.push(['h5', e.id, e.payload]));
      const h6 = b.transformCallback((e) => calls.push(['h6', e.id, e.payload]));
      window.__internal_unstable_listeners_function_id__({ event: 'none', payload: 0 }, [5]);
      window.__internal_unstable_listeners_object_id__ = { 'app:ping': { 5: { handlerId: h5 }, 6: { handlerId: h6 } } };
      const data = { event: 'app:ping', payload: 'p' };
      window.__internal_unstable_listeners_function_id__(data, [6, 7, 5]);
      window.__internal_unstable_listeners_function_id__({ event: 'other', payload: 1 }, [5]);
      window.__KORVO_EVENT_PLUGIN_INTERNALS__.unregisterListener('app:ping', 5);
      window.__KORVO_EVENT_PLUGIN_INTERNALS__.unregisterListener('none', 5);
      [calls, data.id, b.callbacks.has(h5), b.callbacks.has(h6),
       'handlerId' in window.__internal_unstable_listeners_object_id__['app:ping'][5]];`),
    [[['h6', 6, 'p'], ['h5', 5, 'p']], 5, false, true, true], 'delivery and unregistering');
  },

  async print() {
    const page = newPage();
    page.respond = answer('error', 'application/json', '"Command plugin:webview|print not allowed by ACL"');
    same(await rejection(page.run('window.print()')), 'Command plugin:webview|print not allowed by ACL', 'rejection');
    same(page.record.requests[0].url, 'ipc://localhost/plugin%3Awebview%7Cprint', 'command');
  },

  async drag_regions() {
    const el = (tag, attributes) => new HTMLElement(tag, attributes);
    const region = (value) => ({ 'data-korvo-drag-region': value });
    const svg = { tagName: 'svg', getAttribute: () => null };
    const drag = 'plugin:window|start_dragging';
    const toggle = 'plugin:window|internal_toggle_maximize';
    // path: from the target outward; the first entry is the target.
    const table = [
      { name: 'span in deep', path: [el('SPAN'), el('DIV', region('deep'))], invokes: drag },
      { name: 'span in empty', path: [el('SPAN'), el('DIV', region(''))], invokes: null },
      { name: 'on empty', path: [el('DIV', region(''))], invokes: drag },
      { name: 'on true', path: [el('DIV', region('true'))], invokes: drag },
      { name: 'span in true', path: [el('SPAN'), el('DIV', region('true'))], invokes: null },
      { name: 'button in deep', path: [el('BUTTON'), el('DIV', region('deep'))], invokes: null },
      { name: 'span in button in deep', path: [el('SPAN'), el('BUTTON'), el('DIV', region('deep'))], invokes: null },
      { name: 'marked button', path: [el('BUTTON', region('')), el('DIV', region('deep'))], invokes: drag },
      { name: 'deep button', path: [el('BUTTON', region('deep'))], invokes: drag },
      { name: 'false in deep', path: [el('SPAN'), el('DIV', region('false')), el('DIV', region('deep'))], invokes: null },
      { name: 'other value', path: [el('SPAN'), el('DIV', region('other')), el('DIV', region('deep'))], invokes: drag },
      { name: 'unmarked', path: [el('SPAN'), el('DIV')], invokes: null },
      { name: 'svg skipped', path: [svg, el('DIV', region('deep'))], invokes: drag },
      { name: 'tabindex', path: [el('DIV', { tabindex: '0' }), el('DIV', region('deep'))], invokes: null },
      { name: 'tabindex -1', path: [el('DIV', { tabindex: '-1' }), el('DIV', region('deep'))], invokes: drag },
      { name: 'editable', path: [el('DIV', { contenteditable: '' }), el('DIV', region('deep'))], invokes: null },
      { name: 'not editable', path: [el('DIV', { contenteditable: 'false' }), el('DIV', region('deep'))], invokes: drag },
      { name: 'role tab', path: [el('DIV', { role: 'tab' }), el('DIV', region('deep'))], invokes: null },
      { name: 'role other', path: [el('DIV', { role: 'presentation' }), el('DIV', region('deep'))], invokes: drag },
      { name: 'link', path: [el('A'), el('DIV', region('deep'))], invokes: null },
      { name: 'middle button', path: [el('DIV', region('deep'))], button: 1, invokes: null },
      { name: 'double click', path: [el('DIV', region('deep'))], detail: 2, invokes: toggle },
      { name: 'triple click', path: [el('DIV', region('deep'))], detail: 3, invokes: null },
    ];
    for (const row of table) {
      const page = newPage();
      const event = {
        button: row.button ?? 0,
        detail: row.detail ?? 1,
        clientX: 5,
        clientY: 6,
        target: row.path[0],
        composedPath: () => row.path,
        preventDefault() {
          this.prevented = true;
        },
        stopImmediatePropagation() {
          this.stopped = true;
        },
      };
      page.dispatch('mousedown', event);
      if (row.invokes) {
        await until(() => page.record.requests.length === 1, `${row.name}: a request`);
        same(decodeURIComponent(page.record.requests[0].url.slice('ipc://localhost/'.length)), row.invokes, `${row.name}: command`);
      } else {
        await new Promise((resolve) => setTimeout(resolve, 10));
        same(page.record.requests.length, 0, `${row.name}: requests`);
      }
      same([!!event.prevented, !!event.stopped], [!!row.invokes, !!row.invokes], `${row.name}: prevented and stopped`);
      same(page.record.listeners.mouseup, undefined, `${row.name}: no mouseup listener on this system`);
    }
  },

  // The configuration with every option on: a frozen Object.prototype must not break the bridge.
  async all_options() {
    const page = newPage(manifest.allOptionScripts);
    check(page.run('Object.isFrozen(Object.prototype)'), 'Object.prototype is frozen');
    same(await page.run(`window.__KORVO_INTERNALS__.invoke('x', { a: new Map([['b', 1]]) }, { headers: { 'X-A': '1' } })`), null, 'call');
    same(page.record.requests[0].body.toString(), '{"a":{"b":1}}', 'body');
    check((page.record.listeners['window.keydown'] ?? []).length === 1, 'zoom listener');
    const key = (k) => ({ key: k, ctrlKey: true, preventDefault() {} });
    page.record.listeners['window.keydown'][0](key('+'));
    page.record.listeners['window.keydown'][0](key('+'));
    same(page.window.document.documentElement.style.zoom, '1.25', 'zoomed in twice');
    page.record.listeners['window.keydown'][0](key('0'));
    same(page.window.document.documentElement.style.zoom, '1', 'reset');
  },

  // Each rendered mouse-button script dispatches the expected event and navigates as expected.
  async mouse_button() {
    for (const row of manifest.mouseScripts) {
      const dispatched = [];
      const navigations = [];
      const body = { name: 'body', dispatchEvent: (e) => (dispatched.push(['body', e]), !row.prevent) };
      const hit = { name: 'hit', dispatchEvent: (e) => (dispatched.push(['hit', e]), !row.prevent) };
      class MouseEvent {
        constructor(type, init) {
          Object.assign(this, init, { type, x: init.clientX, y: init.clientY });
        }
      }
      const sandbox = {
        MouseEvent,
        screenX: 100,
        screenY: 200,
        history: { back: () => navigations.push('back'), forward: () => navigations.push('forward') },
        document: { elementFromPoint: () => (row.hit ? hit : null), body },
      };
      const context = vm.createContext(sandbox);
      const window = vm.runInContext('globalThis.window = globalThis;', context);
      vm.runInContext(fs.readFileSync(path.join(folder, row.file), 'utf8'), context, { filename: row.file });
      same(dispatched.length, 1, `${row.file}: dispatched events`);
      const [target, e] = dispatched[0];
      same(target, row.hit ? 'hit' : 'body', `${row.file}: target`);
      const fields = {};
      for (const name of Object.keys(row.expect)) {
        fields[name] = e[name];
      }
      same(fields, row.expect, `${row.file}: event fields`);
      same([e.view === window, e.bubbles, e.cancelable, e.composed], [true, true, true, true], `${row.file}: flags`);
      same(navigations, row.navigates ? [row.navigates] : [], `${row.file}: navigation`);
    }
  },
};

async function main() {
  if (folder === '--list') {
    console.log(Object.keys(cases).join('\n'));
    return;
  }
  if (folder === '--check') {
    // Compiling without running is what `node --check` does, here for all files in one process.
    const files = fs.readdirSync(caseName).filter((name) => name.endsWith('.js'));
    for (const file of files) {
      new vm.Script(fs.readFileSync(path.join(caseName, file), 'utf8'), { filename: file });
    }
    console.log(files.length);
    return;
  }
  const run = cases[caseName];
  check(run, `no case named ${caseName}`);
  await run();
  // The print and drag scripts leave refusals unhandled on purpose; the cases answer their calls
  // with success or await the refusal, so any rejection left unhandled is a fault.
  check(unhandled.length === 0, `unhandled rejections: ${unhandled.map(String).join('; ')}`);
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error && error.stack ? error.stack : String(error));
    process.exit(1);
  },
);
