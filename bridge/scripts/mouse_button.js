// Replays a press or release of the back or forward mouse button as a DOM event on the element
// under the pointer; a release the page does not cancel then moves through the history.
(function () {
  'use strict';
  const type = __QUILLO_EVENT_TYPE__;
  const button = __QUILLO_BUTTON__;
  const x = __QUILLO_X__;
  const y = __QUILLO_Y__;
  const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
  if (!target) {
    return;
  }
  const event = new MouseEvent(type, {
    view: window,
    bubbles: true,
    cancelable: true,
    composed: true,
    detail: __QUILLO_DETAIL__,
    button,
    buttons: __QUILLO_BUTTONS__,
    clientX: x,
    clientY: y,
    screenX: window.screenX + x,
    screenY: window.screenY + y,
    ctrlKey: __QUILLO_CTRL_KEY__,
    metaKey: __QUILLO_META_KEY__,
    shiftKey: __QUILLO_SHIFT_KEY__,
    altKey: __QUILLO_ALT_KEY__,
  });
  // The engine would derive these from scrolling and layout; the event reports the pointer
  // position in the view for all of them.
  for (const name of ['pageX', 'layerX']) {
    Object.defineProperty(event, name, { value: x });
  }
  for (const name of ['pageY', 'layerY']) {
    Object.defineProperty(event, name, { value: y });
  }
  const notCancelled = target.dispatchEvent(event);
  if (type === 'mouseup' && notCancelled) {
    if (button === 3) {
      window.history.back();
    } else if (button === 4) {
      window.history.forward();
    }
  }
})();
