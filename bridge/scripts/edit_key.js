// Offers an Edit menu item to the page as the key that does the same (Control+V for Paste, say),
// on the element that has the focus, in whichever frame of the page's origin has it: editors that
// keep their own text and history (code editors, rich-text fields) act on the key, not on the
// engine's editing command. Returns whether the page took the key; when it did not, the shell runs
// the engine's command instead, which fields without an editor of their own go by. Runs in the
// shell's own script world; the event says it was not typed (isTrusted is false).
(function () {
  'use strict';
  const command = __QUILLO_EDIT_COMMAND__;
  const modifier = __QUILLO_PRIMARY_MODIFIER__;
  // The key of each command: its character, its DOM code and its legacy key code.
  const keys = {
    'copy': ['c', 'KeyC', 67],
    'cut': ['x', 'KeyX', 88],
    'paste': ['v', 'KeyV', 86],
    'select-all': ['a', 'KeyA', 65],
    'undo': ['z', 'KeyZ', 90],
    'redo': ['Z', 'KeyZ', 90],
  };
  const [key, code, keyCode] = keys[command];
  let target = document.activeElement;
  let doc = document;
  // Into frames of the page's origin; another origin's frame keeps its element to itself.
  while (target !== null && target.contentDocument) {
    doc = target.contentDocument;
    target = doc.activeElement;
  }
  target = target || doc.body;
  if (!target) {
    return false;
  }
  const init = {
    view: doc.defaultView,
    bubbles: true,
    cancelable: true,
    composed: true,
    key,
    code,
    keyCode,
    which: keyCode,
    shiftKey: command === 'redo',
    [modifier]: true,
  };
  const taken = !target.dispatchEvent(new KeyboardEvent('keydown', init));
  target.dispatchEvent(new KeyboardEvent('keyup', init));
  return taken;
})();
