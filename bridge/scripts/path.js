// Path constants of the host's platform.
Object.defineProperty(window.__KORVO_INTERNALS__.plugins, 'path', {
  value: { sep: __QUILLO_PATH_SEP__, delimiter: __QUILLO_PATH_DELIMITER__ },
});
