'use strict';

// The demo runs in an ordinary browser too: every use of the bridge checks that it is there.
const bridge = window.__KORVO_INTERNALS__;
const inShell = window.isKorvo === true && typeof bridge === 'object' && bridge !== null;

function show(id, text) {
  const element = document.getElementById(id);
  if (element) element.textContent = text;
}

function describeError(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error);
}

function showBridge() {
  const status = document.getElementById('bridge-status');
  if (status) {
    status.textContent = inShell
      ? 'Running inside Quillo: the bridge is installed.'
      : 'Not running inside Quillo: this is an ordinary browser, so there is no bridge.';
    status.className = 'status ' + (inShell ? 'ok' : 'no');
  }
  show('is-korvo', String(window.isKorvo === true));
  if (!inShell) return;
  const metadata = bridge.metadata || {};
  show('window-label', metadata.currentWindow ? metadata.currentWindow.label : 'missing');
  show('webview-label', metadata.currentWebview ? metadata.currentWebview.label : 'missing');
  const pattern = bridge.__KORVO_PATTERN__;
  show('pattern', pattern ? pattern.pattern : 'missing');
}

async function call(command, channel) {
  if (!inShell) {
    show('answer', 'No bridge: open this page in the Quillo shell to send calls.');
    return;
  }
  const options = channel === undefined ? undefined : { headers: { 'Korvo-Channel-Id': channel } };
  show('answer', 'Calling ' + command + ' …');
  try {
    const answer = await bridge.invoke(command, {}, options);
    show('answer', command + '\nAnswered: ' + JSON.stringify(answer));
  } catch (error) {
    show('answer', command + '\nFailed: ' + describeError(error));
  }
}

async function print() {
  if (!inShell) {
    show('answer', 'No bridge: print is the browser\'s own here.');
    return;
  }
  try {
    await window.print();
    show('answer', 'window.print()\nAnswered.');
  } catch (error) {
    show('answer', 'window.print()\nFailed: ' + describeError(error));
  }
}

const kVisitsKey = 'quillo-demo-visits';

function showVisits() {
  if (!document.getElementById('visits')) return;
  let count;
  try {
    count = Number(localStorage.getItem(kVisitsKey) || '0') + 1;
    localStorage.setItem(kVisitsKey, String(count));
  } catch (error) {
    show('visits', 'Web storage is not available: ' + describeError(error));
    return;
  }
  show('visits', count === 1 ? 'This is your first visit.' : 'This is visit number ' + count + '.');
}

document.addEventListener('DOMContentLoaded', () => {
  showBridge();
  showVisits();
  for (const button of document.querySelectorAll('button[data-command]')) {
    button.addEventListener('click', () => call(button.dataset.command, button.dataset.channel));
  }
  const printButton = document.getElementById('print');
  if (printButton) printButton.addEventListener('click', print);
  const reset = document.getElementById('reset-visits');
  if (reset) {
    reset.addEventListener('click', () => {
      localStorage.removeItem(kVisitsKey);
      show('visits', 'The count starts again at the next visit.');
    });
  }
});
