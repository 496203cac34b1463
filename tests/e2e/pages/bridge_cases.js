// In-page cases for the bridge, run in the real web view against the real host. Each case is an
// async function returning { ok, detail }; a runner evaluates them one at a time in this page.
//
// fallback_switch must run last: once the ipc scheme has failed, the page stays on the
// script-message channel until it is reloaded, so every later call would take the other road.
(function () {
  const internals = () => window.__KORVO_INTERNALS__;
  const pass = (detail = '') => ({ ok: true, detail });
  const failure = (detail) => ({ ok: false, detail });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Settles with { value } or { error }, or { timedOut } after `ms` (a call may legitimately
  // never settle, and a case must not hang the runner).
  function outcome(promise, ms = 3000) {
    return Promise.race([
      promise.then(
        (value) => ({ value }),
        (error) => ({ error }),
      ),
      sleep(ms).then(() => ({ timedOut: true })),
    ]);
  }

  async function expectRejection(promise, text) {
    const result = await outcome(promise);
    if (result.timedOut) {
      return failure(`no answer; wanted the rejection "${text}"`);
    }
    if ('value' in result) {
      return failure(`resolved with ${JSON.stringify(result.value)}; wanted "${text}"`);
    }
    return result.error === text
      ? pass(text)
      : failure(`rejected with ${JSON.stringify(String(result.error))}; wanted "${text}"`);
  }

  // Runs `body` while collecting the page's unhandled rejections (the drag and print scripts
  // leave the host's refusals unhandled on purpose); they are not reported to the console.
  async function collectingRejections(body, settleMs = 500) {
    const reasons = [];
    const listener = (event) => {
      reasons.push(event.reason);
      event.preventDefault();
    };
    window.addEventListener('unhandledrejection', listener);
    try {
      await body();
      await sleep(settleMs);
    } finally {
      window.removeEventListener('unhandledrejection', listener);
    }
    return reasons;
  }

  function readOnly(object, name) {
    const d = Object.getOwnPropertyDescriptor(object, name);
    return !!d && 'value' in d && !d.writable && !d.enumerable && !d.configurable;
  }

  window.QUILLO_CASES = {
    async globals_read_only() {
      const problems = [];
      for (const name of window.QUILLO_PAGE_GLOBALS.windowGlobals) {
        if (!readOnly(window, name)) problems.push(`window.${name} is not read-only`);
      }
      for (const name of window.QUILLO_PAGE_GLOBALS.internalsMembers) {
        const d = Object.getOwnPropertyDescriptor(internals(), name);
        if (!d || !('value' in d) || d.writable || d.configurable) {
          problems.push(`__KORVO_INTERNALS__.${name} is not read-only`);
        }
      }
      if (window.isKorvo !== true) problems.push('isKorvo is not true');
      if (!Object.isFrozen(window.ipc)) problems.push('window.ipc is not frozen');
      if (!Object.isFrozen(internals().ipc)) problems.push('__KORVO_INTERNALS__.ipc is not frozen');
      const pattern = internals().__KORVO_PATTERN__;
      if (!Object.isFrozen(pattern) || pattern.pattern !== 'brownfield') {
        problems.push('the pattern is not a frozen {pattern: "brownfield"}');
      }
      const path = internals().plugins.path;
      if (!path || path.sep !== '/' || path.delimiter !== ':') problems.push('plugins.path is wrong');
      if (window.__internal_unstable_listeners_object_id__ !== undefined) {
        problems.push('the listener store exists');
      }
      const invoke = internals().invoke;
      try {
        internals().invoke = null;
      } catch (error) {
        // Strict code gets a TypeError; either way the member must stay.
      }
      if (internals().invoke !== invoke) problems.push('invoke could be replaced');
      return problems.length === 0 ? pass() : failure(problems.join('; '));
    },

    async metadata_labels() {
      const m = internals().metadata;
      const labels = [m.currentWindow.label, m.currentWebview.label];
      return labels[0] === 'main' && labels[1] === 'main'
        ? pass()
        : failure(`labels are ${JSON.stringify(labels)}`);
    },

    async convert_file_src() {
      const url = internals().convertFileSrc('a/b c');
      const ipc = internals().convertFileSrc('plugin:x|y', 'ipc');
      return url === 'asset://localhost/a%2Fb%20c' && ipc === 'ipc://localhost/plugin%3Ax%7Cy'
        ? pass()
        : failure(`got ${url} and ${ipc}`);
    },

    async callbacks_get_independent_ids() {
      const first = internals().transformCallback(() => 1, true);
      const second = internals().transformCallback(() => 2, true);
      internals().unregisterCallback(first);
      internals().unregisterCallback(second);
      const uint32 = (id) => Number.isInteger(id) && id >= 0 && id <= 0xffffffff;
      return uint32(first) && uint32(second) && first !== second
        ? pass()
        : failure(`ids ${first} and ${second}`);
    },

    async invoke_refusals() {
      const table = [
        ['plugin:window|start_dragging', 'Command plugin:window|start_dragging not allowed by ACL'],
        ['plugin:event|listen', 'Command plugin:event|listen not allowed by ACL'],
        ['plugin:xyz', 'Command plugin:xyz not allowed by ACL'],
        ['plugin:__KORVO_CHANNEL__|other', 'Command plugin:__KORVO_CHANNEL__|other not allowed by ACL'],
        ['quillo_unknown', 'Command quillo_unknown not found'],
      ];
      const problems = [];
      for (const [cmd, text] of table) {
        const result = await expectRejection(internals().invoke(cmd), text);
        if (!result.ok) problems.push(`${cmd}: ${result.detail}`);
      }
      return problems.length === 0 ? pass() : failure(problems.join('; '));
    },

    async channel_fetch() {
      const cmd = 'plugin:__KORVO_CHANNEL__|fetch';
      const table = [
        [undefined, 'missing channel id header'],
        ['0', 'data not found'],
        ['+5', 'data not found'],
        ['-1', 'missing channel id header'],
        ['4294967296', 'missing channel id header'],
      ];
      const problems = [];
      for (const [id, text] of table) {
        const options = id === undefined ? undefined : { headers: { 'Korvo-Channel-Id': id } };
        const result = await expectRejection(internals().invoke(cmd, {}, options), text);
        if (!result.ok) problems.push(`id ${id}: ${result.detail}`);
      }
      return problems.length === 0 ? pass() : failure(problems.join('; '));
    },

    async print_rejection() {
      if (window.print === Window.prototype.print) {
        return failure('window.print is the engine\'s own');
      }
      return expectRejection(window.print(), 'Command plugin:webview|print not allowed by ACL');
    },

    // The bridge took fetch and the message channel before the page ran, so a page that wraps
    // them sees none of the bridge's traffic (which carries the invoke key), and calls still work.
    async bridge_bypasses_page_wrappers() {
      const seen = [];
      const originalFetch = window.fetch;
      const originalOpen = XMLHttpRequest.prototype.open;
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
      const originalPost = handler && handler.postMessage;
      window.fetch = function (...args) {
        seen.push(['fetch', String(args[0])]);
        return originalFetch.apply(this, args);
      };
      XMLHttpRequest.prototype.open = function (...args) {
        seen.push(['xhr', String(args[1])]);
        return originalOpen.apply(this, args);
      };
      if (handler) {
        handler.postMessage = function (...args) {
          seen.push(['postMessage', String(args[0])]);
          return originalPost.apply(this, args);
        };
      }
      let result;
      try {
        result = await expectRejection(internals().invoke('quillo_unknown'), 'Command quillo_unknown not found');
      } finally {
        window.fetch = originalFetch;
        XMLHttpRequest.prototype.open = originalOpen;
        if (handler) handler.postMessage = originalPost;
      }
      if (!result.ok) return result;
      return seen.length === 0 ? pass() : failure(`page wrappers saw ${JSON.stringify(seen)}`);
    },

    // The wire format as the host reads it: requests made by hand to the ipc scheme.
    async ipc_scheme_wire() {
      const url = 'ipc://localhost/quillo_unknown';
      const problems = [];
      const expect = async (what, init, status, body) => {
        let response;
        try {
          response = await fetch(url, init);
        } catch (error) {
          problems.push(`${what}: request failed: ${error}`);
          return;
        }
        const text = await response.text();
        if (response.status !== status || (body !== undefined && text !== body)) {
          problems.push(`${what}: got ${response.status} ${JSON.stringify(text)}`);
        }
      };
      await expect('GET', { method: 'GET' }, 405, 'only POST and OPTIONS are allowed');
      await expect('OPTIONS', { method: 'OPTIONS' }, 200, '');
      await expect(
        'POST without key',
        { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' },
        500,
        'missing Korvo-Invoke-Key header',
      );
      await expect(
        'POST with a negative callback id',
        {
          method: 'POST',
          headers: {
            'Content-Type': 'application/json',
            'Korvo-Invoke-Key': 'not-the-key',
            'Korvo-Callback': '-1',
            'Korvo-Error': '2',
          },
          body: '{}',
        },
        500,
        'Korvo callback header value must be a numeric string',
      );
      await expect(
        'POST with text/html',
        { method: 'POST', headers: { 'Content-Type': 'text/html', 'Korvo-Invoke-Key': 'k', 'Korvo-Callback': '1', 'Korvo-Error': '2' }, body: 'x' },
        500,
        'content type text/html is not implemented',
      );
      return problems.length === 0 ? pass() : failure(problems.join('; '));
    },

    async drag_regions() {
      const root = document.createElement('div');
      root.innerHTML = `
        <div id="deep" data-korvo-drag-region="deep">
          <span id="deep-span">x</span>
          <button id="deep-button">b</button>
          <button id="marked-button" data-korvo-drag-region="">m</button>
          <div id="no-drag" data-korvo-drag-region="false"><span id="no-drag-span">n</span></div>
        </div>
        <div id="shallow" data-korvo-drag-region=""><span id="shallow-span">s</span></div>`;
      document.body.appendChild(root);
      // path -> [detail, taken, the command its refusal names or null]
      const table = [
        ['deep-span', 1, true, 'plugin:window|start_dragging'],
        ['deep-button', 1, false, null],
        ['marked-button', 1, true, 'plugin:window|start_dragging'],
        ['no-drag-span', 1, false, null],
        ['shallow-span', 1, false, null],
        ['shallow', 1, true, 'plugin:window|start_dragging'],
        ['deep-span', 2, true, 'plugin:window|internal_toggle_maximize'],
        ['deep-span', 3, false, null],
      ];
      const problems = [];
      try {
        for (const [id, detail, taken, command] of table) {
          let laterListenerRan = false;
          const later = () => {
            laterListenerRan = true;
          };
          document.addEventListener('mousedown', later);
          const event = new MouseEvent('mousedown', {
            button: 0,
            detail,
            bubbles: true,
            cancelable: true,
            composed: true,
          });
          const reasons = await collectingRejections(async () => {
            document.getElementById(id).dispatchEvent(event);
          });
          document.removeEventListener('mousedown', later);
          const want = command ? [`Command ${command} not allowed by ACL`] : [];
          const row = `${id} detail ${detail}`;
          if (event.defaultPrevented !== taken) problems.push(`${row}: defaultPrevented ${event.defaultPrevented}`);
          if (laterListenerRan === taken) problems.push(`${row}: later listener ran ${laterListenerRan}`);
          if (JSON.stringify(reasons) !== JSON.stringify(want)) {
            problems.push(`${row}: refusals ${JSON.stringify(reasons)}`);
          }
        }
      } finally {
        root.remove();
      }
      return problems.length === 0 ? pass() : failure(problems.join('; '));
    },

    async iframe_has_no_bridge() {
      const frame = document.createElement('iframe');
      frame.srcdoc = '<p>frame</p>';
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      document.body.appendChild(frame);
      await outcome(loaded, 3000);
      try {
        const w = frame.contentWindow;
        const leaked = ['__KORVO_INTERNALS__', 'ipc', 'isKorvo'].filter((name) => w[name] !== undefined);
        return leaked.length === 0 ? pass() : failure(`the frame has ${leaked.join(', ')}`);
      } finally {
        frame.remove();
      }
    },

    // A call with a wrong key is dropped on both roads: no answer of any kind.
    async wrong_key_gets_no_answer() {
      const scheme = await outcome(
        fetch('ipc://localhost/quillo_unknown', {
          method: 'POST',
          headers: {
            'Content-Type': 'application/json',
            'Korvo-Invoke-Key': 'AAAAAAAAAAAAAAAAAAAA',
            'Korvo-Callback': '1',
            'Korvo-Error': '2',
          },
          body: '{}',
        }),
        1500,
      );
      if (!scheme.timedOut) return failure(`the ipc scheme answered: ${JSON.stringify(scheme)}`);
      let ran = false;
      const callback = internals().transformCallback(() => (ran = true), true);
      window.ipc.postMessage(JSON.stringify({
        cmd: 'quillo_unknown', callback, error: callback, options: {}, payload: {},
        __KORVO_INVOKE_KEY__: 'AAAAAAAAAAAAAAAAAAAA',
      }));
      await sleep(1500);
      internals().unregisterCallback(callback);
      return ran ? failure('the message channel answered') : pass();
    },

    // An unreadable message on the message channel shows up as a console error in the page.
    async bad_fallback_message_logs_console_error() {
      const errors = [];
      const originalError = console.error;
      console.error = (...args) => errors.push(args.map(String).join(' '));
      try {
        window.ipc.postMessage('{"cmd": 1}');
        await sleep(1000);
      } finally {
        console.error = originalError;
      }
      return errors.length === 1 && errors[0].length > 0
        ? pass(errors[0])
        : failure(`console errors ${JSON.stringify(errors)}`);
    },

    // Sticky for the page's life: run last. A header value fetch refuses makes the ipc-scheme
    // request fail; the bridge warns once, resends on the message channel and stays there.
    async fallback_switch() {
      const warnings = [];
      const originalWarn = console.warn;
      console.warn = (...args) => {
        warnings.push(args);
        originalWarn.apply(console, args);
      };
      try {
        // The host may refuse to parse this first message; only its effect on the road matters.
        internals().invoke('quillo_fallback_probe', {}, { headers: { 'X-Probe': '\u20ac' } }).catch(() => {});
        await sleep(500);
        const text = 'IPC custom protocol failed, Korvo will now use the postMessage interface instead';
        if (warnings.length !== 1 || warnings[0][0] !== text) {
          return failure(`warnings ${JSON.stringify(warnings.map((w) => String(w[0])))}`);
        }
        const result = await expectRejection(internals().invoke('quillo_after_switch'), 'Command quillo_after_switch not found');
        if (!result.ok) return failure(`after the switch: ${result.detail}`);
        return warnings.length === 1 ? pass() : failure('a second warning: the page left the fallback');
      } finally {
        console.warn = originalWarn;
      }
    },
  };
})();
