// window.OrbelShell: commands, events and the plugins' members (added by the
// scripts that follow this one).
(() => {
  if (window.OrbelShell) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();

  const fromBase64 = (text) => {
    const bin = atob(text);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  };
  const toBase64 = (bytes) => {
    let bin = '';
    for (let i = 0; i < bytes.length; i++) bin += String.fromCharCode(bytes[i]);
    return btoa(bin);
  };

  document.addEventListener('orbel:reply', (e) => {
    let msg;
    try {
      msg = JSON.parse(e.detail);
    } catch (_) {
      return;
    }
    const call = pending.get(msg.id);
    if (!call) return;
    pending.delete(msg.id);
    let reply;
    try {
      reply = JSON.parse(msg.reply);
    } catch (_) {
      call.reject(String(msg.reply));
      return;
    }
    if (reply.ok) call.resolve('bytes' in reply ? fromBase64(reply.bytes) : reply.value);
    else call.reject(reply.error);
  });

  document.addEventListener('orbel:event', (e) => {
    let msg, payload;
    try {
      msg = JSON.parse(e.detail);
      payload = JSON.parse(msg.payload);
    } catch (_) {
      return;
    }
    const forName = listeners.get(msg.event);
    if (!forName) return;
    for (const [id, handler] of [...forName]) {
      try {
        handler({ event: msg.event, id, payload });
      } catch (err) {
        console.error(err);
      }
    }
  });

  // kind "command" (the program's commands) or "plugin" ("plugin|command").
  const call = (kind, name, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      const msg = { id, kind, name };
      if (args instanceof ArrayBuffer) args = new Uint8Array(args);
      if (ArrayBuffer.isView(args)) msg.raw = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else msg.args = args === undefined ? {} : args;
      document.dispatchEvent(new CustomEvent('orbel:call', { detail: JSON.stringify(msg) }));
    });

  const shell = {
    core: {
      invoke: (cmd, args) => call('command', String(cmd), args),
    },
    event: {
      listen: (name, handler) => {
        const id = nextId++;
        if (!listeners.has(name)) listeners.set(name, new Map());
        listeners.get(name).set(id, handler);
        return Promise.resolve(() => {
          const forName = listeners.get(name);
          if (forName) forName.delete(id);
        });
      },
    },
  };
  Object.defineProperty(shell, '__plugin', { value: (plugin, cmd, args) => call('plugin', `${plugin}|${cmd}`, args) });
  Object.defineProperty(window, 'OrbelShell', { value: shell, enumerable: true });
})();
