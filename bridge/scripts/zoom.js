// Control (or Command) with plus, minus and zero zooms the page in, out and back to its size.
(function () {
  'use strict';
  const levels = [0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5];
  const normal = levels.indexOf(1);
  let level = normal;

  window.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) {
      return;
    }
    if (event.key === '+' || event.key === '=') {
      level = Math.min(level + 1, levels.length - 1);
    } else if (event.key === '-') {
      level = Math.max(level - 1, 0);
    } else if (event.key === '0') {
      level = normal;
    } else {
      return;
    }
    event.preventDefault();
    document.documentElement.style.zoom = String(levels[level]);
  });
})();
