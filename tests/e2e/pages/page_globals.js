// The globals the bridge's scripts give every page and the members of its bridge object, each
// read-only: one list for the unit harness (node loads it as a module) and for the in-page cases
// in the real engine (a page loads it as a script).
(function (exports) {
  exports.windowGlobals = [
    'ipc',
    'isKorvo',
    '__KORVO_INTERNALS__',
    '__internal_unstable_listeners_function_id__',
    '__KORVO_EVENT_PLUGIN_INTERNALS__',
  ];
  exports.internalsMembers = [
    'plugins',
    'postMessage',
    'metadata',
    '__KORVO_PATTERN__',
    'ipc',
    'convertFileSrc',
    'transformCallback',
    'unregisterCallback',
    'runCallback',
    'callbacks',
    'invoke',
  ];
})(typeof module === 'object' ? module.exports : (window.QUILLO_PAGE_GLOBALS = {}));
