// The shell's page API: the bridge object through which pages reach native
// commands and receive events, and the global API object plug-ins extend.
(function () {
  'use strict';
  if (window.__VL_BRIDGE__) return;

  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vl;
  const callbacks = new Map();
  let nextCallback = 1;

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // Resolves with the command's JSON reply, rejects with its error text.
  function invoke(cmd, args) {
    if (!handler) return Promise.reject('the shell bridge is not available');
    let sent;
    try {
      const body = { cmd: String(cmd), args: args === undefined ? {} : args };
      // The engine answers a message it cannot copy (a function, a DOM node)
      // with a promise that never settles; copy it here first to fail now.
      structuredClone(body);
      sent = handler.postMessage(body);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return sent.then(
      (reply) => {
        const r = JSON.parse(reply);
        if (Object.prototype.hasOwnProperty.call(r, 'err')) throw r.err;
        return r.ok;
      },
      (e) => { throw errorText(e); });
  }

  // Registers a function the shell may call later; returns its id.
  function callback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Called by the shell: payload is JSON text, parsed here, never evaluated.
  function run(id, payloadJson) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(JSON.parse(payloadJson));
  }

  const bridge = Object.freeze({ invoke, callback, unregisterCallback, __run: run });
  Object.defineProperty(window, '__VL_BRIDGE__', { value: bridge, enumerable: false });

  // The global page API: plug-in scripts add one read-only member each.
  const api = {};
  Object.defineProperty(api, 'core', { value: Object.freeze({ invoke }), enumerable: true });
  Object.defineProperty(api, 'event', {
    enumerable: true,
    value: Object.freeze({
      listen(event, fn) {
        const handlerId = callback(fn);
        return invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId })
          .then((eventId) => () => {
            unregisterCallback(handlerId);
            return invoke('plugin:event|unlisten', { event, eventId });
          });
      },
    }),
  });
  Object.defineProperty(window, '__VL__', { value: api, enumerable: false });
})();
