(() => {
  const shell = window.OrbelShell;
  if (!shell) return;
  shell.deepLink = {
    // The links the program was started with, or null.
    getCurrent: () => shell.__plugin('deep-link', 'get_current', {}),
  };
})();
