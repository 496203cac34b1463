// Stops page scripts from adding to or changing what every object inherits.
Object.freeze(Object.prototype);
