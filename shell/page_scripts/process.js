// The process plug-in's page API: window.__VL__.process.
(function () {
  'use strict';
  const api = window.__VL__;
  if (!api || api.process) return;
  const invoke = (cmd, args) => api.core.invoke('plugin:process|' + cmd, args);
  Object.defineProperty(api, 'process', {
    enumerable: true,
    value: Object.freeze({
      exit: (code) => invoke('exit', { code: code === undefined ? 0 : code }),
      relaunch: () => invoke('restart', {}),
    }),
  });
})();
