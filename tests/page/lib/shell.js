'use strict';
// A stand-in for the shell's global API object, `window.OrbelShell`, put in
// place before the page's scripts run. The test scripts the answers in Node;
// the page's calls cross a binding and every answer settles in a later task
// of the page, never synchronously, as the real command bridge does.

const { checkCall, RAW_BYTES } = require('./commands.js');

// Runs in the page, before its own scripts.
function installShell(options) {
  if (window.top !== window) return;
  const bridge = window.__orbelShell;
  // A task of its own, through a message port rather than a timer, so that
  // answers still arrive while a test holds the page's clock.
  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  function decode(value) {
    if (value && typeof value === 'object' && typeof value.__bytes === 'string') {
      const bin = atob(value.__bytes);
      const out = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i += 1) out[i] = bin.charCodeAt(i);
      return out;
    }
    return value;
  }

  function settle(reply) {
    if (reply && reply.hold) return new Promise(() => {});
    return nextTask().then(() => {
      if (reply.ok) return decode(reply.value);
      throw reply.error;
    });
  }

  const send = (message) => bridge(message).then(settle);

  const listeners = new Map();
  let lastId = 0;

  function listen(name, handler) {
    const id = (lastId += 1);
    name = String(name);
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return send({ kind: 'listen', name, id }).then(() => function unlisten() {
      const byId = listeners.get(name);
      if (byId) byId.delete(id);
      bridge({ kind: 'unlisten', name, id });
    });
  }

  Object.defineProperty(window, '__orbelShellFire', {
    enumerable: false,
    value(name, payload) {
      const handlers = [...(listeners.get(name) || new Map()).values()];
      return nextTask().then(() => {
        for (const handler of handlers) {
          try {
            handler({ event: name, id: 0, payload });
          } catch (err) {
            // Reported as the page's own uncaught error.
            setTimeout(() => { throw err; }, 0);
          }
        }
        return handlers.length;
      });
    },
  });

  const api = {
    core: {
      invoke(cmd, args) {
        let payload;
        try {
          payload = args === undefined ? {} : clone(args);
        } catch (err) {
          return nextTask().then(() => { throw String(err); });
        }
        return send({ kind: 'invoke', cmd: String(cmd), args: payload });
      },
    },
    event: { listen },
    dialog: {
      open(dialogOptions) {
        return send({ kind: 'dialog', options: clone(dialogOptions === undefined ? null : dialogOptions) });
      },
    },
    notification: {
      isPermissionGranted: () => send({ kind: 'notification', op: 'isPermissionGranted' }),
      requestPermission: () => send({ kind: 'notification', op: 'requestPermission' }),
      sendNotification: (note) => send({ kind: 'notification', op: 'sendNotification', options: clone(note) }),
    },
    updater: {
      check() {
        return send({ kind: 'updater', op: 'check' }).then((update) => {
          if (!update) return null;
          return Object.assign({}, update, {
            downloadAndInstall: () => send({ kind: 'updater', op: 'downloadAndInstall', version: update.version }),
          });
        });
      },
    },
    process: {
      relaunch: () => send({ kind: 'process', op: 'relaunch' }),
    },
    deepLink: {
      getCurrent: () => send({ kind: 'deepLink', op: 'getCurrent' }),
    },
  };
  for (const member of options.omit || []) delete api[member];
  window.OrbelShell = api;
}

// Thrown or returned by an answer function to reject the page's call.
class Rejection {
  constructor(value) {
    this.value = value;
  }
}

const HOLD = Symbol('hold');

class ShellStub {
  // answers: command name → value, or function (args, stub) → value or
  // promise. A function rejects the call by throwing a plain value (a
  // CommandError object or a text) or a Rejection.
  constructor({
    answers = {}, dialog = null, update = null, updateError = null, deepLink = null,
    permission = 'granted', omit = [],
  } = {}) {
    this.calls = [];
    this.log = [];
    this.shapeErrors = [];
    this.errors = [];
    this.unanswered = [];
    this.notifications = [];
    this.dialogs = [];
    this.relaunches = 0;
    this.dialogAnswer = dialog;
    this.update = update;
    this.updateError = updateError;
    this.deepLink = deepLink;
    this.permission = permission;
    this.omit = omit;
    this.page = null;
    this._answers = new Map();
    this._listeners = new Map();
    for (const [cmd, value] of Object.entries(answers)) this.answer(cmd, value);
  }

  static reject(value) {
    return new Rejection(value);
  }

  answer(cmd, value) {
    this._answers.set(cmd, { value });
    return this;
  }

  fail(cmd, error) {
    this._answers.set(cmd, { value: new Rejection(error) });
    return this;
  }

  // The call never settles.
  hold(cmd) {
    this._answers.set(cmd, { value: HOLD });
    return this;
  }

  callsOf(cmd) {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  listening(name) {
    return (this._listeners.get(name) || new Set()).size;
  }

  // Sends an event to the page's listeners; resolves with their number once
  // they have run.
  async emit(name, payload) {
    if (!this.page) throw new Error('the stand-in shell is not attached to a page');
    return this.page.evaluate(([n, p]) => window.__orbelShellFire(n, p), [name, payload === undefined ? null : payload]);
  }

  async attach(context) {
    await context.exposeBinding('__orbelShell', (source, message) => this._handle(message));
    await context.addInitScript({ content: `(${installShell})(${JSON.stringify({ omit: this.omit })});` });
  }

  async _reply(value, args) {
    try {
      let out = value;
      if (typeof out === 'function') out = await out(args, this);
      if (out === HOLD) return { hold: true };
      if (out instanceof Rejection) return { ok: false, error: out.value };
      if (Buffer.isBuffer(out) || out instanceof Uint8Array) {
        return { ok: true, value: { __bytes: Buffer.from(out).toString('base64') } };
      }
      return { ok: true, value: out === undefined ? null : out };
    } catch (err) {
      if (err instanceof Rejection) return { ok: false, error: err.value };
      if (err instanceof Error) {
        this.errors.push(`answer failed: ${err.stack || err.message}`);
        return { ok: false, error: err.message };
      }
      return { ok: false, error: err };
    }
  }

  async _handle(message) {
    this.log.push(message);
    switch (message.kind) {
      case 'invoke': {
        const { cmd, args } = message;
        this.calls.push({ cmd, args });
        const refused = checkCall(cmd, args);
        if (refused) {
          this.shapeErrors.push(refused);
          return { ok: false, error: refused };
        }
        const entry = this._answers.get(cmd);
        if (!entry) {
          this.unanswered.push(cmd);
          return { ok: false, error: `stand-in shell: no answer scripted for ${cmd}` };
        }
        const reply = await this._reply(entry.value, args);
        if (reply.ok && RAW_BYTES.includes(cmd) && !(reply.value && reply.value.__bytes)) {
          this.errors.push(`${cmd} answers raw bytes: script a Buffer or Uint8Array`);
        }
        return reply;
      }
      case 'listen': {
        if (!this._listeners.has(message.name)) this._listeners.set(message.name, new Set());
        this._listeners.get(message.name).add(message.id);
        return { ok: true, value: null };
      }
      case 'unlisten': {
        const ids = this._listeners.get(message.name);
        if (ids) ids.delete(message.id);
        return { ok: true, value: null };
      }
      case 'dialog':
        this.dialogs.push(message.options);
        return this._reply(this.dialogAnswer, message.options);
      case 'notification':
        if (message.op === 'sendNotification') {
          this.notifications.push(message.options);
          return { ok: true, value: null };
        }
        if (message.op === 'isPermissionGranted') return { ok: true, value: this.permission === 'granted' };
        return { ok: true, value: this.permission };
      case 'updater':
        if (message.op === 'check') return this._reply(this.update);
        if (this.updateError !== null) return { ok: false, error: this.updateError };
        this.installed = message.version;
        return { ok: true, value: null };
      case 'process':
        this.relaunches += 1;
        return { ok: true, value: null };
      case 'deepLink':
        return this._reply(this.deepLink);
      default:
        this.errors.push(`unknown message from the page: ${JSON.stringify(message)}`);
        return { ok: false, error: 'unknown message' };
    }
  }
}

module.exports = { ShellStub, Rejection };
