// How the page's bridge and the relay, each in its own script world, get hold of one port, an
// EventTarget that only the two of them know (relay.js says why). Both run this at document
// start, before any script of the page, in an order the engine does not promise: each offers a
// port of its own as the relatedTarget of one event on the document; the half that runs second
// finds the first listening, which takes the offer; the first, finding nobody, waits for the
// second's offer and takes that. The value is the function `meet(portEvent, use)`, which calls
// `use(port)` once the two have met. What it calls is taken as it is defined, in its own world.
(function () {
  'use strict';
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const unlisten = EventTarget.prototype.removeEventListener;
  const preventDefault = Event.prototype.preventDefault;
  const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
  const relatedTargetOf = Object.getOwnPropertyDescriptor(MouseEvent.prototype, 'relatedTarget').get;
  const EventTargetType = EventTarget;
  const MouseEventType = MouseEvent;
  const target = document;

  return function meet(portEvent, use) {
    const offered = new EventTargetType();
    const offer = new MouseEventType(portEvent, {
      __proto__: null,
      relatedTarget: offered,
      cancelable: true,
    });
    if (!apply(dispatch, target, [offer])) {
      use(offered);
      return;
    }
    const take = (event) => {
      apply(unlisten, target, [portEvent, take, true]);
      apply(stopImmediatePropagation, event, []);
      apply(preventDefault, event, []);
      use(apply(relatedTargetOf, event, []));
    };
    apply(listen, target, [portEvent, take, true]);
  };
})()
