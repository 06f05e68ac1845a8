(() => {
  const shell = window.OrbelShell;
  if (!shell) return;
  shell.opener = {
    openUrl: (url) => shell.__plugin('opener', 'open_url', { url: String(url) }),
    revealItemInDir: (path) => shell.__plugin('opener', 'reveal_item_in_dir', { path: String(path) }),
  };
  // Links meant for a new window (or Ctrl/Shift-clicked) go to the system.
  document.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(a.href);
    } catch (_) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    shell.opener.openUrl(url.href).catch((err) => console.error(err));
  });
})();
