(() => {
  const shell = window.OrbelShell;
  if (!shell) return;
  shell.dialog = {
    // options: {directory, multiple, title, defaultPath, filters: [{name, extensions}]}.
    // Answers a path, a list of paths (multiple) or null when cancelled.
    open: (options) => shell.__plugin('dialog', 'open', { options: options || {} }),
  };
})();
