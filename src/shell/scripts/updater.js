(() => {
  const shell = window.OrbelShell;
  if (!shell) return;
  shell.updater = {
    // An update {version, currentVersion, date, body, downloadAndInstall()} or
    // null when the running version is the newest.
    check: async () => {
      const found = await shell.__plugin('updater', 'check', {});
      if (!found) return null;
      return {
        version: found.version,
        currentVersion: found.current_version,
        date: found.date,
        body: found.body,
        downloadAndInstall: () => shell.__plugin('updater', 'download_and_install', { rid: found.rid }),
      };
    },
  };
})();
