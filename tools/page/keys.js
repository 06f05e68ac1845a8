'use strict';
// Every translation key of the page, by prefix. Screens compose some keys at
// run time from a prefix and a value they receive (`job.` + phase, `nav.` +
// screen...), so this list, not the screens' code, says what each language
// file must hold.

const PREFIXES = {
  apps: [ // programs of the PC on the games screen
    'hide', 'title', 'all', 'less', 'launch', 'launched',
  ],
  appupd: [ // application self-update block
    'title', 'install', 'installing', 'update', 'uptodate', 'none',
  ],
  beta: [ // beta tests
    'chip', 'title', 'on_text', 'off_text', 'join', 'leave', 'joined', 'left',
  ],
  buy: [ // purchases
    'owned_cfx', 'detail_tebex', 'owned', 'owned_text', 'need_login', 'opened', 'done', 'chip',
    'mine',
  ],
  common: [ // shared words
    'install', 'update', 'uninstall', 'play', 'copy', 'copied', 'cancel', 'continue', 'close',
    'open_folder', 'view_site', 'retry', 'back', 'installed', 'update_available', 'free', 'paid',
    'by', 'with', 'and', 'loading', 'error', 'add_lib', 'in_lib', 'buy', 'browse', 'save', 'remove',
    'queued', 'download', 'downloaded', 'verified',
  ],
  conflict: [ // file-conflict dialog
    'title', 'text', 'ok',
  ],
  detail: [ // project page
    'overview', 'versions', 'install', 'team', 'version', 'updated', 'size', 'downloads', 'type',
    'installs_to', 'category', 'language', 'requirements', 'instructions', 'no_desc', 'latest',
    'current', 'install_this', 'game_code', 'installed_in', 'files', 'auto', 'online', 'paid',
    'no_file', 'verify', 'verify_ok', 'verify_bad', 'code_files', 'manual', 'no_method', 'oiv',
    'dlcpack', 'saved_in', 'video', 'video_open', 'creation', 'listen', 'for',
  ],
  dlc: [ // dlcpack instructions
    'title', 'text', 'where',
  ],
  dur: [ // durations
    'lt_min', 'min', 'h', 'hm',
  ],
  err: [ // texts of the back end's error codes
    'offline', 'network', 'access_denied', 'checksum', 'unsupported_format', 'bad_archive',
    'unsafe_archive', 'blocked_files', 'paid', 'not_installable', 'no_file', 'unauthorized',
    'no_resource', 'empty_archive', 'need_path', 'invalid_path', 'cancelled', 'invalid_credentials',
    'too_many_attempts', 'expired_token', 'access_declined', 'conflicts', 'game_exe_missing',
    'already_running', 'ftp', 'ftp_login',
  ],
  explore: [ // catalogue
    'eyebrow', 'title', 'search', 'all_types', 'all_cats', 'free', 'sort.recent', 'sort.updated',
    'sort.downloads', 'sort.rating', 'sort.title', 'more', 'results', 'none', 'none_text',
    'featured', 'scope.projects', 'scope.creations', 'creations_lead', 'sort', 'sort.trending',
    'sort.launches', 'pages', 'prev', 'next',
  ],
  fav: [ // favourites
    'add', 'remove', 'lead', 'empty', 'empty_text', 'projects',
  ],
  fb: [ // feedback form
    'title', 'lead', 'bug', 'idea', 'message', 'placeholder', 'context', 'send',
  ],
  feed: [ // activity feed
    'new', 'updated',
  ],
  files: [ // file choice of a project
    'title', 'switch',
  ],
  fni: [ // Fortnite pictures
    'eyebrow', 'title', 'lead', 'warn', 'running', 'none_title', 'none_text', 'search', 'k.all',
    'k.art', 'k.cosmetic', 'k.other', 'k.mine', 's.modified', 's.overwritten', 'replace', 'restore',
    'restore_all', 'reapply', 'folder', 'more', 'done_replace', 'done_restore', 'done_restore_all',
    'done_reapply', 'nothing_reapply', 'confirm_all', 'pick', 'info', 'source', 'fit', 'btn',
    'btn_help',
  ],
  ftp: [ // FTP servers
    'title', 'lead', 'add', 'edit', 'f.name', 'f.name_ph', 'f.host', 'f.port', 'f.user', 'f.password', 'f.dir',
    'f.cfg', 'f.cfg_help', 'f.secure', 'f.secure_hint', 'pw_note', 'no_pw', 'test', 'test_ok',
    'test_nodir', 'delete', 'delete_text', 'deploy_title', 'deploy_text', 'deploy', 'none_yet',
    'setup', 'confirm', 'send', 'sending', 'done_title', 'done', 'bad_host',
  ],
  game: [ // game launching and play time
    'chip', 'running', 'launched', 'launching', 'session', 'last', 'never', 'sessions',
    'playtime_all', 'my_time', 'ready', 'exe_missing',
  ],
  games: [ // games screen
    'title', 'lead', 'eyebrow', 'folder', 'soon_title', 'soon_text', 'detected', 'detected_lead',
    'where',
  ],
  gm: [ // game sheet
    'last', 'platform', 'sessions',
  ],
  hero: [ // home picture
    'played', 'never', 'discover', 'surprise', 'pick', 'sheet',
  ],
  hist: [ // play history
    'lead', 'week', 'first', 'vs', 'streak', 'streak_sub', 'day1', 'days', 'sessions',
    'sessions_sub', 'month', 'recent', 'today', 'empty',
  ],
  home: [ // home screen
    'eyebrow', 'night', 'day', 'evening', 'hello_u', 'search', 'continue', 'games', 'see_all',
    'for_you', 'tune', 'pick_interests', 'pick', 'feed', 'trending', 'soon', 'packs', 'new',
  ],
  inst: [ // install preparation dialog
    'title', 'which', 'detected', 'how', 'auto', 'auto_hint', 'manual', 'manual_hint', 'remember',
    'manual_done', 'manual_done_text',
  ],
  job: [ // install queue phases
    'prepare', 'download', 'verify', 'extract', 'remove_previous', 'install', 'done', 'error',
    'waiting', 'cancel',
  ],
  lib: [ // library
    'eyebrow', 'title', 'lead', 'installed', 'favorites', 'empty', 'empty_text', 'go_explore',
    'login_hint', 'setup', 'setup_btn', 'islands', 'islands_for', 'all_games', 'rescan',
    'rescanned', 'none', 'search', 'all_stores', 'no_match', 'sort.name', 'sort.recent',
    'sort.time', 'mods', 'mods_for', 'hide', 'hidden_n', 'unhide', 'g.other', 'g.server',
  ],
  link: [ // deep links
    'install_title', 'install_text',
  ],
  live: [ // live server statistics
    'title', 'online', 'offline', 'players', 'peak_yday', 'now', 'stale', 'fn_note', 'm.unique',
    'm.plays', 'm.peak', 'm.minutes', 'm.avg', 'm.favorites', 'm.reco', 'm.playing', 'm.visits',
    'm.version', 'm.peak_day',
  ],
  login: [ // sign-in form
    'title', 'lead', 'email', 'password', 'submit', 'skip', 'register', 'forgot', 'note', 'loading',
    'web', 'web_hint', 'or',
  ],
  mg: [ // manage menu of a game
    'title', 'folder', 'installed', 'verify', 'verify_hint', 'store', 'epic', 'uninstall',
    'uninstall_q', 'uninstall_text', 'uninstall_steam', 'uninstall_epic', 'uninstall_started',
    'workshop', 'workshop_hint',
  ],
  mod: [ // moderation
    'eyebrow', 'title', 'lead', 'tab.queue', 'tab.featured', 'tab.soon', 'tab.all', 'approve',
    'reject', 'feature', 'unfeature', 'maintenance', 'creators', 'empty_queue', 'empty_queue_text',
    'empty', 'reject_title', 'reason', 'reason_ph', 'reason_needed', 'enable', 'disable',
    'disabled', 'enabled', 'disabled_toast', 'tab.reports', 'tab.scans', 'tab.journal',
    'reports_empty', 'report_done', 'report_dismiss', 'scans_empty', 'vt_missing', 'journal_empty',
  ],
  modal: [ // standard dialogs
    'code.title', 'code.text', 'code.ok', 'blocked.title', 'path.title', 'path.choose',
    'uninstall.title', 'uninstall.text', 'choose_dir',
  ],
  music: [ // music player
    'title', 'mute', 'unmute', 'volume', 'paused_game', 'set', 'set_hint',
  ],
  nav: [ // navigation
    'library', 'explore', 'updates', 'settings', 'studio', 'moderation', 'activity', 'history',
    'favorites', 'browse', 'create', 'games', 'home', 'packs',
  ],
  notif: [ // notifications
    'title', 'read_all', 'none',
  ],
  ob: [ // first-start assistant
    'welcome', 'welcome_text', 'games', 'games_found', 'games_none', 'interests', 'interests_text',
    'g.mods', 'g.server', 'g.online', 'prev', 'next', 'finish', 'skip',
  ],
  oiv: [ // OpenIV package instructions
    'title', 'text',
  ],
  own: [ // owned games
    'title', 'lead', 'chip', 'install', 'not_installed', 'opened',
  ],
  pack: [ // packs
    'eyebrow', 'new', 'edit', 'create', 'mine', 'public', 'none', 'none_text', 'not_found',
    'private', 'n', 'installs', 'install_all', 'all_installed', 'install_text', 'copy_link',
    'empty', 'empty_text', 'f.title', 'f.desc', 'f.public', 'f.public_hint', 'add_to', 'add',
    'added', 'remove', 'delete', 'delete_text', 'deleted', 'up', 'down',
  ],
  packs: [ // packs screen
    'eyebrow', 'title', 'lead',
  ],
  pal: [ // command palette
    'placeholder', 'pages', 'store', 'search_store', 'none', 'hint',
  ],
  prof: [ // member profiles
    'mine', 'not_found', 'since', 'seen', 'edit', 'follow', 'following', 'toast_follow',
    'toast_unfollow', 'projects', 'rating', 'followers', 'following_n', 'no_projects',
    // the same labels after a count that reads as one ("1 abonné")
    'one.projects', 'one.downloads', 'one.launches', 'one.followers', 'one.following',
  ],
  reason: [ // reasons of a download without installation
    'manual', 'no_method', 'no_oiv', 'no_dlcpack', 'no_rpf', 'creation', 'user_manual',
  ],
  rep: [ // reports
    'title', 'lead', 'details', 'send', 'pick', 'r.malware', 'r.broken', 'r.stolen',
    'r.inappropriate', 'r.spam', 'r.other', 'user', 'user_title', 'user_lead', 'comment',
    'comment_on', 'r.harassment', 'r.impersonation', 'r.copyright',
  ],
  rv: [ // reviews
    'your_edit', 'unrate', 'unrate_q', 'delete', 'delete_q', 'own', 'reply', 'unpublished', 'empty',
    'tab', 'count', 'your', 'placeholder', 'send', 'none', 'login',
  ],
  sc: [ // keyboard shortcuts
    'nav', 'search', 'reload', 'history', 'help', 'close', 'esc',
  ],
  scan: [ // archive scan results
    'sain', 'suspect', 'malveillant', 'en_cours', 'erreur', 'non_analyse',
  ],
  set: [ // settings
    'eyebrow', 'title', 'account', 'games', 'games_lead', 'detect', 'detected', 'detected_none',
    'not_set', 'invalid', 'prefs', 'lang', 'check_start', 'check_start_hint', 'clean', 'clean_hint',
    'about', 'version', 'check_app', 'data', 'app_uptodate', 'logged_as', 'not_logged', 'saved',
    'also_found', 'use_this', 'autostart', 'autostart_hint', 'autostart_on', 'autostart_off',
    'install', 'install_mode', 'install_mode_hint', 'install_mode.ask', 'install_mode.auto',
    'install_mode.manual', 'cgu', 'cgu_ok', 'cgu_none', 'stores', 'stores_hint', 'store_none', 'v4',
    'notif', 'notif_hint', 'compact', 'compact_hint', 'interests', 'interests_none', 'games_dir',
    'reset', 'onboarding', 'onboarding_hint', 'onboarding_btn', 'shortcuts', 'shortcuts_hint',
    'shortcuts_btn',
  ],
  show: [ // showcase
    'eyebrow', 'open', 'official',
  ],
  side: [ // side bar
    'time2w', 'last',
  ],
  soon: [ // coming-soon projects
    'chip', 'title', 'filter', 'notify', 'notified', 'text', 'text_guest', 'toast_on', 'toast_off',
    'released', 'f_label', 'f_help', 'f_date',
  ],
  st: [ // studio
    'eyebrow', 'title', 'lead', 'need_login', 'need_login_text', 'new', 'new_lead', 'no_role',
    'invitations', 'invite_from', 'accept', 'decline', 'role.editeur', 'role.credit', 'role.owner',
    'empty', 'empty_text', 'empty_member', 'all', 'status.brouillon', 'status.en_attente',
    'status.approuve', 'status.rejete', 'method_missing', 'updated', 'edit', 'preview',
    'coauthor_of', 'rejected', 'private_preview', 'tab.infos', 'tab.medias', 'tab.versions',
    'tab.team', 'tab.settings', 'group.file', 'group.code', 'group.link', 'essentials', 'f.title',
    'f.tagline', 'f.tagline_ph', 'f.category', 'f.subcategory', 'f.type', 'installs_to',
    'no_file_type', 'f.method', 'f.method_help', 'method_missing_help', 'f.ref', 'f.language',
    'f.version', 'f.tags', 'f.description', 'write', 'md_preview', 'md_empty', 'f.video',
    'distribution', 'f.price', 'f.price_help', 'f.external', 'f.official', 'f.official_help',
    'f.requirements', 'f.install', 'save_draft', 'publish', 'submit', 'visuals', 'logo',
    'logo_help', 'bg', 'bg_help', 'none', 'replace', 'choose', 'gallery', 'gallery_empty',
    'gallery_add', 'gallery_delete', 'move_left', 'move_right', 'max_size', 'new_version',
    'version_ends_soon', 'archive', 'no_file_chosen', 'changelog', 'changelog_ph',
    'publish_version', 'history', 'current', 'no_versions', 'version_delete', 'version_delete_text',
    'uploading', 'processing', 'f_images', 'f_archives', 'invited', 'credit_ph', 'transfer',
    'team_empty', 'invite', 'pseudo', 'invite_btn', 'roles_help', 'team_owner_only', 'leave',
    'leave_title', 'remove_member', 'transfer_title', 'transfer_text', 'publication',
    'current_status', 'status_help.brouillon', 'status_help.en_attente', 'status_help.approuve',
    'status_help.rejete', 'unpublish', 'links', 'copy_code', 'danger', 'delete', 'delete_help',
    'delete_title', 'delete_text', 'type_title', 'err_title', 'err_desc', 'err_method',
    'err_archive', 'tr2.btn', 'tr2.help', 'tr2.title', 'tr2.lead', 'tr2.fetch', 'tr2.author',
    'tr2.you', 'tr2.attest', 'tr2.note', 'tr2.create', 'tr2.need_attest', 'tier.community',
    'tier.community_label', 'tier.suspended', 'imp.btn', 'imp.help', 'imp.filter', 'imp.failed',
    'imp.failed_text',
    'imp.template', 'imp.preview', 'imp.language', 'imp.translations', 'imp.images', 'imp.logo',
    'imp.background', 'imp.shots', 'imp.files', 'imp.original', 'imp.zipped', 'imp.note',
    'tr.title', 'tr.lead', 'tr.description', 'tr.add', 'tr.lang', 'tr.add_btn', 'tr.delete_title',
    'tr.empty', 'group.creation', 'group.creation_help', 'type_nofile', 'type_online',
    'type_download', 'pick_type', 'pick_type_help', 'type_change', 'options', 'options_help',
    'f.price_help2', 'tebex', 'tebex_token', 'tebex_package', 'tebex_help', 'step_prev',
    'step_next', 'step.type', 'step.infos', 'step.desc', 'step.options', 'step.files', 'f_files',
    'logo_mode', 'logo_mode.title', 'logo_mode.none', 'logo_mode_help', 'visuals_optional',
    'cat_auto', 'f.conditions', 'f.conditions_ph', 'f.conditions_help', 'files.for', 'files.title',
    'files.help', 'files.main', 'files.rename', 'files.name', 'files.name_ph', 'method',
    'files.add', 'files.remove_title', 'files.remove_text', 'group.game', 'tab.stats',
    'tab.feedback', 'f.exe', 'f.exe_help', 'f.webhook', 'f.webhook_help', 'channel',
    'channel.stable', 'channel.beta', 'channel.programmee', 'channel_help', 'publish_at',
    'err_when', 'scheduled', 'release_now', 'release_text', 'yank', 'unyank', 'yank_title',
    'yank_text', 'yank_reason', 'yank_ph', 'stats_30', 'views', 'favorites', 'stats_live_none',
    'fb_empty', 'fb_empty_text', 'fb.nouveau', 'fb.lu', 'fb.resolu', 'fb.mark_read', 'fb.mark_done',
    'fb.reopen', 'testers', 'testers_help', 'tester_add', 'share', 'share_help', 'share.iframe',
    'share.badge', 'share.app',
  ],
  stat: [ // project figures
    'rating', 'reviews',
  ],
  stats: [ // statistics
    'launches',
  ],
  terms: [ // terms of use
    'title', 'creator', 'cgu_text', 'cgu_link', 'accept_both', 'accept_cgu', 'must',
  ],
  time: [ // relative times
    'now', 'min', 'h', 'd',
  ],
  toast: [ // passing messages
    'installed', 'uninstalled', 'lib_add', 'lib_rm', 'need_login', 'updates', 'welcome',
    'downloaded',
  ],
  top: [ // top bar
    'store', 'library', 'games', 'search',
  ],
  ue: [ // Unreal and UEFN projects
    'title', 'open', 'modified', 'no_engine', 'other_engine', 'opening',
  ],
  upd: [ // updates screen
    'eyebrow', 'title', 'lead', 'check', 'all', 'none', 'none_text', 'nothing', 'nothing_text',
    'unavailable', 'notes', 'checked',
  ],
  user: [ // account box
    'guest', 'login', 'logout', 'offline',
  ],
  vanilla: [ // vanilla mode
    'on', 'hint', 'confirm', 'go', 'done', 'restore', 'restored',
  ],
  web: [ // sign-in through the site
    'title', 'lead', 'waiting', 'reopen', 'denied',
  ],
  yank: [ // withdrawn versions
    'chip', 'text', 'back',
  ],
};

const KEYS = Object.freeze(
  Object.entries(PREFIXES).flatMap(([prefix, names]) => names.map((name) => `${prefix}.${name}`)),
);

// Error texts that French leaves out: a French interface shows the back
// end's own French message for these codes.
const FRENCH_LESS = Object.freeze([
  'offline', 'network', 'access_denied', 'checksum', 'unsupported_format', 'bad_archive',
  'unsafe_archive', 'blocked_files', 'paid', 'not_installable', 'no_file', 'unauthorized',
  'no_resource', 'empty_archive', 'need_path', 'invalid_path', 'cancelled',
  'invalid_credentials', 'too_many_attempts', 'expired_token', 'access_declined',
].map((code) => `err.${code}`));

// Texts that are empty in every language: the install result never shows them.
const EMPTY = Object.freeze(['reason.manual', 'reason.user_manual']);

// The interface languages, in the order of the page's language lists.
const LANGS = Object.freeze(['en', 'fr', 'de', 'es', 'mx', 'it', 'br', 'pl', 'tr', 'ru', 'ja', 'kr', 'zh']);

// The languages that have a file of their own, translated from English.
const ADDED_LANGS = Object.freeze(['de', 'es', 'mx', 'it', 'br', 'pl', 'tr', 'ja', 'kr', 'zh']);

// Texts whose placeholders include a count, and the names of those
// placeholders. `t` has no plural forms, so every language writes these so
// that they read right with any number: French and English keep their "(s)",
// Russian puts the count after a colon ("Проектов: {n}"). `--counts LANG`
// shows them filled with 1, 2, 5 and 21.
const COUNTS = Object.freeze(Object.fromEntries(Object.entries({
  // js/i18n.js
  'time.min': ['n'], 'time.h': ['n'], 'time.d': ['n'],
  'dur.min': ['m'], 'dur.h': ['h'], 'dur.hm': ['h', 'm'],
  'toast.updates': ['n'], 'explore.results': ['n'], 'set.detected': ['n'], 'detail.files': ['n'],
  'detail.verify_bad': ['m', 'x'],
  // js/i18n_features.js
  'apps.all': ['n'], 'files.title': ['n'], 'ftp.done': ['n'], 'game.sessions': ['n'], 'lib.hidden_n': ['n'],
  'lib.rescanned': ['n'], 'live.now': ['n'], 'ob.games_found': ['n'], 'pack.n': ['n'], 'pack.installs': ['n'],
  'pack.install_all': ['n'], 'prof.rating': ['n'], 'rv.count': ['n'], 'stat.reviews': ['n'],
  'vanilla.confirm': ['n'], 'vanilla.done': ['n'], 'vanilla.restore': ['n'], 'vanilla.restored': ['n'],
  // js/i18n_studio.js (hist.day1 is only ever shown with 1)
  'hist.days': ['n'], 'st.imp.shots': ['n'], 'st.imp.files': ['n'], 'st.stats_30': ['n'],
  'st.tier.community': ['p', 'f'],
  // js/fortnite.js
  'fni.more': ['n'], 'fni.done_restore_all': ['n'], 'fni.done_reapply': ['n'],
}).map(([key, names]) => [key, Object.freeze(names)])));

// Keys whose text in an added language is meant to be the English one
// (names, units, codes). Any other text equal to the English one is taken
// for a copy that was never translated.
const SAME_EVERYWHERE = [
  'games.eyebrow', // the studio's name
  'fni.info', // a picture's size in pixels and bytes
  'sc.esc', // the Escape key's name on the keyboard
];
const EQUAL_TO_ENGLISH = Object.freeze(Object.fromEntries(ADDED_LANGS.map((code) => [code, Object.freeze([
  ...SAME_EVERYWHERE,
  ...({
    de: ['detail.version', 'set.version', 'live.m.version', 'st.f.version', 'st.logo', 'home.hello_u',
      'ftp.f.port', 'lib.mods', 'fni.eyebrow', 'mg.workshop', 'beta.chip', 'common.update_available',
      'nav.updates', 'upd.eyebrow', 'upd.title', 'detail.install', 'set.install', 'detail.team', 'st.tab.team',
      'mod.eyebrow', 'mod.title', 'nav.moderation', 'detail.downloads', 'ftp.f.name', 'lib.sort.name',
      'live.online', 'live.offline', 'user.offline', 'mod.tab.scans', 'st.eyebrow', 'st.group.link', 'st.links',
      'st.f.video', 'st.current_status', 'top.store', 'prof.one.downloads'],
    es: ['st.logo', 'dur.min', 'home.hello_u', 'lib.mods', 'dur.h', 'dur.hm', 'beta.chip', 'fb.idea', 'fni.eyebrow',
      'inst.manual', 'set.install_mode.manual', 'nav.packs', 'pack.eyebrow', 'packs.title', 'st.imp.logo',
      'st.imp.background', 'st.testers'],
    mx: ['st.logo', 'dur.min', 'home.hello_u', 'lib.mods', 'st.f.video', 'dur.h', 'dur.hm', 'beta.chip', 'fb.idea', 'fni.eyebrow',
      'inst.manual', 'set.install_mode.manual', 'nav.packs', 'pack.eyebrow', 'packs.title', 'st.imp.logo',
      'st.imp.background', 'st.testers'],
    it: ['st.logo', 'dur.min', 'dur.h', 'dur.hm', 'home.hello_u', 'fni.eyebrow', 'beta.chip', 'detail.team',
      'st.tab.team', 'fb.bug', 'fb.idea', 'fni.k.art', 'ftp.f.password', 'login.password', 'lib.g.server',
      'live.online', 'live.offline', 'user.offline', 'nav.home', 'pack.eyebrow', 'set.account', 'st.tab.medias',
      'st.group.link', 'st.f.video', 'st.max_size', 'st.imp.logo', 'st.imp.background', 'st.tab.feedback',
      'st.share.badge', 'top.store', 'prof.one.downloads', 'prof.one.followers'],
    br: ['st.logo', 'dur.min', 'dur.h', 'dur.hm', 'home.hello_u', 'lib.mods', 'fni.eyebrow', 'beta.chip',
      'detail.downloads', 'fb.bug', 'inst.manual', 'set.install_mode.manual', 'live.online', 'live.offline',
      'user.offline', 'st.group.link', 'st.links', 'st.current_status', 'st.imp.logo', 'st.imp.background',
      'st.tab.feedback', 'st.share.iframe', 'prof.one.downloads'],
    pl: ['st.logo', 'dur.min', 'home.hello_u', 'beta.chip', 'fni.eyebrow', 'ftp.f.port', 'live.online', 'live.offline',
      'user.offline', 'st.group.link', 'st.current_status', 'st.imp.logo'],
    tr: ['st.logo', 'home.hello_u', 'beta.chip', 'fni.eyebrow', 'gm.platform', 'st.f.video', 'st.imp.logo'],
    ja: ['fni.eyebrow'],
    kr: ['fni.eyebrow'],
    zh: ['fni.eyebrow'],
  }[code] || []),
])])));

// The page's text files in the order index.html loads them.
const TEXT_FILES = Object.freeze([
  'js/i18n.js',
  'js/i18n_studio.js',
  ...['de', 'es', 'mx', 'it', 'br', 'pl', 'tr', 'ja', 'kr', 'zh'].map((code) => `js/lang/${code}.js`),
  'js/i18n_features.js',
  'js/fortnite.js',
]);

// Files that carry French, English and Russian together.
const SHARED_FILES = Object.freeze(['js/i18n.js', 'js/i18n_studio.js', 'js/i18n_features.js', 'js/fortnite.js']);

module.exports = {
  PREFIXES, KEYS, FRENCH_LESS, EMPTY, LANGS, ADDED_LANGS, COUNTS, EQUAL_TO_ENGLISH, TEXT_FILES, SHARED_FILES,
};
