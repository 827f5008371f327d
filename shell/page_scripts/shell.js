// The shell-command plug-in's page API: window.__VL__.shell.
(function () {
  'use strict';
  const api = window.__VL__;
  if (!api || api.shell) return;
  const invoke = (cmd, args) => api.core.invoke('plugin:shell|' + cmd, args);
  Object.defineProperty(api, 'shell', {
    enumerable: true,
    value: Object.freeze({
      open: (path, openWith) => invoke('open', { path: String(path), with: openWith }),
    }),
  });
})();
