// The notification plug-in's page API: window.__VL__.notification.
(function () {
  'use strict';
  const api = window.__VL__;
  if (!api || api.notification) return;
  const invoke = (cmd, args) => api.core.invoke('plugin:notification|' + cmd, args);
  Object.defineProperty(api, 'notification', {
    enumerable: true,
    value: Object.freeze({
      isPermissionGranted: () => invoke('is_permission_granted', {}),
      requestPermission: () => invoke('request_permission', {}),
      sendNotification: (options) =>
        invoke('notify', { options: typeof options === 'string' ? { title: options } : options }),
    }),
  });
})();
