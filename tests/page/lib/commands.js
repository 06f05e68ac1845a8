'use strict';
// The back end's 54 commands with the arguments each one reads, in reading
// order, and the argument texts its dispatcher rejects a call with. The
// stand-in shell checks every call of the page against this table.

const COMMANDS = {
  api_get: [['path', 'text'], ['query', 'opt_map']],
  api_send: [['method', 'text'], ['path', 'text'], ['body', 'opt_json']],
  api_upload: [['id', 'text'], ['path', 'text'], ['fields', 'opt_map'], ['files', 'uploads']],
  library_set: [['code', 'text'], ['add', 'bool']],
  auth_login: [['email', 'text'], ['password', 'text']],
  auth_device_start: [],
  auth_device_poll: [],
  auth_device_cancel: [],
  auth_logout: [],
  auth_status: [],
  app_info: [],
  installed_list: [],
  cancel_install: [['code', 'text']],
  open_url: [['url', 'text']],
  open_folder: [['path', 'text']],
  autostart_get: [],
  autostart_set: [['on', 'bool']],
  take_pending_link: [],
  settings_get: [],
  settings_set: [['patch', 'json']],
  set_path: [['key', 'text'], ['path', 'opt_text']],
  install_project: [['options', 'install_options']],
  uninstall_project: [['code', 'text']],
  verify_project: [['code', 'text']],
  set_enabled: [['code', 'text'], ['enabled', 'bool']],
  check_updates: [],
  ftp_save: [['server', 'json']],
  ftp_delete: [['id', 'text']],
  ftp_test: [['id', 'text']],
  ftp_deploy: [['id', 'text'], ['code', 'text']],
  detect_games: [],
  store_games: [],
  store_covers: [['names', 'texts'], ['lang', 'opt_text']],
  store_action: [['id', 'text'], ['what', 'text']],
  store_install: [['id', 'text']],
  store_running: [],
  launch_store_game: [['id', 'text']],
  running_games: [],
  launch_game: [['code', 'text']],
  launch_slot: [['key', 'text']],
  launchable_slots: [],
  apps_list: [['gameDirs', 'texts']],
  app_icon: [['id', 'text']],
  app_launch: [['id', 'text']],
  app_action: [['id', 'text'], ['what', 'text']],
  unreal_projects: [],
  unreal_open: [['id', 'text']],
  unreal_folder: [['id', 'text']],
  fortnite_images: [],
  fortnite_image: [['file', 'text'], ['max', 'u32']],
  fortnite_image_replace: [['file', 'text'], ['source', 'text']],
  fortnite_image_restore: [['file', 'text']],
  fortnite_image_restore_all: [],
  fortnite_image_reapply: [],
};

// Commands that answer raw bytes rather than JSON.
const RAW_BYTES = ['app_icon', 'fortnite_image'];

const INSTALL_OPTIONS = [
  ['code', 'string'],
  ['version_id', 'i64_or_null'],
  ['allow_code', 'bool'],
  ['target_override', 'string_or_null'],
  ['allow_conflicts', 'bool'],
  ['variant_id', 'i64_or_null'],
  ['manual', 'bool'],
  ['accept_terms', 'bool'],
];

// How the JSON reader names a value it did not expect.
function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'boolean') return `boolean \`${value}\``;
  if (typeof value === 'number') {
    return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
  }
  if (typeof value === 'string') return `string ${JSON.stringify(value)}`;
  if (Array.isArray(value)) return 'sequence';
  return 'map';
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const typeError = (value, expected) => `invalid type: ${describe(value)}, expected ${expected}`;

function checkInstallOptions(value) {
  if (!isObject(value)) return typeError(value, 'struct InstallOptions');
  for (const [key, kind] of INSTALL_OPTIONS) {
    if (!(key in value)) continue;
    const v = value[key];
    if (kind === 'string' && typeof v !== 'string') return typeError(v, 'a string');
    if (kind === 'bool' && typeof v !== 'boolean') return typeError(v, 'a boolean');
    if (kind === 'string_or_null' && v !== null && typeof v !== 'string') return typeError(v, 'a string');
    if (kind === 'i64_or_null' && v !== null) {
      if (typeof v !== 'number' || !Number.isInteger(v)) return typeError(v, 'i64');
      if (!Number.isSafeInteger(v)) return `invalid value: ${describe(v)}, expected i64`;
    }
  }
  return null;
}

function checkUpload(item) {
  if (Array.isArray(item)) {
    if (item.length !== 2) return `invalid length ${item.length}, expected struct UploadFile with 2 elements`;
    for (const part of item) if (typeof part !== 'string') return typeError(part, 'a string');
    return null;
  }
  if (!isObject(item)) return typeError(item, 'struct UploadFile');
  for (const key of ['field', 'path']) {
    if (!(key in item)) return `missing field \`${key}\``;
    if (typeof item[key] !== 'string') return typeError(item[key], 'a string');
  }
  return null;
}

// What is wrong with a present value of one argument, or null.
function checkValue(kind, value) {
  switch (kind) {
    case 'text':
      return typeof value === 'string' ? null : typeError(value, 'a string');
    case 'opt_text':
      return value === null || typeof value === 'string' ? null : typeError(value, 'a string');
    case 'bool':
      return typeof value === 'boolean' ? null : typeError(value, 'a boolean');
    case 'u32':
      if (typeof value !== 'number' || !Number.isInteger(value)) return typeError(value, 'u32');
      return value >= 0 && value <= 4294967295 ? null : `invalid value: ${describe(value)}, expected u32`;
    case 'texts':
      if (!Array.isArray(value)) return typeError(value, 'a sequence');
      for (const item of value) if (typeof item !== 'string') return typeError(item, 'a string');
      return null;
    case 'json':
    case 'opt_json':
      return null;
    case 'opt_map':
      if (value === null) return null;
      if (!isObject(value)) return typeError(value, 'a map');
      for (const v of Object.values(value)) if (typeof v !== 'string') return typeError(v, 'a string');
      return null;
    case 'uploads':
      if (!Array.isArray(value)) return typeError(value, 'a sequence');
      for (const item of value) {
        const bad = checkUpload(item);
        if (bad) return bad;
      }
      return null;
    case 'install_options':
      return checkInstallOptions(value);
    default:
      throw new Error(`unknown argument kind ${kind}`);
  }
}

const OPTIONAL = new Set(['opt_text', 'opt_json', 'opt_map']);

// The rejection text of the dispatcher for a call, or null when the call's
// arguments read fine. Payloads are what the page sent, after a JSON round
// trip (undefined members are absent).
function checkCall(cmd, payload) {
  const args = COMMANDS[cmd];
  if (!args) return `Command ${cmd} not found`;
  const obj = isObject(payload) ? payload : {};
  for (const [name, kind] of args) {
    const present = Object.prototype.hasOwnProperty.call(obj, name);
    if (!present) {
      if (OPTIONAL.has(kind)) continue;
      return `invalid args \`${name}\` for command \`${cmd}\`: command ${cmd} missing required key ${name}`;
    }
    const bad = checkValue(kind, obj[name]);
    if (bad) return `invalid args \`${name}\` for command \`${cmd}\`: ${bad}`;
  }
  return null;
}

module.exports = { COMMANDS, RAW_BYTES, checkCall, describe };
