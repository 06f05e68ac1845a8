(() => {
  const shell = window.OrbelShell;
  if (!shell) return;
  shell.notification = {
    isPermissionGranted: () => shell.__plugin('notification', 'is_permission_granted', {}),
    requestPermission: () => shell.__plugin('notification', 'request_permission', {}),
    // {title, body} or a title alone.
    sendNotification: (options) => {
      const o = typeof options === 'string' ? { title: options } : options || {};
      // Showing is best effort: a desktop without a notification service
      // must not break the caller.
      return shell.__plugin('notification', 'notify', { options: { title: String(o.title || ''), body: String(o.body || '') } })
        .then(() => undefined, (err) => console.error(err));
    },
  };
})();
