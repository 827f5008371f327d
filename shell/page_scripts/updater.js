// The self-updater plug-in's page API: window.__VL__.updater.
(function () {
  'use strict';
  const api = window.__VL__;
  if (!api || api.updater) return;
  const invoke = (cmd, args) => api.core.invoke('plugin:updater|' + cmd, args);
  Object.defineProperty(api, 'updater', {
    enumerable: true,
    value: Object.freeze({
      check: (options) => invoke('check', options || {}),
      download: (rid, onEvent) => invoke('download', { rid, onEvent }),
      install: (rid) => invoke('install', { rid }),
      downloadAndInstall: (rid, onEvent) => invoke('download_and_install', { rid, onEvent }),
    }),
  });
})();
