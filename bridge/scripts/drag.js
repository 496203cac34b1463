// Lets elements marked with data-korvo-drag-region move the window, and a double click on them
// toggle its maximized state.
const osName = __QUILLO_OS_NAME__;
const dragRegionAttribute = 'data-korvo-drag-region';
const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const clickableRoles = new Set([
  'button',
  'link',
  'menuitem',
  'tab',
  'checkbox',
  'radio',
  'switch',
  'option',
]);

function isClickable(element) {
  if (clickableTags.has(element.tagName)) {
    return true;
  }
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') {
    return true;
  }
  const tabIndex = element.getAttribute('tabindex');
  if (tabIndex !== null && tabIndex !== '-1') {
    return true;
  }
  return clickableRoles.has(element.getAttribute('role'));
}

// Walks from the target outward; the nearest element that decides wins.
function isDragRegion(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof HTMLElement)) {
      continue;
    }
    const value = element.getAttribute(dragRegionAttribute);
    if (value === null) {
      if (isClickable(element)) {
        return false;
      }
      continue;
    }
    if (value === 'false') {
      return false;
    }
    if (value === 'deep') {
      return true;
    }
    if (value === '' || value === 'true') {
      return element === event.target;
    }
  }
  return false;
}

// Where the second press of a double click happened; the release must match it.
let doubleClickX = 0;
let doubleClickY = 0;

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) {
    return;
  }
  if (osName === 'macos' && event.detail === 2) {
    doubleClickX = event.clientX;
    doubleClickY = event.clientY;
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  const command =
    event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
  window.__KORVO_INTERNALS__.invoke(command);
});

if (osName === 'macos') {
  document.addEventListener('mouseup', (event) => {
    if (
      event.button === 0 &&
      event.detail === 2 &&
      event.clientX === doubleClickX &&
      event.clientY === doubleClickY &&
      isDragRegion(event)
    ) {
      window.__KORVO_INTERNALS__.invoke('plugin:window|internal_toggle_maximize');
    }
  });
}
