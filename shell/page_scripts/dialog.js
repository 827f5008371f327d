// The dialog plug-in's page API: window.__VL__.dialog.
(function () {
  'use strict';
  const api = window.__VL__;
  if (!api || api.dialog) return;
  const invoke = (cmd, args) => api.core.invoke('plugin:dialog|' + cmd, args);
  Object.defineProperty(api, 'dialog', {
    enumerable: true,
    value: Object.freeze({
      message: (message, options) => invoke('message', Object.assign({ message: String(message) }, options)),
      open: (options) => invoke('open', { options: options || {} }),
      save: (options) => invoke('save', { options: options || {} }),
    }),
  });
})();
