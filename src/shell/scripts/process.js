(() => {
  const shell = window.OrbelShell;
  if (!shell) return;
  shell.process = {
    relaunch: () => shell.__plugin('process', 'restart', {}),
  };
})();
