/* The creators' studio: a member's projects and team invitations, the
   project editor with its tabs, the information form (a wizard for a new
   project), its translations, and the two ways to start from existing
   material (a package import, a mod taken over from a mod site). Reads go
   through api_get, writes through api_send and api_upload; the site checks
   every right, the page only shows what the site allows. */
(function () {
  'use strict';

  const O = window.ORBLN;
  if (!O) return;
  const {
    S, t, esc, invoke, listen, pick, $, $$, toast, errMsg, modal, bytes, num, date, avatar, art, countStat, head, empty, view,
    currentRoute, siteUrl, openUrl, loadStudioInfo, updateNav, sessionExpired, resetCaches, mdLite,
  } = O;

  const own = (obj, key) => obj !== null && obj !== undefined && Object.prototype.hasOwnProperty.call(obj, key);
  const listOf = (v) => (Array.isArray(v) ? v : []);
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const missing = (v) => v === null || v === undefined || v === '';
  const text = (v) => (missing(v) ? '' : String(v));
  const lang = () => (window.I18N && window.I18N.lang) || 'fr';
  const enc = (v) => encodeURIComponent(text(v));
  // A bare "fa-x" gets the solid style.
  const icon = (name) => `<i class="${esc(/\bfa-(solid|regular|brands)\b/.test(name) ? name : 'fa-solid ' + name)}"></i>`;
  const nameOf = (v) => (isObj(v) ? text(v.username || v.name) : text(v));

  // ------------------------------------------------------------- state

  const ST = {
    meta: null,
    metaLang: null,
    filter: 'all',
    edit: null,
    tab: 'infos',
    mod: { tab: 'queue', data: null },
    uploads: new Map(),
  };

  // Project statuses: the chip's style and icon; any other status looks
  // like a published one.
  const STATUS = {
    brouillon: { cls: 'st-chip--draft', icon: 'fa-pen' },
    en_attente: { cls: 'st-chip--pending', icon: 'fa-hourglass-half' },
    approuve: { cls: 'st-chip--live', icon: 'fa-check' },
    rejete: { cls: 'st-chip--rejected', icon: 'fa-ban' },
  };

  const LANG_NAMES = {
    fr: 'Français',
    en: 'English',
    de: 'Deutsch',
    es: 'Español',
    mx: 'Español (México)',
    it: 'Italiano',
    br: 'Português (Brasil)',
    pl: 'Polski',
    tr: 'Türkçe',
    ru: 'Русский',
    ja: '日本語',
    kr: '한국어',
    zh: '中文',
  };

  const langName = (code) => (own(LANG_NAMES, code) ? LANG_NAMES[code] : text(code));

  const DEFAULT_IMAGE_EXT = ['png', 'jpg', 'jpeg', 'webp', 'gif'];
  const DEFAULT_ARCHIVE_EXT = ['zip', 'rar', '7z', 'oiv'];

  // ------------------------------------------------------ shared helpers

  // The site's reference data, read again in another interface language
  // (the site translates its labels).
  async function meta() {
    const code = lang();
    if (ST.meta && ST.metaLang === code) return ST.meta;
    const answer = await get('studio/meta');
    const data = answer && isObj(answer.data) ? answer.data : {};
    ST.meta = data;
    ST.metaLang = code;
    return data;
  }

  const metaList = (name) => listOf(ST.meta && ST.meta[name]);
  const limits = () => (ST.meta && isObj(ST.meta.limits) ? ST.meta.limits : {});
  const can = (what) => !!(ST.meta && isObj(ST.meta.can) && ST.meta.can[what]);

  function typeOf(key) {
    return metaList('types').find((ty) => ty && ty.key === key) || null;
  }

  // A studio read; an expired session signs the page out, then the failure
  // goes on.
  async function get(path, query) {
    try {
      return await invoke('api_get', query ? { path, query } : { path });
    } catch (err) {
      if (err && err.code === 'unauthorized') sessionExpired();
      throw err;
    }
  }

  // A studio write: the reply's data ({message, project…}).
  async function send(method, path, body) {
    try {
      return await invoke('api_send', { method, path, body: body || {} });
    } catch (err) {
      if (err && err.code === 'unauthorized') sessionExpired();
      throw err;
    }
  }

  const said = (reply) => (reply && !missing(reply.message) ? String(reply.message) : '');

  function tell(reply, ms) {
    const message = said(reply);
    if (message) toast(message, 'ok', ms);
  }

  // Extensions as a list without dots, from a list or a comma/space list.
  function extList(value, fallback) {
    const raw = Array.isArray(value) ? value : typeof value === 'string' ? value.split(/[\s,;]+/) : [];
    const out = raw.map((e) => text(e).trim().replace(/^\./, '').toLowerCase()).filter(Boolean);
    return out.length ? out : (fallback || []);
  }

  // The native file dialog: the chosen paths, empty when cancelled.
  async function pickFiles(kind, multiple, extensions) {
    let filter = null;
    const wanted = extList(extensions);
    if (wanted.length) filter = { name: t('st.f_files'), extensions: wanted };
    else if (kind === 'image') filter = { name: t('st.f_images'), extensions: extList(limits().image_ext, DEFAULT_IMAGE_EXT) };
    else if (kind === 'archive') filter = { name: t('st.f_archives'), extensions: extList(limits().archive_ext, DEFAULT_ARCHIVE_EXT) };
    const chosen = await pick({ directory: false, multiple: !!multiple, filters: filter ? [filter] : [] });
    return (Array.isArray(chosen) ? chosen : [chosen]).filter((p) => typeof p === 'string' && p !== '');
  }

  // A change on the site: the catalogue and the showcase load again, and
  // the open project page of that project is read again.
  function touched(project) {
    resetCaches();
    if (S.detail && project && S.detail.code === project.code) S.detail = null;
  }

  function busy(button, on) {
    if (!button) return;
    button.disabled = !!on;
    button.classList.toggle('is-busy', !!on);
  }

  // ------------------------------------------------------------ uploads

  function uploadId() {
    return 'u' + Date.now() + Math.floor(Math.random() * 0x10000).toString(16).padStart(4, '0');
  }

  // The hidden progress element of an upload.
  function progressBox(id) {
    return `<div class="st-upload" id="${esc(id)}" hidden>`
      + '<div class="bar"><div class="bar__fill"></div></div><small class="st-upload__text"></small></div>';
  }

  function drawProgress(box, sent, total) {
    const s = Math.max(0, Number(sent) || 0);
    const all = Math.max(0, Number(total) || 0);
    const percent = all > 0 ? Math.min(100, Math.round((s / all) * 100)) : 0;
    const fill = $('.bar__fill', box);
    if (fill) fill.style.width = percent + '%';
    const line = $('.st-upload__text', box);
    if (!line) return;
    line.textContent = all > 0 && s >= all
      ? t('st.processing')
      : t('st.uploading') + ' ' + percent + ' % · ' + bytes(s) + ' / ' + bytes(all);
  }

  function startProgress(box) {
    const fill = $('.bar__fill', box);
    if (fill) fill.style.width = '0%';
    const line = $('.st-upload__text', box);
    if (line) line.textContent = t('st.uploading');
    box.hidden = false;
  }

  // Sends files ([{field, path}]) with text fields to a write route; `bar`
  // (optional) is a progress element fed by this upload's events only, or
  // its id: by id, an element drawn in its place meanwhile takes over.
  async function upload(path, fields, files, bar) {
    const id = uploadId();
    const boxOf = () => (typeof bar === 'string' ? document.getElementById(bar) : bar);
    if (bar) {
      let last = null;
      const show = (event) => {
        last = event;
        const box = boxOf();
        if (!box) return;
        box.hidden = false;
        drawProgress(box, event.sent, event.total);
      };
      // After a redraw: the new element shows where the upload stands.
      show.again = () => {
        const box = boxOf();
        if (box && last) show(last);
        else if (box) startProgress(box);
      };
      ST.uploads.set(id, show);
      show.again();
    }
    try {
      return await invoke('api_upload', {
        id,
        path,
        fields: fields || {},
        files: listOf(files).map((f) => ({ field: text(f.field), path: text(f.path) })),
      });
    } catch (err) {
      if (err && err.code === 'unauthorized') sessionExpired();
      throw err;
    } finally {
      ST.uploads.delete(id);
      const box = boxOf();
      if (box) box.hidden = true;
    }
  }

  // The running uploads' bars, once their elements were drawn again.
  function showUploads() {
    ST.uploads.forEach((show) => {
      if (show.again) show.again();
    });
  }

  listen('orbel://upload', (event) => {
    const fn = event && typeof event.id === 'string' ? ST.uploads.get(event.id) : null;
    if (fn) fn(event);
  }).catch(() => {});

  // ---------------------------------------------------------- rows, chips

  function chip(cls, label, iconName, title) {
    return `<span class="chip ${cls}"${title ? ` title="${esc(title)}"` : ''}>${iconName ? icon(iconName) : ''}${esc(label)}</span>`;
  }

  function statusChip(status) {
    const style = own(STATUS, status) ? STATUS[status] : STATUS.approuve;
    const key = 'st.status.' + status;
    const label = t(key);
    return chip(style.cls, label === key ? text(status) : label, style.icon);
  }

  const roleLabel = (role) => {
    const key = 'st.role.' + role;
    const label = t(key);
    return label === key ? text(role) : label;
  };

  function studioRow(p, forModeration) {
    if (!isObj(p)) return '';
    let chips = statusChip(p.status);
    if (p.coming_soon) chips += chip('chip--soon', t('soon.chip'), 'fa-hourglass-half');
    if (p.featured) chips += chip('chip--violet', t('explore.featured'), 'fa-star');
    if (!missing(p.my_role) && p.my_role !== 'owner') chips += chip('chip--mute', roleLabel(p.my_role), 'fa-user-group');
    if (p.missing_method) chips += chip('chip--warn', t('st.method_missing'), 'fa-triangle-exclamation');
    const bits = [];
    if (forModeration && !missing(nameOf(p.creator))) bits.push(`<span>${esc(t('common.by'))} ${esc(nameOf(p.creator))}</span>`);
    if (isObj(p.type) && !missing(p.type.label)) bits.push(`<span>${esc(p.type.label)}</span>`);
    if (!missing(p.version)) bits.push(`<span>v${esc(p.version)}</span>`);
    const counter = countStat(p, false);
    if (counter) bits.push(counter);
    if (!missing(p.updated_at)) bits.push(`<span>${esc(t('st.updated', { d: date(p.updated_at) }))}</span>`);
    const note = p.status === 'rejete' && !missing(p.status_note)
      ? `<p class="st-row__note">${icon('fa-circle-exclamation')}<span>${esc(p.status_note)}</span></p>` : '';
    return `<div class="row st-row" data-code="${esc(p.code)}">`
      + art(p)
      + '<div class="st-row__main">'
      + `<div class="st-row__title"><strong>${esc(p.title)}</strong>${chips}</div>`
      + `<div class="st-row__meta">${bits.join('<span class="st-dot">·</span>')}</div>`
      + note
      + '</div>'
      + '<div class="row__actions st-row__actions">'
      + (forModeration ? modActions(p) : '')
      + `<a class="btn btn--sm" href="#/edit/${enc(p.code)}">${icon('fa-pen')}<span>${esc(t('st.edit'))}</span></a>`
      + `<button type="button" class="btn btn--sm btn--ghost" data-open="${esc(p.code)}" title="${esc(t('st.preview'))}">${icon('fa-regular fa-eye')}<span>${esc(t('st.preview'))}</span></button>`
      + '</div></div>';
  }

  function skeletonRows(n) {
    let out = '';
    for (let i = 0; i < n; i += 1) out += '<div class="skeleton st-skel"></div>';
    return `<div class="rows">${out}</div>`;
  }

  const callout = (cls, iconName, html) => `<div class="callout ${cls}">${icon(iconName)}<div class="st-callout__text">${html}</div></div>`;

  // -------------------------------------------------------- studio home

  const FILTERS = ['all', 'brouillon', 'en_attente', 'approuve', 'rejete', 'soon'];

  function studioPage(actions, body) {
    return `<div class="page st" data-screen="studio">${head('st', 'fa-wand-magic-sparkles', actions)}${body}</div>`;
  }

  async function renderStudio() {
    if (!S.user) {
      view().innerHTML = studioPage('', empty('fa-user-lock', t('st.need_login'), t('st.need_login_text'),
        `<button type="button" class="btn btn--primary" data-action="show-login">${esc(t('user.login'))}</button>`));
      return;
    }
    const asked = currentRoute(true);
    view().innerHTML = studioPage('', skeletonRows(3));
    await loadStudioInfo();
    if (currentRoute(true) !== asked) return;
    drawStudio();
  }

  function filterCount(projects, key) {
    if (key === 'all') return projects.length;
    if (key === 'soon') return projects.filter((p) => p.coming_soon).length;
    return projects.filter((p) => p.status === key).length;
  }

  function invitationRow(inv) {
    const from = nameOf(inv.invited_by) || nameOf(inv.owner);
    return `<div class="row st-invite">`
      + art({ code: inv.code, title: inv.title, logo: inv.logo, background: inv.background })
      + '<div class="st-row__main">'
      + `<div class="st-row__title"><strong>${esc(inv.title)}</strong>${chip('chip--violet', roleLabel(inv.role), 'fa-user-plus')}</div>`
      + `<div class="st-row__meta"><span>${esc(t('st.invite_from', { u: from }))}</span></div>`
      + '</div><div class="row__actions">'
      + `<button type="button" class="btn btn--sm btn--primary" data-st="invite" data-id="${esc(inv.id)}" data-answer="accept">${icon('fa-check')}<span>${esc(t('st.accept'))}</span></button>`
      + `<button type="button" class="btn btn--sm btn--ghost" data-st="invite" data-id="${esc(inv.id)}" data-answer="decline">${esc(t('st.decline'))}</button>`
      + '</div></div>';
  }

  function drawStudio() {
    if (!S.user) {
      renderStudio();
      return;
    }
    const r = S.studio;
    if (!isObj(r)) {
      view().innerHTML = studioPage('', empty('fa-plug-circle-xmark', t('common.error'), '',
        `<button type="button" class="btn btn--primary" data-st="reload">${icon('fa-rotate-right')}<span>${esc(t('common.retry'))}</span></button>`));
      return;
    }
    const creator = r.can_create === true;
    let actions = '';
    if (r.is_mod === true) {
      const queue = Number(r.moderation_queue) || 0;
      actions += `<a class="btn" href="#/moderation">${icon('fa-shield-halved')}<span>${esc(t('nav.moderation'))}</span>`
        + (queue > 0 ? `<b class="st-count st-count--hot">${queue}</b>` : '') + '</a>';
    }
    if (creator) {
      actions += `<button type="button" class="btn" data-st="transfer" title="${esc(t('st.tr2.help'))}">${icon('fa-right-left')}<span>${esc(t('st.tr2.btn'))}</span></button>`
        + `<button type="button" class="btn" data-st="import" title="${esc(t('st.imp.help'))}">${icon('fa-file-zipper')}<span>${esc(t('st.imp.btn'))}</span></button>`
        + `<a class="btn btn--primary" href="#/edit/new">${icon('fa-plus')}<span>${esc(t('st.new'))}</span></a>`;
    }
    let body = progressBox('st-import-progress');

    let notes = '';
    if (r.tier === 'community' && creator) {
      const lim = isObj(r.limits) ? r.limits : {};
      const line = t('st.tier.community', {
        p: missing(lim.max_projects) ? '∞' : lim.max_projects,
        f: missing(lim.max_file_mb) ? '?' : lim.max_file_mb,
      });
      notes += callout('st-tier', 'fa-seedling',
        `<p><strong>${esc(t('st.tier.community_label'))}</strong> — ${esc(line)}</p>`);
    } else if (r.can_create === false) {
      notes += callout('callout--warn', 'fa-ban', `<p>${esc(t('st.tier.suspended'))}</p>`);
    }
    if (!creator) notes += callout('', 'fa-circle-info', `<p>${esc(t('st.no_role'))}</p>`);
    if (notes) body += `<div class="st-notes">${notes}</div>`;

    const invitations = listOf(r.invitations).filter(isObj);
    if (invitations.length) {
      body += `<h2 class="h2">${icon('fa-envelope-open-text')}<span>${esc(t('st.invitations'))}</span><span class="count">${invitations.length}</span></h2>`
        + `<div class="rows st-invites">${invitations.map(invitationRow).join('')}</div>`;
    }

    const projects = listOf(r.projects).filter(isObj);
    if (!projects.length) {
      body += empty('fa-folder-open', t('st.empty'), t(creator ? 'st.empty_text' : 'st.empty_member'),
        creator ? `<a class="btn btn--primary" href="#/edit/new">${icon('fa-plus')}<span>${esc(t('st.new'))}</span></a>` : '');
    } else {
      if (ST.filter !== 'all' && filterCount(projects, ST.filter) === 0) ST.filter = 'all';
      const chips = FILTERS.filter((key) => key === 'all' || filterCount(projects, key) > 0).map((key) => {
        const label = key === 'all' ? t('st.all') : key === 'soon' ? t('soon.chip') : t('st.status.' + key);
        const on = ST.filter === key;
        return `<button type="button" class="chip-btn${on ? ' is-on' : ''}" aria-pressed="${on}" data-st="filter" data-filter="${key}">`
          + `${esc(label)} · ${filterCount(projects, key)}</button>`;
      }).join('');
      const shown = projects.filter((p) => {
        if (ST.filter === 'all') return true;
        if (ST.filter === 'soon') return !!p.coming_soon;
        return p.status === ST.filter;
      });
      body += `<div class="st-filters">${chips}</div>`
        + `<div class="rows st-rows">${shown.map((p) => studioRow(p, false)).join('')}</div>`;
    }
    view().innerHTML = studioPage(actions, body);
  }

  async function invite(button) {
    const id = button.getAttribute('data-id') || '';
    const answer = button.getAttribute('data-answer') === 'accept' ? 'accept' : 'decline';
    busy(button, true);
    let reply;
    try {
      reply = await send('POST', 'studio/invitations/' + enc(id), { answer });
    } catch (err) {
      toast(errMsg(err), 'error');
      busy(button, false);
      return;
    }
    tell(reply);
    if (reply && reply.accepted && !missing(reply.code)) {
      // The navigation's invitation count goes down.
      loadStudioInfo();
      location.hash = '#/edit/' + enc(reply.code);
    } else if (currentRoute() === 'studio') {
      renderStudio();
    }
  }

  const homeActions = {
    reload: () => renderStudio(),
    filter: (el) => {
      const key = el.getAttribute('data-filter');
      ST.filter = FILTERS.includes(key) ? key : 'all';
      drawStudio();
    },
    invite: (el) => invite(el),
    import: (el) => importZip(el),
    transfer: (el) => transferMod(el),
  };

  // ------------------------------------------- import and take-over

  // A small fact list of [label, value, markup after the value]; empty
  // values are left out.
  function facts(rows) {
    const shown = rows.filter(([, value]) => !missing(value));
    if (!shown.length) return '';
    return '<dl class="st-facts">'
      + shown.map(([label, value, after]) => `<dt>${esc(label)}</dt><dd>${esc(value)}${after || ''}</dd>`).join('') + '</dl>';
  }

  const lineOf = (v) => (isObj(v) ? text(v.message || v.text || v.error) : text(v));

  async function importZip(button) {
    let paths;
    try {
      const chosen = await pick({
        directory: false, multiple: false, filters: [{ name: t('st.imp.filter'), extensions: ['zip'] }],
      });
      paths = (Array.isArray(chosen) ? chosen : [chosen]).filter((p) => typeof p === 'string' && p !== '');
    } catch (err) {
      toast(errMsg(err), 'error');
      return;
    }
    if (!paths.length) return;
    busy(button, true);
    let reply;
    try {
      reply = await upload('studio/import', {}, [{ field: 'package', path: paths[0] }], document.getElementById('st-import-progress'));
    } catch (err) {
      toast(errMsg(err), 'error');
      return;
    } finally {
      busy(button, false);
    }
    reply = isObj(reply) ? reply : {};
    if (missing(reply.token)) {
      const errors = listOf(reply.errors).map(lineOf).filter(Boolean);
      const choice = await modal({
        title: t('st.imp.failed'),
        icon: 'fa-file-circle-xmark',
        text: t('st.imp.failed_text'),
        html: errors.length ? `<ul class="modal__list st-errors">${errors.map((e) => `<li>${esc(e)}</li>`).join('')}</ul>` : '',
        buttons: [
          { label: t('st.imp.template'), value: 'template', cls: 'btn--ghost' },
          { label: t('common.close'), value: null, cls: 'btn--primary' },
        ],
      });
      if (choice === 'template') openUrl(siteUrl('/orbel_launcher/importer?modele=1'));
      return;
    }
    const publish = !!(S.studio && S.studio.publish_direct);
    const asking = modal({
      title: t('st.imp.preview'),
      icon: 'fa-file-import',
      html: importPreview(reply),
      buttons: [
        { label: t('common.cancel'), value: null, cls: 'btn--ghost' },
        { label: t('st.save_draft'), value: 'draft' },
        { label: t(publish ? 'st.publish' : 'st.submit'), value: 'submit', cls: 'btn--primary' },
      ],
    });
    widen();
    const intent = await asking;
    if (intent !== 'draft' && intent !== 'submit') return;
    busy(button, true);
    try {
      const done = await send('POST', 'studio/import/' + enc(reply.token), { intent });
      created(done, 7000);
    } catch (err) {
      toast(errMsg(err), 'error');
    } finally {
      busy(button, false);
    }
  }

  function importPreview(reply) {
    const p = isObj(reply.preview) ? reply.preview : {};
    const translations = listOf(p.translations).map((c) => text(isObj(c) ? c.code || c.langue : c).toUpperCase()).filter(Boolean);
    let language = missing(p.language) ? '' : langName(p.language);
    if (language && translations.length) language += ' · ' + t('st.imp.translations', { l: translations.join(', ') });
    const images = isObj(p.images) ? p.images : {};
    const shots = Array.isArray(images.screenshots) ? images.screenshots.length : Number(images.screenshots) || 0;
    const pictures = [
      images.logo ? t('st.imp.logo') : '',
      images.background ? t('st.imp.background') : '',
      shots > 0 ? t('st.imp.shots', { n: shots }) : '',
    ].filter(Boolean).join(' · ');
    const online = missing(p.online_type) ? '' : text(p.online_type) + (missing(p.code) ? '' : ' · ' + p.code);
    let out = facts([
      [t('st.f.title'), p.title],
      [t('st.f.tagline'), p.summary],
      [t('st.f.category'), p.category],
      [t('st.imp.language'), language],
      [t('st.imp.images'), pictures],
      [t('st.f.type'), online],
    ]);
    const files = listOf(p.files).filter(isObj);
    if (files.length) {
      out += `<h3 class="st-sub">${esc(t('st.imp.files', { n: files.length }))}</h3><ul class="st-files">`
        + files.map((f, i) => {
          const folder = f.folder === true || f.is_folder === true || f.kind === 'folder';
          const bits = [
            text(f.type_label),
            text(f.install_method).toUpperCase(),
            missing(f.version) ? '' : 'v' + f.version,
            missing(f.size) ? '' : bytes(f.size),
            folder ? t('st.imp.zipped') : '',
          ].filter(Boolean);
          return `<li>${icon(folder ? 'fa-folder' : 'fa-file-zipper')}<div><strong>${esc(f.name)}</strong>`
            + (i === 0 ? chip('chip--violet', t('st.imp.original')) : '')
            + (bits.length ? `<small>${esc(bits.join(' · '))}</small>` : '') + '</div></li>';
        }).join('') + '</ul>';
    }
    const warnings = listOf(reply.warnings).map(lineOf).filter(Boolean);
    if (warnings.length) {
      out += callout('callout--warn', 'fa-triangle-exclamation', `<ul>${warnings.map((w) => `<li>${esc(w)}</li>`).join('')}</ul>`);
    }
    return out + `<p class="st-note">${esc(t('st.imp.note'))}</p>`;
  }

  // A project made by an import or a take-over: its editor opens.
  function created(reply, ms) {
    tell(reply, ms);
    const project = reply && isObj(reply.project) ? reply.project : null;
    touched(project);
    loadStudioInfo();
    ST.edit = null;
    if (project && !missing(project.code)) location.hash = '#/edit/' + enc(project.code);
  }

  // The open dialog in its wide form, for the previews' lists.
  function widen() {
    const dlg = document.getElementById('modal');
    if (dlg) dlg.classList.add('modal--wide');
  }

  // Only addresses the page may load, sent without a referrer.
  const httpsOnly = (url) => typeof url === 'string' && /^https:\/\//i.test(url);

  async function transferMod(button) {
    const asking = modal({
      title: t('st.tr2.title'),
      icon: 'fa-right-left',
      html: `<p class="modal__text">${esc(t('st.tr2.lead'))}</p>`
        + '<input id="st-tr2-url" class="input" type="url" autocomplete="off" spellcheck="false"'
        + ' placeholder="https://mods.example.org/mods/12345-mon-mod">',
      buttons: [
        { label: t('common.cancel'), value: null, cls: 'btn--ghost' },
        { label: t('st.tr2.fetch'), value: 'fetch', cls: 'btn--primary' },
      ],
    });
    const input = document.getElementById('st-tr2-url');
    if (input) {
      input.focus();
      input.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter') return;
        e.preventDefault();
        const go = $('#modal .modal__foot .btn--primary');
        if (go) go.click();
      });
    }
    const go = await asking;
    const url = input ? input.value.trim() : '';
    if (go !== 'fetch' || !url) return;

    busy(button, true);
    let info;
    try {
      info = await send('POST', 'studio/transfer', { url });
    } catch (err) {
      toast(errMsg(err), 'error');
      return;
    } finally {
      busy(button, false);
    }
    info = isObj(info) ? info : {};
    const mine = info.author_is_you === true;
    const author = missing(nameOf(info.author)) ? '?' : nameOf(info.author);
    const images = listOf(info.images).map((im) => (isObj(im) ? im.url : im)).filter(httpsOnly);
    const html = facts([
      [t('st.f.title'), info.title],
      [t('st.tr2.author'), author, mine ? ' ' + chip('chip--ok', t('st.tr2.you'), 'fa-check') : ''],
      [t('st.f.version'), missing(info.version) ? '1.0.0' : info.version],
      [t('st.imp.images'), String(listOf(info.images).length)],
    ])
      + (images.length ? '<div class="st-shots">' + images.slice(0, 6)
        .map((src) => `<img src="${esc(src)}" alt="" loading="lazy" referrerpolicy="no-referrer" draggable="false">`).join('') + '</div>' : '')
      + (missing(info.summary) ? '' : `<p class="st-summary">${esc(info.summary)}</p>`)
      + (mine ? '' : `<label class="check st-attest"><input type="checkbox" id="st-tr2-attest"><span>${esc(t('st.tr2.attest', { a: author, s: text(info.site) }))}</span></label>`)
      + `<p class="st-note">${esc(t('st.tr2.note'))}</p>`;
    const title = missing(info.site) ? t('st.imp.preview') : text(info.site) + ' · ' + t('st.imp.preview');
    const confirming = modal({
      title,
      icon: 'fa-right-left',
      html,
      buttons: [
        { label: t('common.cancel'), value: null, cls: 'btn--ghost' },
        { label: t('st.tr2.create'), value: 'create', cls: 'btn--primary' },
      ],
    });
    widen();
    const box = document.getElementById('st-tr2-attest');
    const answer = await confirming;
    if (answer !== 'create') return;
    // Being the mod's author is the attestation.
    const attest = mine || !!(box && box.checked);
    if (!attest) {
      toast(t('st.tr2.need_attest'), 'error');
      return;
    }
    busy(button, true);
    try {
      const done = await send('POST', 'studio/transfer/create', { url: text(info.url || url), attest });
      created(done, 8000);
    } catch (err) {
      toast(errMsg(err), 'error');
    } finally {
      busy(button, false);
    }
  }

  // ------------------------------------------------------------- editor

  // Editor tabs in their order. `body` gives the tab's markup and `bind`
  // wires it once drawn; a tab without a body shows an empty panel.
  const TABS = [
    { key: 'infos', label: 'st.tab.infos', body: () => tabInfos(), bind: () => bindInfos() },
    { key: 'medias', label: 'st.tab.medias', count: (p) => listOf(p.gallery).length, body: () => tabMedia() },
    {
      key: 'versions', label: 'st.tab.versions', count: (p) => listOf(p.versions).length, body: () => tabVersions(), bind: () => bindVersions(),
    },
    { key: 'stats', label: 'st.tab.stats', body: () => tabStats(), bind: () => loadStats() },
    {
      key: 'retours', label: 'st.tab.feedback', hot: (p) => Number(p.feedback_new) || 0, body: () => tabFeedback(), bind: () => loadFeedback(),
    },
    {
      key: 'equipe', label: 'st.tab.team', count: (p) => listOf(p.team).filter((m) => m && m.status === 'accepte').length, body: () => tabTeam(),
    },
    { key: 'parametres', label: 'st.tab.settings', body: () => tabSettings() },
  ];

  const tabsOf = (p) => (p && p.isNew ? TABS.slice(0, 1) : TABS);

  function newDraft() {
    const r = isObj(S.studio) ? S.studio : {};
    return {
      isNew: true,
      chosen: false,
      type: 'gtav_legacy',
      language: lang(),
      version: '1.0.0',
      price: 0,
      install_method: null,
      category_id: null,
      subcategory_id: null,
      release_date: null,
      coming_soon: false,
      title: '',
      tagline: '',
      description: '',
      tags: '',
      requirements: '',
      install: '',
      conditions: '',
      video: '',
      external_url: '',
      type_ref: '',
      official_page: '',
      discord_webhook: '',
      tebex_token: '',
      tebex_package: '',
      game_exe: '',
      permissions: { can_admin: true, can_edit: true, is_mod: r.is_mod === true, publish_direct: r.publish_direct === true },
    };
  }

  function editorSkeleton() {
    return '<div class="page st st-editor" data-screen="edit"><div class="skeleton st-skel st-skel--head"></div>'
      + '<div class="skeleton st-skel st-skel--body"></div></div>';
  }

  function editorFailed(err) {
    view().innerHTML = '<div class="page st st-editor" data-screen="edit">'
      + empty('fa-plug-circle-xmark', t('common.error'), errMsg(err),
        `<a class="btn" href="#/studio">${icon('fa-arrow-left')}<span>${esc(t('common.back'))}</span></a>`)
      + '</div>';
  }

  // `arg`: the project code or "new", optionally followed by "?tab=" and a
  // tab key.
  async function renderEditor(arg) {
    const raw = text(arg) || 'new';
    const q = raw.indexOf('?');
    const code = q < 0 ? raw : raw.slice(0, q);
    const asked = q < 0 ? null : new URLSearchParams(raw.slice(q + 1)).get('tab');
    if (!S.user) {
      renderStudio();
      return;
    }
    const route = currentRoute(true);
    view().innerHTML = editorSkeleton();
    let project = null;
    try {
      await meta();
      if (currentRoute(true) !== route) return;
      if (code !== 'new') {
        const answer = await get('studio/projects/' + enc(code));
        project = answer && isObj(answer.data) ? answer.data : null;
        if (!project) throw null;
      }
    } catch (err) {
      if (currentRoute(true) !== route) return;
      if (err && err.code === 'unauthorized') renderStudio();
      else editorFailed(err);
      return;
    }
    if (currentRoute(true) !== route) return;
    if (!project) {
      ST.edit = newDraft();
      ST.tab = 'infos';
    } else {
      const before = ST.edit;
      // An explicit tab wins; another project starts on its information;
      // the project already open keeps its tab.
      if (asked) ST.tab = asked;
      else if (!before || before.isNew || before.code !== project.code) ST.tab = 'infos';
      ST.edit = project;
    }
    drawEditor();
  }

  function tabButton(tab, p) {
    const on = ST.tab === tab.key;
    let badge = '';
    if (tab.count) badge = `<span class="count">${tab.count(p)}</span>`;
    else if (tab.hot && tab.hot(p) > 0) badge = `<span class="count st-count--hot">${tab.hot(p)}</span>`;
    return `<button type="button" class="tab${on ? ' is-active' : ''}" role="tab" aria-selected="${on}" data-st="tab" data-key="${tab.key}">`
      + `${esc(t(tab.label))}${badge}</button>`;
  }

  function editorHead(p) {
    const back = `<a class="st-back" href="#/studio">${icon('fa-arrow-left')}<span>${esc(t('st.title'))}</span></a>`;
    if (p.isNew) {
      return `<div class="st-head">${back}<h1 class="page__title">${esc(t('st.new'))}</h1>`
        + `<p class="page__lead">${esc(t('st.new_lead'))}</p></div>`;
    }
    const ty = typeOf(p.type);
    const official = !!(ty && ty.official);
    let line = statusChip(p.status);
    if (p.coming_soon) line += chip('chip--soon', t('soon.chip'), 'fa-hourglass-half');
    if (p.featured) line += chip('chip--violet', t('explore.featured'), 'fa-star');
    if (!missing(p.version)) line += `<span class="st-head__v">v${esc(p.version)}</span>`;
    line += countStat(Object.assign({}, p, { official, kind: ty && ty.kind ? ty.kind : p.kind }), true);
    if (official) line += chip('chip--orbel', t('game.chip'), 'fa-gamepad');
    const perms = isObj(p.permissions) ? p.permissions : {};
    if (perms.role === 'editeur') {
      line += `<span class="st-head__role">${esc(t('st.coauthor_of', { u: nameOf(p.owner) }))}</span>`;
    }
    const actions = `<button type="button" class="btn" data-open="${esc(p.code)}">${icon('fa-regular fa-eye')}<span>${esc(t('st.preview'))}</span></button>`
      + (missing(p.url) ? '' : `<button type="button" class="btn btn--ghost" data-action="open-url" data-url="${esc(p.url)}">`
        + `${icon('fa-arrow-up-right-from-square')}<span>${esc(t('common.view_site'))}</span></button>`);
    return `<div class="st-head">${back}<div class="st-head__row"><div class="st-head__main">`
      + `<h1 class="page__title">${esc(p.title)}</h1><div class="st-head__line">${line}</div></div>`
      + `<div class="page__actions">${actions}</div></div></div>`;
  }

  function drawEditor() {
    const p = ST.edit;
    if (!p) return;
    const tabs = tabsOf(p);
    if (!tabs.some((tab) => tab.key === ST.tab)) ST.tab = 'infos';
    const tab = tabs.find((x) => x.key === ST.tab);
    let out = editorHead(p);
    if (!p.isNew && p.status === 'rejete' && !missing(p.status_note)) {
      out += callout('callout--bad st-rejected', 'fa-ban', `<strong>${esc(t('st.rejected'))}</strong><p>${esc(p.status_note)}</p>`);
    }
    if (tabs.length > 1) out += `<div class="tabs st-tabs" role="tablist">${tabs.map((x) => tabButton(x, p)).join('')}</div>`;
    out += `<div class="st-body" data-tab="${tab.key}">${tab.body ? tab.body() : ''}</div>`;
    view().innerHTML = `<div class="page st st-editor" data-screen="edit">${out}</div>`;
    bindTab();
    showUploads();
  }

  function bindTab() {
    const tab = tabsOf(ST.edit).find((x) => x.key === ST.tab);
    if (tab && tab.bind) tab.bind();
  }

  const editorActions = {
    tab: (el) => {
      ST.tab = el.getAttribute('data-key') || 'infos';
      drawEditor();
    },
  };

  // --------------------------------------------------- information form

  const TYPE_GROUPS = [
    { key: 'file', label: 'st.group.file', icon: 'fa-file-zipper' },
    { key: 'game', label: 'st.group.game', icon: 'fa-gamepad' },
    { key: 'code', label: 'st.group.code', icon: 'fa-hashtag' },
    { key: 'link', label: 'st.group.link', icon: 'fa-link' },
    { key: 'creation', label: 'st.group.creation', icon: 'fa-palette', hint: 'st.group.creation_help' },
  ];

  const kindOfType = (ty) => (ty && !missing(ty.kind) ? String(ty.kind) : 'file');

  function typeGroup(ty) {
    if (ty && ty.official) return 'game';
    if (ty && ty.group === 'creation') return 'creation';
    const kind = kindOfType(ty);
    return kind === 'file' || kind === 'code' || kind === 'link' ? kind : 'link';
  }

  // The types a member may choose: the official ones only with the right,
  // and always the project's own.
  function offeredTypes(current) {
    const all = ST.meta && ST.meta.can_official;
    return metaList('types').filter((ty) => ty && !missing(ty.key) && (!ty.official || all || ty.key === current));
  }

  function typeFlags(ty, price) {
    const file = kindOfType(ty) === 'file';
    const group = typeGroup(ty);
    return {
      file,
      online: !file,
      creation: group === 'creation',
      mod: file && (group === 'file' || group === 'game'),
      tebex: !!(ty && ty.tebex),
      paid: Number(price) > 0,
      nofile: !!(ty && ty.nofile),
    };
  }

  // A `data-show` rule: alternatives separated by spaces, each a list of
  // flags joined by "+" that must all hold.
  function showOk(flags, rule) {
    const alternatives = text(rule).split(/\s+/).filter(Boolean);
    if (!alternatives.length) return true;
    return alternatives.some((alt) => alt.split('+').every((flag) => !!flags[flag]));
  }

  const methodsOf = (ty) => listOf(ty && ty.methods).map(text).filter(Boolean);

  function typeIcon(ty) {
    if (ty && !missing(ty.icon)) return String(ty.icon);
    const kind = kindOfType(ty);
    return kind === 'file' ? 'fa-file-zipper' : kind === 'code' ? 'fa-hashtag' : 'fa-link';
  }

  function typeSubtitle(ty) {
    if (!missing(ty.install)) return t('st.installs_to', { w: ty.install });
    if (ty.nofile) return t('st.type_nofile');
    if (kindOfType(ty) !== 'file') return t('st.type_online');
    const archives = extList(limits().archive_ext, DEFAULT_ARCHIVE_EXT);
    const shown = extList(ty.ext).filter((e) => !archives.includes(e));
    return shown.length ? shown.map((e) => '.' + e).join(' ') : t('st.type_download');
  }

  function stepper(step) {
    const names = ['st.step.type', 'st.step.infos', 'st.step.desc', 'st.step.options', 'st.step.files'];
    return '<ol class="st-stepper">' + names.map((key, i) => {
      const n = i + 1;
      const done = n < step;
      const cls = done ? ' is-done' : n === step ? ' is-current' : '';
      const inner = `<span class="st-step__n">${done ? icon('fa-check') : n}</span><span class="st-step__label">${esc(t(key))}</span>`;
      return `<li class="st-step${cls}"${n === step ? ' aria-current="step"' : ''}>`
        + (done && n <= 4 ? `<button type="button" data-st="step-go" data-step="${n}">${inner}</button>` : `<span>${inner}</span>`)
        + '</li>';
    }).join('') + '</ol>';
  }

  function typePicker(current) {
    const types = offeredTypes(current);
    let out = '';
    TYPE_GROUPS.forEach((g) => {
      const mine = types.filter((ty) => typeGroup(ty) === g.key);
      if (!mine.length) return;
      const small = g.key === 'creation';
      out += `<section class="st-group${small ? ' st-group--small' : ''}">`
        + `<h3 class="st-group__title">${icon(g.icon)}<span>${esc(t(g.label))}</span>`
        + (g.hint ? `<small>${esc(t(g.hint))}</small>` : '') + '</h3>'
        + '<div class="st-types">' + mine.map((ty) => {
          const on = ty.key === current;
          return `<button type="button" class="st-type${on ? ' is-on' : ''}" aria-pressed="${on}" data-st="type-pick" data-type="${esc(ty.key)}">`
            + `<span class="st-type__icon">${icon(typeIcon(ty))}</span>`
            + `<span class="st-type__text"><strong>${esc(ty.label || ty.key)}</strong><small>${esc(typeSubtitle(ty))}</small></span>`
            + '</button>';
        }).join('') + '</div></section>';
    });
    return stepper(1)
      + '<div class="panel st-pick">'
      + `<h2 class="st-pick__title">${esc(t('st.pick_type'))}</h2><p class="st-help">${esc(t('st.pick_type_help'))}</p>`
      + out + '</div>';
  }

  // --- form markup

  const star = ' *';

  function field(name, label, control, { help = '', show = '', rule = '', wide = false, starred = false } = {}) {
    return `<div class="field st-field${wide ? ' st-field--wide' : ''}"`
      + (show ? ` data-show="${esc(show)}"` : '')
      + (rule || show ? ` data-rule="${esc(rule || 'show')}"` : '') + '>'
      + `<label class="field__label" for="st-f-${name}">${esc(label)}${starred ? star : ''}</label>`
      + control
      + (help ? `<small class="st-help">${esc(help)}</small>` : '')
      + '</div>';
  }

  const input = (name, value, attrs) => `<input id="st-f-${name}" class="input" name="${name}" value="${esc(value)}"${attrs || ''}>`;
  const area = (name, value, attrs) => `<textarea id="st-f-${name}" class="input" name="${name}"${attrs || ''}>${esc(value)}</textarea>`;
  const option = (value, label, on) => `<option value="${esc(value)}"${on ? ' selected' : ''}>${esc(label)}</option>`;
  const same = (a, b) => !missing(a) && !missing(b) && String(a) === String(b);

  function typeSelect(p) {
    const types = offeredTypes(p.type);
    let out = '';
    TYPE_GROUPS.forEach((g) => {
      const mine = types.filter((ty) => typeGroup(ty) === g.key);
      if (!mine.length) return;
      out += `<optgroup label="${esc(t(g.label))}">${mine.map((ty) => option(ty.key, ty.label || ty.key, ty.key === p.type)).join('')}</optgroup>`;
    });
    if (!types.some((ty) => ty.key === p.type) && !missing(p.type)) out += option(p.type, p.type, true);
    return `<select id="st-f-plateforme" class="select" name="plateforme" required>${out}</select>`;
  }

  function categoryOptions(selected) {
    return option('', '—', missing(selected))
      + metaList('categories').filter(isObj).map((c) => option(c.id, c.name, same(c.id, selected))).join('');
  }

  function subcategoryOptions(categoryId, selected) {
    const cat = metaList('categories').find((c) => isObj(c) && same(c.id, categoryId));
    return option('', '—', missing(selected))
      + listOf(cat && cat.subcategories).filter(isObj).map((s) => option(s.id, s.name, same(s.id, selected))).join('');
  }

  function languageSelect(p) {
    const langs = metaList('languages').filter(isObj);
    let out = langs.map((l) => option(l.key, l.label || langName(l.key), l.key === p.language)).join('');
    if (!missing(p.language) && !langs.some((l) => l.key === p.language)) out += option(p.language, langName(p.language), true);
    return `<select id="st-f-langue" class="select" name="langue">${out}</select>`;
  }

  function methodBlock(p) {
    const methods = metaList('install_methods').filter(isObj);
    return '<div class="field st-field st-field--wide st-methods" data-rule="methods">'
      + `<span class="field__label">${esc(t('st.f.method'))}${star}</span>`
      + `<small class="st-help">${esc(t('st.f.method_help'))}</small>`
      + '<div class="st-methods__list">' + methods.map((m) => `<label class="st-method" data-method="${esc(m.key)}">`
        + `<input type="radio" name="methode_install" value="${esc(m.key)}"${same(m.key, p.install_method) ? ' checked' : ''}>`
        + `<span><strong>${esc(m.label || m.key)}</strong>${missing(m.help) ? '' : `<small>${esc(m.help)}</small>`}</span></label>`).join('')
      + '</div>'
      + (p.isNew ? '' : `<p class="st-method-missing" hidden>${icon('fa-triangle-exclamation')}<span>${esc(t('st.method_missing_help'))}</span></p>`)
      + '</div>';
  }

  function tebexBlock(p) {
    const matched = isObj(p.tebex) && !missing(p.tebex.name)
      ? `<p class="st-tebex__match">${icon('fa-circle-check')}<span>${esc(p.tebex.name)} · `
        + `${esc(Number.isFinite(Number(p.tebex.price)) ? O.decimal(p.tebex.price, 2) : text(p.tebex.price))} ${esc(p.tebex.currency)}</span></p>`
      : '';
    const off = ' spellcheck="false" autocomplete="off" autocapitalize="off" maxlength="80"';
    return '<div class="st-tebex st-field--wide" data-show="tebex+paid" data-rule="show">'
      + `<h3 class="st-sub">${icon('fa-cart-shopping')}<span>${esc(t('st.tebex'))}</span></h3>`
      + `<p class="st-help">${esc(t('st.tebex_help'))}</p>`
      + '<div class="st-grid">'
      + field('tebex_token', t('st.tebex_token'), input('tebex_token', p.tebex_token, off + ' placeholder="t8k2-3f9a1c0b7e"'))
      + field('tebex_package', t('st.tebex_package'), input('tebex_package', p.tebex_package, off + ' inputmode="numeric" placeholder="6123456"'))
      + '</div>' + matched + '</div>';
  }

  function tabInfos() {
    const p = ST.edit;
    if (p.isNew && !p.chosen) return typePicker(p.type);
    const release = missing(p.release_date) ? '' : text(p.release_date).slice(0, 10);
    const price = missing(p.price) ? 0 : p.price;

    const essentials = '<section class="panel st-sec" data-step="2">'
      + `<h2 class="panel__title">${esc(t('st.essentials'))}</h2><div class="st-grid">`
      + field('titre', t('st.f.title'), input('titre', p.title, ' required minlength="3" maxlength="100" data-min="3"'), { starred: true, wide: true })
      + field('resume', t('st.f.tagline'), input('resume', p.tagline, ` maxlength="300" placeholder="${esc(t('st.f.tagline_ph'))}"`), { wide: true })
      + '<div class="field st-field st-field--wide">'
      + `<label class="field__label" for="st-f-plateforme">${esc(t('st.f.type'))}${star}</label>`
      + `<div class="st-typeline">${typeSelect(p)}`
      + (p.isNew ? `<button type="button" class="btn" data-st="type-change">${icon('fa-shapes')}<span>${esc(t('st.type_change'))}</span></button>` : '')
      + '</div><p class="st-install" hidden></p></div>'
      + methodBlock(p)
      + field('jeu_exe', t('st.f.exe'), input('jeu_exe', p.game_exe, ' maxlength="255" placeholder="MonJeu/MonJeu.exe" spellcheck="false"'),
        { rule: 'exe', help: t('st.f.exe_help'), starred: true, wide: true })
      + field('plateforme_ref', t('st.f.ref'), input('plateforme_ref', p.type_ref, ' maxlength="255" spellcheck="false"'), { rule: 'ref', wide: true })
      + '<div class="field st-field">'
      + `<label class="field__label" for="st-f-categorie_id">${esc(t('st.f.category'))}</label>`
      + `<select id="st-f-categorie_id" class="select" name="categorie_id">${categoryOptions(p.category_id)}</select>`
      + `<p class="st-cat-auto" hidden><strong></strong> <span>${esc(t('st.cat_auto'))}</span> `
      + `<button type="button" class="st-link" data-st="cat-change">${esc(t('st.type_change'))}</button></p>`
      + '</div>'
      + field('sous_categorie_id', t('st.f.subcategory'),
        `<select id="st-f-sous_categorie_id" class="select" name="sous_categorie_id">${subcategoryOptions(p.category_id, p.subcategory_id)}</select>`)
      + field('langue', t('st.f.language'), languageSelect(p))
      + (p.isNew ? field('version', t('st.f.version'), input('version', p.version, ' maxlength="40" spellcheck="false"'), { show: 'file' }) : '')
      + field('tags', t('st.f.tags'), input('tags', p.tags, ' maxlength="300" placeholder="fivem, map, singleplayer"'), { wide: true })
      + '</div></section>';

    const presentation = '<section class="panel st-sec" data-step="3">'
      + `<h2 class="panel__title"><label for="st-f-description">${esc(t('st.f.description'))}${star}</label></h2>`
      + '<div class="st-md">'
      + '<div class="st-md__bar">'
      + `<button type="button" class="st-md__tab is-on" data-st="md" data-mode="write">${icon('fa-pen')}<span>${esc(t('st.write'))}</span></button>`
      + `<button type="button" class="st-md__tab" data-st="md" data-mode="preview">${icon('fa-regular fa-eye')}<span>${esc(t('st.md_preview'))}</span></button>`
      + '<span class="st-md__hint">Markdown · <code>## …</code> <code>**…**</code> <code>- …</code></span>'
      + '</div>'
      + area('description', p.description, ' rows="12" required minlength="20" maxlength="20000" data-min="20"')
      + '<div class="st-md__preview md" hidden></div>'
      + '</div>'
      + '<div class="st-grid">'
      + field('video', t('st.f.video'), input('video', p.video, ' type="url" spellcheck="false" placeholder="https://www.youtube.com/watch?v=aBcD1234xyz"'), { wide: true })
      + '</div></section>';

    const options = '<section class="panel st-sec" data-step="4">'
      + `<h2 class="panel__title">${esc(t('st.options'))}</h2><p class="st-help st-sec__lead">${esc(t('st.options_help'))}</p>`
      + '<div class="st-grid">'
      + (can('paid') ? field('prix', t('st.f.price'), input('prix', price, ' type="number" min="0" max="999" step="0.01" inputmode="decimal"'),
        { show: 'file', help: t('st.f.price_help2') }) : '')
      + field('lien_externe', t('st.f.external'), input('lien_externe', p.external_url, ' type="url" spellcheck="false" placeholder="https://"'))
      + (can('paid') ? tebexBlock(p) : '')
      + (can('official_page') ? field('page_officielle', t('st.f.official'),
        input('page_officielle', p.official_page, ` type="url" spellcheck="false" placeholder="${esc(siteUrl('/orbel_launcher/mon-projet'))}"`),
        { help: t('st.f.official_help') }) : '')
      + (can('webhook') ? field('webhook_discord', t('st.f.webhook'),
        input('webhook_discord', p.discord_webhook, ' type="url" spellcheck="false" autocomplete="off" placeholder="https://discord.com/api/webhooks/123456789012345678/AbCdEf…"'),
        { help: t('st.f.webhook_help') }) : '')
      + field('prerequis', t('st.f.requirements'), area('prerequis', p.requirements, ' rows="3" maxlength="3000" placeholder="ScriptHookV&#10;OpenIV"'), { show: 'mod' })
      + field('instructions_install', t('st.f.install'), area('instructions_install', p.install, ' rows="3" maxlength="6000"'), { show: 'mod' })
      + field('conditions', t('st.f.conditions'), area('conditions', p.conditions, ` rows="4" maxlength="8000" placeholder="${esc(t('st.f.conditions_ph'))}"`),
        { show: 'file', help: t('st.f.conditions_help'), wide: true })
      + '</div></section>';

    const soon = '<section class="panel st-sec st-soon" data-step="4">'
      + `<label class="check"><input type="checkbox" id="st-f-bientot" name="bientot"${p.coming_soon ? ' checked' : ''}><span>${esc(t('soon.f_label'))}</span></label>`
      + `<small class="st-help">${esc(t('soon.f_help'))}</small>`
      + `<div class="st-grid">${field('date_sortie', t('soon.f_date'), input('date_sortie', release, ' type="date"'), { rule: 'soon' })}</div>`
      + '</section>';

    const publish = !!(p.permissions && p.permissions.publish_direct);
    const savebar = p.isNew
      ? '<div class="st-savebar">'
        + `<button type="button" class="btn btn--ghost" data-st="step-prev">${icon('fa-arrow-left')}<span>${esc(t('st.step_prev'))}</span></button>`
        + '<span class="st-savebar__gap"></span>'
        + `<button type="button" class="btn btn--primary" data-st="step-next"><span>${esc(t('st.step_next'))}</span>${icon('fa-arrow-right')}</button>`
        + `<button type="submit" class="btn" data-intent="draft" hidden>${icon('fa-regular fa-floppy-disk')}<span>${esc(t('st.save_draft'))}</span></button>`
        + `<button type="submit" class="btn btn--primary" data-intent="submit" hidden>${icon(publish ? 'fa-rocket' : 'fa-paper-plane')}<span>${esc(t(publish ? 'st.publish' : 'st.submit'))}</span></button>`
        + '</div>'
      : '<div class="st-savebar"><span class="st-savebar__gap"></span>'
        + `<button type="submit" class="btn btn--primary">${icon('fa-regular fa-floppy-disk')}<span>${esc(t('common.save'))}</span></button></div>`;

    return (p.isNew ? `<div class="st-stepper-box">${stepper(2)}</div>` : '')
      + `<form id="st-infos" class="st-form" novalidate${p.isNew ? ' data-step="2"' : ''}>`
      + essentials + presentation + options + soon + savebar + '</form>'
      + translationsPanel();
  }

  // --- behaviour

  const formEl = () => document.getElementById('st-infos');

  function checkedMethod(form) {
    const checked = $$('input[name="methode_install"]', form).find((r) => r.checked);
    return checked ? checked.value : '';
  }

  function syncMethodWarning(form) {
    const warn = $('.st-method-missing', form);
    if (!warn) return;
    const ty = typeOf(form.elements.plateforme.value);
    warn.hidden = !methodsOf(ty).length || !!checkedMethod(form);
  }

  function syncType(form) {
    const select = form.elements.plateforme;
    const ty = typeOf(select.value);
    if (ST.edit) ST.edit.type = select.value;
    const price = form.elements.prix ? form.elements.prix.value : 0;
    const flags = typeFlags(ty, price);

    const methods = methodsOf(ty);
    const block = $('.st-methods', form);
    block.hidden = !methods.length;
    $$('.st-method', block).forEach((choice) => {
      const allowed = methods.includes(choice.getAttribute('data-method'));
      choice.hidden = !allowed;
      if (!allowed) $('input', choice).checked = false;
    });
    syncMethodWarning(form);

    const ref = form.elements.plateforme_ref;
    const refField = ref.closest('.st-field');
    refField.hidden = flags.file;
    ref.required = !flags.file;
    $('.field__label', refField).textContent = ((ty && !missing(ty.ref_label)) ? String(ty.ref_label) : t('st.f.ref')) + star;
    ref.placeholder = ty && !missing(ty.ref_hint) ? String(ty.ref_hint) : '';

    const official = !!(ty && ty.official);
    const exe = form.elements.jeu_exe;
    exe.closest('.st-field').hidden = !official;
    exe.required = official;

    const line = $('.st-install', form);
    let installs = '';
    if (ty && !missing(ty.install)) installs = t('st.installs_to', { w: ty.install });
    else if (!flags.file) installs = t('st.no_file_type');
    line.textContent = installs;
    line.hidden = !installs;

    $$('[data-show]', form).forEach((el) => { el.hidden = !showOk(flags, el.getAttribute('data-show')); });
  }

  // Word matching for categories: accents and case never matter, and a word
  // only counts between non-alphanumeric neighbours.
  const fold = (s) => text(s).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  const alnum = (c) => c !== undefined && /[a-z0-9]/.test(c);

  function wordIn(word, haystack) {
    const w = fold(word).trim();
    const h = fold(haystack);
    if (!w) return false;
    for (let i = h.indexOf(w); i >= 0; i = h.indexOf(w, i + 1)) {
      if (!alnum(h[i - 1]) && !alnum(h[i + w.length])) return true;
    }
    return false;
  }

  function fillSubcategories(form) {
    const sub = form.elements.sous_categorie_id;
    const keep = sub.value;
    sub.innerHTML = subcategoryOptions(form.elements.categorie_id.value, keep);
  }

  function showCategorySelect(form, auto) {
    const select = form.elements.categorie_id;
    const box = $('.st-cat-auto', form);
    select.hidden = !!auto;
    box.hidden = !auto;
    if (auto) $('strong', box).textContent = text(auto.name);
  }

  // Picks the category from the type's words, unless the member chose one.
  function syncCat(form) {
    const p = ST.edit;
    if (!p || p.catTouched) {
      showCategorySelect(form, null);
      return;
    }
    const select = form.elements.categorie_id;
    const words = listOf((typeOf(form.elements.plateforme.value) || {}).cat_words);
    const cats = metaList('categories').filter(isObj);
    const matches = (c) => words.some((w) => wordIn(w, c.name));
    const current = cats.find((c) => same(c.id, select.value));
    if (current && matches(current)) {
      showCategorySelect(form, current);
      return;
    }
    const found = cats.find(matches);
    if (found && (p.isNew || missing(p.category_id))) {
      select.value = String(found.id);
      p.catAuto = found.id;
      fillSubcategories(form);
      showCategorySelect(form, found);
      return;
    }
    if (current && same(p.catAuto, select.value)) {
      select.value = '';
      p.catAuto = null;
      fillSubcategories(form);
    }
    showCategorySelect(form, null);
  }

  // The typed values back into the draft, so that a visit to the type
  // picker loses nothing.
  function draftFrom(form) {
    const p = ST.edit;
    const el = form.elements;
    const value = (name) => (el[name] ? el[name].value : undefined);
    const put = (key, name, fn) => {
      const v = value(name);
      if (v !== undefined) p[key] = fn ? fn(v) : v;
    };
    const numOrNull = (v) => (missing(v) ? null : Number(v));
    put('title', 'titre');
    put('tagline', 'resume');
    put('type', 'plateforme');
    put('description', 'description');
    const cat = value('categorie_id');
    if (cat !== undefined) {
      const auto = !p.catTouched && same(p.catAuto, cat);
      p.category_id = auto ? null : numOrNull(cat);
      p.subcategory_id = auto ? null : numOrNull(value('sous_categorie_id'));
    }
    put('language', 'langue', (v) => (missing(v) ? p.language : v));
    put('version', 'version', (v) => (missing(v) ? p.version : v));
    put('tags', 'tags');
    put('video', 'video');
    put('external_url', 'lien_externe');
    put('price', 'prix', (v) => Number(v) || 0);
    put('type_ref', 'plateforme_ref');
    p.install_method = checkedMethod(form) || null;
    put('requirements', 'prerequis');
    put('install', 'instructions_install');
    put('conditions', 'conditions');
    put('official_page', 'page_officielle');
    put('discord_webhook', 'webhook_discord');
    put('tebex_token', 'tebex_token');
    put('tebex_package', 'tebex_package');
    if (el.bientot) p.coming_soon = el.bientot.checked;
    put('release_date', 'date_sortie', (v) => (missing(v) ? null : v));
    put('game_exe', 'jeu_exe');
  }

  // The site's form: every field by name with its text value.
  function infosBody(form) {
    const body = {};
    Array.prototype.forEach.call(form.elements, (el) => {
      if (!el.name) return;
      if (el.type === 'radio') {
        if (!own(body, el.name)) body[el.name] = '';
        if (el.checked) body[el.name] = el.value;
      } else if (el.type === 'checkbox') {
        body[el.name] = el.checked ? '1' : '0';
      } else if (el.type === 'file') {
        body[el.name] = '';
      } else {
        body[el.name] = el.value;
      }
    });
    if (body.bientot === '0') body.date_sortie = '';
    return body;
  }

  // The fields that a rule of the type (or the coming-soon box) hides are
  // not checked.
  function stepFields(form, step) {
    return $$(`.st-sec[data-step="${step}"]`, form)
      .flatMap((sec) => $$('input, select, textarea', sec))
      .filter((el) => !el.closest('[data-rule][hidden]') && !el.closest('.st-method[hidden]') && el.willValidate);
  }

  // Shows a field that the Markdown preview hides before it reports.
  function reveal(el) {
    const box = el.closest('.st-md');
    if (box && el.hidden) mdMode(box, 'write');
  }

  function wizardValid(form, step, report) {
    for (const el of stepFields(form, step)) {
      const min = Number(el.getAttribute('data-min'));
      if (min) {
        const short = el.value !== '' && el.value.trim().length < min;
        el.setCustomValidity(short ? t(el.name === 'titre' ? 'st.err_title' : 'st.err_desc') : '');
      }
      if (!el.checkValidity()) {
        if (report) {
          reveal(el);
          el.reportValidity();
        }
        return false;
      }
    }
    if (step === 2 && methodsOf(typeOf(form.elements.plateforme.value)).length && !checkedMethod(form)) {
      if (report) toast(t('st.err_method'), 'error', 6000);
      return false;
    }
    return true;
  }

  function scrollTop() {
    const main = document.getElementById('main');
    if (main) main.scrollTo({ top: 0, behavior: 'smooth' });
    const v = view();
    if (v && v.scrollTo) v.scrollTo({ top: 0, behavior: 'smooth' });
  }

  function wizardGo(form, step) {
    const n = Math.max(2, Math.min(4, Number(step) || 2));
    form.setAttribute('data-step', String(n));
    $$('.st-sec', form).forEach((sec) => { sec.hidden = Number(sec.getAttribute('data-step')) !== n; });
    const prev = $('[data-st="step-prev"]', form);
    if (prev) prev.hidden = false;
    const next = $('[data-st="step-next"]', form);
    if (next) next.hidden = n === 4;
    $$('[data-intent]', form).forEach((b) => { b.hidden = n !== 4; });
    const box = $('.st-stepper-box');
    if (box) box.innerHTML = stepper(n);
    scrollTop();
  }

  function backToPicker(form) {
    draftFrom(form);
    ST.edit.chosen = false;
    drawEditor();
  }

  function stepMove(target) {
    const form = formEl();
    if (!form) return;
    const current = Number(form.getAttribute('data-step')) || 2;
    if (target <= 1) {
      backToPicker(form);
      return;
    }
    if (target > current && !wizardValid(form, current, true)) return;
    wizardGo(form, Math.min(4, target));
  }

  function mdMode(box, mode) {
    const area = $('textarea', box);
    const preview = $('.st-md__preview', box);
    const show = mode === 'preview';
    if (show) {
      preview.innerHTML = area.value.trim() ? mdLite(area.value) : `<p class="st-help">${esc(t('st.md_empty'))}</p>`;
    }
    area.hidden = show;
    preview.hidden = !show;
    $$('.st-md__tab', box).forEach((b) => b.classList.toggle('is-on', b.getAttribute('data-mode') === mode));
  }

  function pickType(el) {
    const key = el.getAttribute('data-type');
    const ty = typeOf(key);
    if (!ST.edit || !ty) return;
    ST.edit.type = key;
    ST.edit.chosen = true;
    const methods = methodsOf(ty);
    if (methods.length === 1) ST.edit.install_method = methods[0];
    else if (!methods.includes(ST.edit.install_method)) ST.edit.install_method = null;
    drawEditor();
  }

  function bindInfos() {
    const form = formEl();
    if (!form) return;
    const el = form.elements;
    el.plateforme.addEventListener('change', () => {
      syncType(form);
      syncCat(form);
    });
    if (el.prix) el.prix.addEventListener('input', () => syncType(form));
    el.categorie_id.addEventListener('change', () => {
      ST.edit.catTouched = true;
      fillSubcategories(form);
    });
    $$('input[name="methode_install"]', form).forEach((r) => r.addEventListener('change', () => syncMethodWarning(form)));
    const dateField = el.date_sortie.closest('.st-field');
    dateField.hidden = !el.bientot.checked;
    el.bientot.addEventListener('change', () => { dateField.hidden = !el.bientot.checked; });
    // A custom message set by the last check goes once the field changes.
    $$('[data-min]', form).forEach((f) => f.addEventListener('input', () => f.setCustomValidity('')));
    if (ST.edit.isNew) {
      // Enter moves on through the wizard rather than saving early.
      form.addEventListener('keydown', (e) => {
        const target = e.target;
        if (e.key !== 'Enter' || !(target instanceof HTMLInputElement) || target.type === 'checkbox' || target.type === 'radio') return;
        if ((Number(form.getAttribute('data-step')) || 2) < 4) {
          e.preventDefault();
          stepMove((Number(form.getAttribute('data-step')) || 2) + 1);
        }
      });
    }
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      submitInfos(form, e.submitter || null);
    });
    syncType(form);
    syncCat(form);
    if (ST.edit.isNew) wizardGo(form, 2);
  }

  function submitInfos(form, button) {
    if (ST.edit.isNew) {
      const failing = [2, 3, 4].find((step) => !wizardValid(form, step, false));
      if (failing) {
        wizardGo(form, failing);
        wizardValid(form, failing, true);
        return;
      }
    } else {
      for (const step of [2, 3, 4]) {
        const fields = stepFields(form, step);
        const bad = fields.find((f) => !f.checkValidity());
        if (bad) {
          reveal(bad);
          bad.reportValidity();
          return;
        }
      }
    }
    saveInfos(form, button);
  }

  async function saveInfos(form, button) {
    const el = form.elements;
    if (el.titre.value.trim().length < 3) {
      toast(t('st.err_title'), 'error');
      return;
    }
    if (el.description.value.trim().length < 20) {
      toast(t('st.err_desc'), 'error');
      return;
    }
    if (methodsOf(typeOf(el.plateforme.value)).length && !checkedMethod(form)) {
      const block = $('.st-methods', form);
      if (block) block.scrollIntoView({ behavior: 'smooth', block: 'center' });
      toast(t('st.err_method'), 'error', 6000);
      return;
    }
    const p = ST.edit;
    const route = currentRoute(true);
    const body = infosBody(form);
    busy(button, true);
    try {
      if (p.isNew) {
        const intent = button && button.getAttribute('data-intent') === 'submit' ? 'submit' : 'draft';
        body.intent = intent;
        const reply = await send('POST', 'studio/projects', body);
        tell(reply, 6000);
        const project = reply && isObj(reply.project) ? reply.project : null;
        if (!project) return;
        ST.edit = project;
        ST.tab = listOf(project.versions).length || intent === 'draft' ? 'versions' : 'medias';
        loadStudioInfo();
        touched(project);
        if (currentRoute(true) !== route) return;
        // Without a new history entry, and without a hash change that would
        // read the project again.
        history.replaceState(history.state, '', '#/edit/' + enc(project.code));
        drawEditor();
      } else {
        const reply = await send('POST', 'studio/projects/' + enc(p.code) + '/infos', body);
        if (reply && isObj(reply.project)) ST.edit = reply.project;
        touched(ST.edit);
        tell(reply);
        if (currentRoute(true) === route) drawEditor();
      }
    } catch (err) {
      toast(errMsg(err), 'error', 8000);
    } finally {
      busy(button, false);
    }
  }

  // ------------------------------------------------------- translations

  const trField = (tr, key, english) => text(own(tr, key) ? tr[key] : tr[english]);

  function translationBlock(tr, p) {
    const code = trField(tr, 'langue', 'lang');
    const title = trField(tr, 'titre', 'title');
    return `<details class="st-tr" data-tr data-lang="${esc(code)}">`
      + `<summary>${icon('fa-chevron-right st-tr__chevron')}<strong>${esc(langName(code))}</strong><span>${esc(title || p.title)}</span></summary>`
      + translationFields(code, tr, p)
      + '<div class="st-tr__actions">'
      + `<button type="button" class="btn btn--sm btn--danger" data-st="tr-delete">${icon('fa-trash-can')}<span>${esc(t('common.remove'))}</span></button>`
      + `<button type="button" class="btn btn--sm btn--primary" data-st="tr-save">${icon('fa-regular fa-floppy-disk')}<span>${esc(t('common.save'))}</span></button>`
      + '</div></details>';
  }

  function translationFields(code, tr, p) {
    const id = (name) => `st-tr-${esc(code || 'new')}-${name}`;
    return '<div class="st-grid">'
      + `<div class="field st-field"><label class="field__label" for="${id('titre')}">${esc(t('st.f.title'))}</label>`
      + `<input id="${id('titre')}" class="input" data-field="titre" maxlength="100" value="${esc(trField(tr, 'titre', 'title'))}" placeholder="${esc(p.title)}"></div>`
      + `<div class="field st-field"><label class="field__label" for="${id('resume')}">${esc(t('st.f.tagline'))}</label>`
      + `<input id="${id('resume')}" class="input" data-field="resume" maxlength="300" value="${esc(trField(tr, 'resume', 'tagline'))}"></div>`
      + `<div class="field st-field st-field--wide"><label class="field__label" for="${id('description')}">${esc(t('st.tr.description'))}</label>`
      + `<textarea id="${id('description')}" class="input" data-field="description" rows="7" maxlength="20000">${esc(trField(tr, 'description', 'description'))}</textarea></div>`
      + '</div>';
  }

  function translationsPanel() {
    const p = ST.edit;
    if (!p || p.isNew || !(isObj(p.permissions) && p.permissions.can_edit) || !Array.isArray(p.translations)) return '';
    const list = p.translations.filter(isObj);
    const done = list.map((tr) => trField(tr, 'langue', 'lang'));
    const langs = listOf(p.translation_langs).length ? listOf(p.translation_langs).map(text) : Object.keys(LANG_NAMES);
    const free = langs.filter((code) => code && code !== p.language && !done.includes(code));
    let out = `<section class="panel st-trs" id="st-translations">`
      + `<h2 class="st-trs__title">${icon('fa-language')}<span>${esc(t('st.tr.title'))}</span><span class="count">${list.length}</span></h2>`
      + `<p class="st-help">${esc(t('st.tr.lead', { l: langName(p.language) }))}</p>`
      + list.map((tr) => translationBlock(tr, p)).join('');
    if (free.length) {
      out += '<div class="st-tr st-tr--new" data-tr>'
        + `<h3 class="st-sub">${icon('fa-plus')}<span>${esc(t('st.tr.add'))}</span></h3>`
        + `<div class="field st-field st-tr__lang"><label class="field__label" for="st-tr-lang">${esc(t('st.tr.lang'))}</label>`
        + `<select id="st-tr-lang" class="select" data-field="langue">${free.map((code) => option(code, langName(code), false)).join('')}</select></div>`
        + translationFields('', {}, p)
        + '<div class="st-tr__actions">'
        + `<button type="button" class="btn btn--sm btn--primary" data-st="tr-save">${icon('fa-plus')}<span>${esc(t('st.tr.add_btn'))}</span></button>`
        + '</div></div>';
    }
    return out + '</section>';
  }

  // Redraws the panel in place, so that what is typed in the form above
  // stays; without the form, the whole editor.
  function redrawTranslations() {
    const panel = document.getElementById('st-translations');
    if (panel && formEl()) {
      const fresh = translationsPanel();
      if (fresh) panel.outerHTML = fresh;
      else panel.remove();
    } else {
      drawEditor();
    }
    const again = document.getElementById('st-translations');
    if (again) again.scrollIntoView({ behavior: 'smooth', block: 'start' });
  }

  async function saveTranslation(button, remove) {
    const p = ST.edit;
    const block = button.closest('[data-tr]');
    if (!p || !block) return;
    const picked = $('[data-field="langue"]', block);
    const code = block.getAttribute('data-lang') || (picked ? picked.value : '');
    if (!code) return;
    const value = (name) => {
      const f = $(`[data-field="${name}"]`, block);
      return f ? f.value : '';
    };
    let body;
    if (remove) {
      const ok = await modal({
        title: t('st.tr.delete_title', { l: langName(code) }),
        icon: 'fa-trash-can',
        buttons: [
          { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
          { label: t('common.remove'), value: true, cls: 'btn--danger' },
        ],
      });
      if (ok !== true) return;
      body = { langue: code, delete: 1 };
    } else {
      body = {
        langue: code, titre: value('titre'), resume: value('resume'), description: value('description'),
      };
      if (!body.titre.trim() && !body.resume.trim() && !body.description.trim()) {
        toast(t('st.tr.empty'), 'error');
        return;
      }
    }
    const route = currentRoute(true);
    busy(button, true);
    try {
      const reply = await send('POST', 'studio/projects/' + enc(p.code) + '/translations', body);
      tell(reply);
      if (reply && isObj(reply.project)) ST.edit = reply.project;
      touched(ST.edit);
      if (currentRoute(true) === route) redrawTranslations();
    } catch (err) {
      toast(errMsg(err), 'error');
      busy(button, false);
    }
  }

  const formActions = {
    'tr-save': (el) => saveTranslation(el, false),
    'tr-delete': (el) => saveTranslation(el, true),
    md: (el) => mdMode(el.closest('.st-md'), el.getAttribute('data-mode') === 'preview' ? 'preview' : 'write'),
    'cat-change': () => {
      const form = formEl();
      if (!form || !ST.edit) return;
      ST.edit.catTouched = true;
      showCategorySelect(form, null);
      form.elements.categorie_id.focus();
    },
    'type-pick': (el) => pickType(el),
    'type-change': () => {
      const form = formEl();
      if (form) backToPicker(form);
    },
    'step-go': (el) => stepMove(Number(el.getAttribute('data-step'))),
    'step-prev': () => {
      const form = formEl();
      if (form) stepMove((Number(form.getAttribute('data-step')) || 2) - 1);
    },
    'step-next': () => {
      const form = formEl();
      if (form) stepMove((Number(form.getAttribute('data-step')) || 2) + 1);
    },
  };

  // ------------------------------------------------- editor tab writes

  // Is the editor of that project still the screen, on the route it had?
  const stillOn = (route, code) => currentRoute(true) === route && !!ST.edit && !ST.edit.isNew && ST.edit.code === code;

  // A write's project replaces the open one, when that one is still open.
  function adopt(reply, code) {
    const project = reply && isObj(reply.project) ? reply.project : null;
    if (project && ST.edit && !ST.edit.isNew && ST.edit.code === code) ST.edit = project;
    return project;
  }

  // Draws the editor again, keeping what is typed in the new-version form:
  // another upload may end while it is being filled.
  function redraw() {
    const kept = versionFormState();
    drawEditor();
    if (kept) restoreVersionForm(kept);
  }

  // A write from a button: busy while it runs; a failure shows the site's
  // message and frees the button. Gives the answer ({} when empty), or null
  // after a failure.
  async function attempt(button, run, failMs) {
    busy(button, true);
    try {
      return (await run()) || {};
    } catch (err) {
      toast(errMsg(err), 'error', failMs);
      busy(button, false);
      return null;
    }
  }

  // A write on the open project: the button is busy; the answer's project
  // replaces the open one, the catalogue forgets it, its message shows and
  // the editor is drawn again; a failure shows the site's message and frees
  // the button. Gives the answer, or null after a failure.
  async function projectWrite(button, run, { ms, failMs, quiet = false, after = null } = {}) {
    const p = ST.edit;
    if (!p || p.isNew) return null;
    const code = p.code;
    const route = currentRoute(true);
    const reply = await attempt(button, () => run('studio/projects/' + enc(code)), failMs);
    if (!reply) return null;
    touched(adopt(reply, code) || { code });
    if (!quiet) tell(reply, ms);
    if (after) after(reply);
    if (stillOn(route, code)) redraw();
    else busy(button, false);
    return reply;
  }

  // A question with "Annuler" and one confirming button.
  async function confirmed(title, textLine, label, cls, iconName) {
    const answer = await modal({
      title,
      text: textLine || '',
      icon: iconName || 'fa-circle-question',
      buttons: [
        { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
        { label, value: true, cls: cls || 'btn--primary' },
      ],
    });
    return answer === true;
  }

  // A dialog with one text field (`field`: label, value, max, placeholder,
  // area): the chosen button's value and the text as typed. Enter in a
  // one-line field presses the confirming button.
  async function askText(options, field) {
    const f = field || {};
    const attrs = ` id="st-ask" class="input" maxlength="${Number(f.max) || 80}"`
      + (f.placeholder ? ` placeholder="${esc(f.placeholder)}"` : '') + ' autocomplete="off"';
    const control = f.area
      ? `<textarea${attrs} rows="4">${esc(f.value)}</textarea>`
      : `<input${attrs} value="${esc(f.value)}">`;
    const asking = modal(Object.assign({}, options, {
      html: `<div class="field st-ask"><label class="field__label" for="st-ask">${esc(f.label)}</label>${control}</div>`,
    }));
    const el = document.getElementById('st-ask');
    if (el) {
      el.focus();
      if (!f.area) {
        el.addEventListener('keydown', (e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          const go = $$('#modal .modal__foot button').pop();
          if (go) go.click();
        });
      }
    }
    const value = await asking;
    return { value, text: el ? el.value : '' };
  }

  const sameId = (a, b) => !missing(a) && !missing(b) && String(a) === String(b);

  // ------------------------------------------------------------ media tab

  function maxGallery() {
    const n = Number(limits().max_gallery);
    return missing(limits().max_gallery) || !Number.isFinite(n) ? null : Math.max(0, n);
  }

  // The site writes the card mode in French, reads it either way.
  const logoMode = (p) => (p.logo_mode === 'none' || p.logo_mode === 'aucun' ? 'none' : 'title');

  function mediaSlot(field, label, help, src) {
    const picture = missing(src)
      ? `<div class="st-slot__empty">${icon('fa-regular fa-image')}<span>${esc(t('st.none'))}</span></div>`
      : `<button type="button" class="st-slot__pic" data-zoom="${esc(src)}"><img src="${esc(src)}" alt="" draggable="false"></button>`;
    return `<div class="st-slot st-slot--${field === 'image_logo' ? 'logo' : 'bg'}">`
      + `<div class="st-slot__head"><strong>${esc(label)}</strong><small class="st-help">${esc(help)}</small></div>`
      + picture
      + '<div class="st-slot__actions">'
      + `<button type="button" class="btn btn--sm" data-st="media-pick" data-field="${field}">${icon('fa-upload')}`
      + `<span>${esc(t(missing(src) ? 'st.choose' : 'st.replace'))}</span></button>`
      + (missing(src) ? '' : `<button type="button" class="btn btn--sm btn--ghost" data-st="media-remove" data-field="${field}">`
        + `${icon('fa-trash-can')}<span>${esc(t('common.remove'))}</span></button>`)
      + '</div></div>';
  }

  function tabMedia() {
    const p = ST.edit;
    const images = isObj(p.images) ? p.images : {};
    let out = '<section class="panel st-panel">'
      + `<h2 class="panel__title">${esc(t('st.visuals'))}</h2>`
      + '<div class="st-slots">'
      + mediaSlot('image_logo', t('st.logo'), t('st.logo_help'), images.logo)
      + mediaSlot('image_bg', t('st.bg'), t('st.bg_help'), images.background)
      + '</div>'
      + progressBox('st-media-progress');
    if (missing(images.logo)) {
      const mode = logoMode(p);
      const choice = (key) => `<button type="button" class="chip-btn${mode === key ? ' is-on' : ''}" aria-pressed="${mode === key}"`
        + ` data-st="logo-mode" data-mode="${key}">${esc(t('st.logo_mode.' + key))}</button>`;
      out += '<div class="st-logo-mode">'
        + `<span class="field__label">${esc(t('st.logo_mode'))}</span>`
        + `<div class="st-logo-mode__choice">${choice('title')}${choice('none')}</div>`
        + `<small class="st-help">${esc(t('st.logo_mode_help'))}</small></div>`;
    }
    out += `<p class="st-help st-optional">${icon('fa-circle-info')} ${esc(t('st.visuals_optional'))}</p></section>`;

    const gallery = listOf(p.gallery).filter(isObj);
    const max = maxGallery();
    const full = max !== null && gallery.length >= max;
    out += '<section class="panel st-panel">'
      + `<h2 class="panel__title">${esc(t('st.gallery'))} · ${gallery.length}${max === null ? '' : '/' + max}</h2>`;
    if (!gallery.length) {
      out += `<p class="st-help">${esc(t('st.gallery_empty'))}</p>`;
    } else {
      out += '<div class="st-gallery">' + gallery.map((g, i) => '<figure class="st-shot">'
        + `<button type="button" class="st-shot__pic" data-zoom="${esc(g.url)}"><img src="${esc(g.url)}" alt="" loading="lazy" draggable="false"></button>`
        + '<figcaption>'
        + `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-st="gal-move" data-id="${esc(g.id)}" data-dir="-1"`
        + ` title="${esc(t('st.move_left'))}" aria-label="${esc(t('st.move_left'))}"${i === 0 ? ' disabled' : ''}>${icon('fa-arrow-left')}</button>`
        + `<span class="st-shot__n">${i + 1}</span>`
        + `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-st="gal-move" data-id="${esc(g.id)}" data-dir="1"`
        + ` title="${esc(t('st.move_right'))}" aria-label="${esc(t('st.move_right'))}"${i === gallery.length - 1 ? ' disabled' : ''}>${icon('fa-arrow-right')}</button>`
        + `<button type="button" class="btn btn--sm btn--danger btn--icon st-shot__del" data-st="gal-delete" data-id="${esc(g.id)}"`
        + ` title="${esc(t('common.remove'))}" aria-label="${esc(t('common.remove'))}">${icon('fa-trash-can')}</button>`
        + '</figcaption></figure>').join('') + '</div>';
    }
    out += progressBox('st-gallery-progress')
      + '<div class="st-gallery__foot">'
      + `<button type="button" class="btn btn--violet" data-st="gal-add"${full ? ' disabled' : ''}>${icon('fa-images')}<span>${esc(t('st.gallery_add'))}</span></button>`
      + `<small class="st-help">${esc(t('st.max_size', { s: bytes(limits().max_image) }))}</small>`
      + '</div></section>';
    return out;
  }

  const mediaPath = (base) => base + '/media';

  async function pickMedia(button) {
    const field = button.getAttribute('data-field') === 'image_bg' ? 'image_bg' : 'image_logo';
    let paths;
    try {
      paths = await pickFiles('image', false);
    } catch (err) {
      toast(errMsg(err), 'error');
      return;
    }
    if (!paths.length) return;
    await projectWrite(button, (base) => upload(mediaPath(base), {}, [{ field, path: paths[0] }], 'st-media-progress'), { failMs: 8000 });
  }

  async function addToGallery(button) {
    const p = ST.edit;
    const max = maxGallery();
    const room = max === null ? Infinity : Math.max(0, max - listOf(p.gallery).length);
    if (room <= 0) return;
    let paths;
    try {
      paths = await pickFiles('image', true);
    } catch (err) {
      toast(errMsg(err), 'error');
      return;
    }
    const kept = paths.slice(0, room);
    if (!kept.length) return;
    await projectWrite(button, (base) => upload(mediaPath(base), {}, kept.map((path) => ({ field: 'galerie[]', path })), 'st-gallery-progress'),
      { failMs: 8000 });
  }

  function moveInGallery(button) {
    const ids = listOf(ST.edit.gallery).filter(isObj).map((g) => g.id);
    const i = ids.findIndex((id) => sameId(id, button.getAttribute('data-id')));
    const j = i + (Number(button.getAttribute('data-dir')) < 0 ? -1 : 1);
    if (i < 0 || j < 0 || j >= ids.length) return;
    [ids[i], ids[j]] = [ids[j], ids[i]];
    projectWrite(button, (base) => send('POST', base + '/gallery/order', { ids }), { quiet: true });
  }

  async function deleteFromGallery(button) {
    const id = button.getAttribute('data-id');
    if (!await confirmed(t('st.gallery_delete'), '', t('common.remove'), 'btn--danger', 'fa-trash-can')) return;
    projectWrite(button, (base) => send('DELETE', base + '/gallery/' + enc(id), {}));
  }

  const mediaActions = {
    'media-pick': (el) => pickMedia(el),
    'media-remove': (el) => {
      const body = el.getAttribute('data-field') === 'image_bg' ? { remove_image_bg: '1' } : { remove_image_logo: '1' };
      projectWrite(el, (base) => send('POST', mediaPath(base), body));
    },
    'logo-mode': (el) => {
      const mode = el.getAttribute('data-mode') === 'none' ? 'none' : 'title';
      if (mode === logoMode(ST.edit)) return;
      projectWrite(el, (base) => send('POST', mediaPath(base), { logo_mode: mode === 'none' ? 'aucun' : 'titre' }));
    },
    'gal-add': (el) => addToGallery(el),
    'gal-move': (el) => moveInGallery(el),
    'gal-delete': (el) => deleteFromGallery(el),
  };

  // ---------------------------------------------- versions and files tab

  // The archive scan's chip: text key, style and icon by status.
  const SCANS = {
    sain: ['chip--ok', 'fa-shield-halved'],
    suspect: ['chip--warn', 'fa-triangle-exclamation'],
    malveillant: ['chip--hot', 'fa-biohazard'],
    en_cours: ['chip--mute', 'fa-spinner fa-spin'],
    erreur: ['chip--mute', 'fa-circle-question'],
    non_analyse: ['chip--mute', 'fa-circle-question'],
  };

  function scanChip(scan) {
    if (!isObj(scan)) return '';
    const status = own(SCANS, scan.status) ? scan.status : 'non_analyse';
    const [cls, iconName] = SCANS[status];
    return chip(cls + ' st-scan', t('scan.' + status), iconName, text(scan.details));
  }

  const variantsOf = (p) => listOf(p.variants).filter(isObj);
  const typeLabel = (key) => {
    const ty = typeOf(key);
    return ty && !missing(ty.label) ? String(ty.label) : text(key);
  };
  const methodLabel = (key) => {
    const m = metaList('install_methods').find((x) => isObj(x) && x.key === key);
    return m && !missing(m.label) ? String(m.label) : text(key);
  };

  // A local date and time in the interface language (unreadable: as sent).
  function when(value) {
    const d = new Date(text(value));
    if (missing(value) || Number.isNaN(d.getTime())) return text(value);
    return date(d) + ' ' + clock(d);
  }

  function clock(d) {
    const code = lang();
    const locale = code === 'en' ? 'en-GB' : code === 'ru' ? 'ru-RU' : 'fr-FR';
    return d.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
  }

  // The types an extra file may take: file types that are not Orbel games,
  // among those the project allows when it names some.
  function fileTypes(p) {
    const allowed = listOf(p.variant_types).map(text).filter(Boolean);
    return metaList('types').filter((ty) => isObj(ty) && !missing(ty.key) && kindOfType(ty) === 'file' && !ty.official
      && (!allowed.length || allowed.includes(ty.key)));
  }

  function filesPanel() {
    const p = ST.edit;
    const ty = typeOf(p.type);
    if (kindOfType(ty) !== 'file' || (ty && ty.official)) return '';
    const rows = variantsOf(p).map((v) => {
      const main = sameId(v.id, 0);
      const bits = [missing(v.type) ? '' : typeLabel(v.type), missing(v.install_method) ? '' : methodLabel(v.install_method)].filter(Boolean);
      return `<div class="st-file" data-id="${esc(v.id)}">`
        + `<div class="st-file__main">${icon('fa-file-zipper')}<strong>${esc(v.name)}</strong>`
        + (main ? chip('chip--violet', t('st.files.main')) : '')
        + (bits.length ? `<small>${esc(bits.join(' · '))}</small>` : '') + '</div>'
        + '<div class="st-file__actions">'
        + `<button type="button" class="btn btn--sm btn--ghost" data-st="file-rename" data-id="${esc(v.id)}">${icon('fa-pen')}<span>${esc(t('st.files.rename'))}</span></button>`
        + (main ? '' : `<button type="button" class="btn btn--sm btn--danger" data-st="file-remove" data-id="${esc(v.id)}">${icon('fa-trash-can')}<span>${esc(t('common.remove'))}</span></button>`)
        + '</div></div>';
    }).join('');
    const types = fileTypes(p);
    const first = types.find((x) => x.key === p.type) || types[0];
    const methods = metaList('install_methods').filter(isObj);
    return '<section class="panel st-panel st-files-panel">'
      + `<h2 class="panel__title">${esc(t('st.files.title'))}</h2>`
      + `<p class="st-help">${esc(t('st.files.help'))}</p>`
      + (rows ? `<div class="st-file-list">${rows}</div>` : '')
      + '<form class="st-file-add" data-st-form="file-add">'
      + `<div class="field"><label class="field__label" for="st-file-nom">${esc(t('st.files.name'))}${star}</label>`
      + `<input id="st-file-nom" class="input" name="nom" required maxlength="80" pattern=".*\\S.*" placeholder="${esc(t('st.files.name_ph'))}"></div>`
      + `<div class="field"><label class="field__label" for="st-file-type">${esc(t('st.f.type'))}</label>`
      + `<select id="st-file-type" class="select" name="plateforme">${types.map((x) => option(x.key, x.label || x.key, first && x.key === first.key)).join('')}</select></div>`
      + `<div class="field st-file-method"><label class="field__label" for="st-file-method">${esc(t('st.method'))}</label>`
      + `<select id="st-file-method" class="select" name="methode_install">${methods.map((m) => option(m.key, m.label || m.key, false)).join('')}</select></div>`
      + `<button type="submit" class="btn btn--primary">${icon('fa-plus')}<span>${esc(t('st.files.add'))}</span></button>`
      + '</form></section>';
  }

  // The add form's method field follows the type: shown only when the type
  // lists methods, with those alone, and on one of them.
  function syncFileMethod(form) {
    const methods = methodsOf(typeOf(form.elements.plateforme.value));
    const select = form.elements.methode_install;
    const box = select.closest('.st-file-method');
    box.hidden = !methods.length;
    Array.prototype.forEach.call(select.options, (o) => { o.hidden = !methods.includes(o.value); });
    if (methods.length && !methods.includes(select.value)) select.value = methods[0];
  }

  const variantOf = (id) => variantsOf(ST.edit).find((v) => sameId(v.id, id)) || null;

  function fileAction(body, button) {
    return projectWrite(button, (base) => send('POST', base + '/variants', body), { ms: 6000, failMs: 7000 });
  }

  async function renameFile(button) {
    const v = variantOf(button.getAttribute('data-id'));
    if (!v) return;
    const { value, text: typed } = await askText({
      title: t('st.files.rename'),
      icon: 'fa-pen',
      buttons: [
        { label: t('common.cancel'), value: null, cls: 'btn--ghost' },
        { label: t('common.save'), value: 'save', cls: 'btn--primary' },
      ],
    }, { label: t('st.files.name'), value: v.name, max: 80 });
    const nom = typed.trim();
    if (value !== 'save' || !nom) return;
    fileAction(sameId(v.id, 0) ? { action: 'rename_main', nom } : { action: 'update', id: v.id, nom }, button);
  }

  async function removeFile(button) {
    const v = variantOf(button.getAttribute('data-id'));
    if (!v || sameId(v.id, 0)) return;
    if (!await confirmed(t('st.files.remove_title', { n: text(v.name) }), t('st.files.remove_text'), t('common.remove'), 'btn--danger', 'fa-trash-can')) return;
    fileAction({ action: 'remove', id: v.id }, button);
  }

  function addFile(form, button) {
    const el = form.elements;
    const nom = el.nom.value.trim();
    if (!nom) return;
    const methods = methodsOf(typeOf(el.plateforme.value));
    fileAction({
      action: 'add', nom, plateforme: el.plateforme.value, methode_install: methods.length ? el.methode_install.value : '',
    }, button);
  }

  // The version number offered: the site's next one once versions exist.
  function versionPreset(p) {
    if (listOf(p.versions).length && !missing(p.next_version)) return text(p.next_version);
    return missing(p.version) ? '1.0.0' : text(p.version);
  }

  // The code of the project whose version archive is being sent.
  let sendingVersion = null;

  function versionForm() {
    const p = ST.edit;
    const variants = variantsOf(p);
    const archives = extList(limits().archive_ext, DEFAULT_ARCHIVE_EXT).map((e) => '.' + e).join(' ');
    const sending = sendingVersion === p.code;
    const channels = ['stable', 'beta', 'programmee'];
    return '<section class="panel st-panel">'
      + `<h2 class="panel__title">${esc(t('st.new_version'))}</h2>`
      + (p.coming_soon ? callout('callout--soon st-soon-note', 'fa-hourglass-half', `<p>${esc(t('st.version_ends_soon'))}</p>`) : '')
      + '<form id="st-version" class="st-version-form" data-st-form="version"><div class="st-grid">'
      + (variants.length > 1 ? field('variante_id', t('st.files.for'), `<select id="st-f-variante_id" class="select" name="variante_id">`
        + variants.map((v) => option(v.id, text(v.name) + ' — ' + typeLabel(v.type || p.type), false)).join('') + '</select>', { wide: true }) : '')
      + field('new_version', t('st.f.version'), input('new_version', versionPreset(p), ' required maxlength="40" pattern=".*\\S.*" spellcheck="false"'), { starred: true })
      + '<div class="field st-field st-archive">'
      + `<span class="field__label">${esc(t('st.archive'))}${star}</span>`
      + '<div class="st-archive__line">'
      + `<button type="button" class="btn btn--sm" data-st="pick-archive">${icon('fa-folder-open')}<span>${esc(t('st.choose'))}</span></button>`
      + `<span class="st-archive__name" data-none="${esc(t('st.no_file_chosen'))}">${esc(t('st.no_file_chosen'))}</span></div>`
      + `<small class="st-help">${esc(archives)} · ${esc(t('st.max_size', { s: bytes(limits().max_file) }))}</small></div>`
      + field('canal', t('st.channel'), `<select id="st-f-canal" class="select" name="canal">`
        + channels.map((c) => option(c, t('st.channel.' + c), c === 'stable')).join('') + '</select>', { help: t('st.channel_help') })
      + field('publie_le', t('st.publish_at'), input('publie_le', '', ' type="datetime-local"'), { rule: 'scheduled', starred: true })
      + field('new_changelog', t('st.changelog'), area('new_changelog', '', ` rows="5" maxlength="6000" placeholder="${esc(t('st.changelog_ph'))}"`), { wide: true })
      + '</div>'
      + progressBox('st-version-progress')
      + '<div class="st-version-form__foot">'
      + `<button type="submit" class="btn btn--primary${sending ? ' is-busy' : ''}"${sending ? ' disabled' : ''}>${icon('fa-rocket')}<span>${esc(t('st.publish_version'))}</span></button>`
      + '</div></form></section>';
  }

  function versionEntry(p, v, count) {
    const variants = variantsOf(p);
    let chips = '';
    if (v.current) chips += chip('chip--ok', t('st.current'), 'fa-check');
    if (v.channel === 'beta') chips += chip('chip--hot', t('beta.chip'), 'fa-flask');
    if (v.channel === 'programmee') chips += chip('chip--soon', t('st.scheduled', { d: when(v.publish_at) }), 'fa-regular fa-clock');
    if (v.yanked) chips += chip('chip--warn', t('yank.chip'), 'fa-ban');
    chips += scanChip(v.scan);
    if (variants.length > 1) {
      const named = variants.find((x) => sameId(x.id, missing(v.variant) ? 0 : v.variant));
      const name = !missing(v.variant_name) ? v.variant_name : named ? named.name : '';
      if (!missing(name)) chips += chip('chip--mute', name, 'fa-file');
    }
    const line = [
      missing(v.released_at) ? '' : date(v.released_at),
      missing(v.size) ? '' : bytes(v.size),
      missing(v.downloads) ? '' : num(v.downloads) + ' ' + t('detail.downloads').toLowerCase(),
      text(v.file_name),
      nameOf(v.author),
    ].filter(Boolean);
    const data = ` data-id="${esc(v.id)}" data-v="${esc(v.version)}"`;
    let buttons = '';
    if ((v.channel === 'beta' || v.channel === 'programmee') && !v.yanked) {
      buttons += `<button type="button" class="btn btn--sm btn--violet" data-st="version-release"${data}>${icon('fa-rocket')}<span>${esc(t('st.release_now'))}</span></button>`;
    }
    if (v.yanked) {
      buttons += `<button type="button" class="btn btn--sm" data-st="version-yank" data-yank="0"${data}>${icon('fa-rotate-left')}<span>${esc(t('st.unyank'))}</span></button>`;
    } else if (count > 1) {
      buttons += `<button type="button" class="btn btn--sm btn--ghost" data-st="version-yank" data-yank="1"${data}>${icon('fa-ban')}<span>${esc(t('st.yank'))}</span></button>`;
    }
    if (!v.current) {
      buttons += `<button type="button" class="btn btn--sm btn--danger btn--icon" data-st="version-delete"${data}`
        + ` title="${esc(t('common.remove'))}" aria-label="${esc(t('common.remove'))}">${icon('fa-trash-can')}</button>`;
    }
    const notes = missing(v.changelog) ? '' : mdLite(v.changelog);
    return `<article class="version st-version${v.yanked ? ' is-yanked' : ''}">`
      + `<div class="version__head"><strong class="version__name">v${esc(v.version)}</strong>${chips}`
      + (buttons ? `<div class="st-version__actions">${buttons}</div>` : '') + '</div>'
      + (line.length ? `<p class="version__meta">${esc(line.join(' · '))}</p>` : '')
      + (v.yanked && !missing(v.yank_reason) ? `<p class="version__yank">${icon('fa-ban')} ${esc(v.yank_reason)}</p>` : '')
      + (notes ? `<div class="md version__notes">${notes}</div>` : '')
      + '</article>';
  }

  function tabVersions() {
    const p = ST.edit;
    const versions = listOf(p.versions).filter(isObj);
    return filesPanel()
      + versionForm()
      + '<section class="st-history">'
      + `<h2 class="h2">${icon('fa-clock-rotate-left')}<span>${esc(t('st.history'))}</span><span class="count">${versions.length}</span></h2>`
      + (versions.length
        ? `<div class="versions">${versions.map((v) => versionEntry(p, v, versions.length)).join('')}</div>`
        : `<p class="st-help st-history__none">${esc(t('st.no_versions'))}</p>`)
      + '</section>';
  }

  const versionFormEl = () => document.getElementById('st-version');

  function syncChannel(form) {
    const box = form.elements.publie_le.closest('.st-field');
    box.hidden = form.elements.canal.value !== 'programmee';
  }

  function showArchive(form) {
    const name = $('.st-archive__name', form);
    const path = form.dataset.archive || '';
    name.textContent = path ? path.split(/[\\/]/).pop() : name.getAttribute('data-none');
    name.title = path;
    name.classList.toggle('is-set', !!path);
  }

  function bindVersions() {
    const adding = $('[data-st-form="file-add"]');
    if (adding) {
      adding.elements.plateforme.addEventListener('change', () => syncFileMethod(adding));
      syncFileMethod(adding);
    }
    const form = versionFormEl();
    if (form) {
      form.elements.canal.addEventListener('change', () => syncChannel(form));
      syncChannel(form);
    }
  }

  function versionFormState() {
    const form = versionFormEl();
    if (!form || !ST.edit) return null;
    const values = {};
    Array.prototype.forEach.call(form.elements, (el) => {
      if (el.name) values[el.name] = el.value;
    });
    return { code: ST.edit.code, values, archive: form.dataset.archive || '' };
  }

  function restoreVersionForm(kept) {
    const form = versionFormEl();
    if (!form || !ST.edit || ST.edit.code !== kept.code) return;
    Object.keys(kept.values).forEach((name) => {
      const el = form.elements[name];
      if (el && typeof el.value === 'string') el.value = kept.values[name];
    });
    if (kept.archive) form.dataset.archive = kept.archive;
    showArchive(form);
    syncChannel(form);
  }

  async function pickArchive() {
    const form = versionFormEl();
    const p = ST.edit;
    if (!form || !p) return;
    const select = form.elements.variante_id;
    const entry = variantOf(select ? select.value : 0);
    const ty = (entry && !missing(entry.type) ? typeOf(entry.type) : null) || typeOf(p.type);
    let paths;
    try {
      paths = await pickFiles('archive', false, extList(ty && ty.ext));
    } catch (err) {
      toast(errMsg(err), 'error');
      return;
    }
    if (!paths.length || versionFormEl() !== form) return;
    form.dataset.archive = paths[0];
    showArchive(form);
  }

  async function publishVersion(form, button) {
    const el = form.elements;
    const archive = form.dataset.archive || '';
    if (!archive) {
      toast(t('st.err_archive'), 'error');
      return;
    }
    const canal = el.canal.value;
    const fields = { new_version: el.new_version.value.trim(), new_changelog: el.new_changelog.value, canal };
    if (el.variante_id) fields.variante_id = el.variante_id.value;
    if (canal === 'programmee') {
      if (!el.publie_le.value) {
        toast(t('st.err_when'), 'error');
        return;
      }
      fields.publie_le = el.publie_le.value.replace('T', ' ');
    }
    const code = ST.edit.code;
    sendingVersion = code;
    const reply = await projectWrite(button, (base) => upload(base + '/versions', fields, [{ field: 'new_file', path: archive }], 'st-version-progress'), {
      ms: 7000,
      failMs: 9000,
      after: () => {
        sendingVersion = null;
        loadStudioInfo();
        // A fresh form for the next version.
        const now = versionFormEl();
        if (now) now.remove();
      },
    });
    if (sendingVersion === code) sendingVersion = null;
    if (!reply) {
      // Refused: the form stays as filled; a redraw meanwhile drew the
      // button busy.
      const now = versionFormEl();
      busy(now && $('button[type="submit"]', now), false);
    }
  }

  const versionOf = (el) => listOf(ST.edit.versions).find((v) => isObj(v) && sameId(v.id, el.getAttribute('data-id'))) || null;
  const versionPath = (base, v) => base + '/versions/' + enc(v.id);

  async function releaseVersion(button) {
    const v = versionOf(button);
    if (!v) return;
    if (!await confirmed(t('st.release_now'), t('st.release_text', { v: text(v.version) }), t('st.release_now'), 'btn--primary', 'fa-rocket')) return;
    projectWrite(button, (base) => send('POST', versionPath(base, v) + '/release', {}), { ms: 6000, failMs: 7000, after: () => loadStudioInfo() });
  }

  async function yankVersion(button) {
    const v = versionOf(button);
    if (!v) return;
    let body = { yank: '0', reason: '' };
    if (button.getAttribute('data-yank') === '1') {
      const { value, text: reason } = await askText({
        title: t('st.yank_title', { v: text(v.version) }),
        text: t('st.yank_text'),
        icon: 'fa-ban',
        buttons: [
          { label: t('common.cancel'), value: null, cls: 'btn--ghost' },
          { label: t('st.yank'), value: 'yank', cls: 'btn--danger' },
        ],
      }, { label: t('st.yank_reason'), max: 300, placeholder: t('st.yank_ph') });
      if (value !== 'yank') return;
      body = { yank: '1', reason: reason.trim() };
    }
    projectWrite(button, (base) => send('POST', versionPath(base, v) + '/yank', body), { ms: 6000, failMs: 7000 });
  }

  async function deleteVersion(button) {
    const v = versionOf(button);
    if (!v) return;
    if (!await confirmed(t('st.version_delete', { v: text(v.version) }), t('st.version_delete_text'), t('common.remove'), 'btn--danger', 'fa-trash-can')) return;
    projectWrite(button, (base) => send('DELETE', versionPath(base, v), {}), { failMs: 7000 });
  }

  const versionActions = {
    'pick-archive': () => pickArchive(),
    'version-release': (el) => releaseVersion(el),
    'version-yank': (el) => yankVersion(el),
    'version-delete': (el) => deleteVersion(el),
    'file-rename': (el) => renameFile(el),
    'file-remove': (el) => removeFile(el),
  };

  // ------------------------------------------------------------ team tab

  const perms = (p) => (isObj(p.permissions) ? p.permissions : {});
  const memberLink = (name) => (missing(name) ? '—' : `<a class="st-member__name" data-user="${esc(name)}">${esc(name)}</a>`);
  // The roles' help names the choice: the select has no label of its own.
  const roleSelect = (id, role) => `<select id="${id}" class="select" name="role" title="${esc(t('st.roles_help'))}" aria-label="${esc(t('st.roles_help'))}">`
    + ['editeur', 'credit'].map((r) => option(r, roleLabel(r), r === role)).join('') + '</select>';

  function memberRow(m, admin) {
    const name = nameOf(m);
    const invited = m.status !== 'accepte' ? chip('chip--warn', t('st.invited'), 'fa-envelope') : '';
    const who = `${avatar(name, m.avatar)}<div class="st-member__who">${memberLink(name)}${invited}</div>`;
    if (!admin) {
      const role = roleLabel(m.role) + (missing(m.credit) ? '' : ' · ' + m.credit);
      return `<div class="st-member">${who}<span class="st-member__role">${esc(role)}</span></div>`;
    }
    const id = `st-m-${esc(m.id)}`;
    const transfer = m.status === 'accepte' && m.role === 'editeur'
      ? `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-st="team-transfer" data-id="${esc(m.id)}"`
        + ` title="${esc(t('st.transfer'))}" aria-label="${esc(t('st.transfer'))}">${icon('fa-crown')}</button>` : '';
    return `<form class="st-member st-member--edit" data-st-form="member" data-id="${esc(m.id)}">${who}`
      + roleSelect(id + '-role', m.role)
      + `<input class="input" name="credit" maxlength="80" value="${esc(m.credit)}" placeholder="${esc(t('st.credit_ph'))}" aria-label="${esc(t('st.credit_ph'))}">`
      + '<div class="st-member__actions">'
      + `<button type="submit" class="btn btn--sm btn--icon" title="${esc(t('common.save'))}" aria-label="${esc(t('common.save'))}">${icon('fa-regular fa-floppy-disk')}</button>`
      + transfer
      + `<button type="button" class="btn btn--sm btn--danger btn--icon" data-st="team-remove" data-id="${esc(m.id)}"`
      + ` title="${esc(t('common.remove'))}" aria-label="${esc(t('common.remove'))}">${icon('fa-user-minus')}</button>`
      + '</div></form>';
  }

  function tabTeam() {
    const p = ST.edit;
    const me = perms(p);
    const admin = me.can_admin === true;
    const owner = nameOf(p.owner);
    const members = listOf(p.team).filter(isObj);
    let out = '<section class="panel st-panel">'
      + `<h2 class="panel__title">${esc(t('st.tab.team'))}</h2>`
      + '<div class="st-members">'
      + `<div class="st-member st-member--owner">${avatar(owner, isObj(p.owner) ? p.owner.avatar : null)}`
      + `<div class="st-member__who">${memberLink(owner)}</div>${chip('chip--violet', t('st.role.owner'), 'fa-crown')}</div>`
      + members.map((m) => memberRow(m, admin)).join('')
      + '</div>'
      + (members.length ? '' : `<p class="st-help">${esc(t('st.team_empty'))}</p>`)
      + '</section>';
    if (admin) {
      out += '<section class="panel st-panel">'
        + `<h2 class="panel__title">${esc(t('st.invite'))}</h2>`
        + '<form class="st-invite-form" data-st-form="invite">'
        + `<input class="input" name="pseudo" required maxlength="80" pattern=".*\\S.*" placeholder="${esc(t('st.pseudo'))}" aria-label="${esc(t('st.pseudo'))}" autocomplete="off" spellcheck="false">`
        + roleSelect('st-invite-role', 'editeur')
        + `<input class="input" name="credit" maxlength="80" placeholder="${esc(t('st.credit_ph'))}" aria-label="${esc(t('st.credit_ph'))}">`
        + `<button type="submit" class="btn btn--primary">${icon('fa-user-plus')}<span>${esc(t('st.invite_btn'))}</span></button>`
        + '</form>'
        + `<p class="st-help">${esc(t('st.roles_help'))}</p></section>`;
    } else {
      out += `<div class="callout st-owner-only">${icon('fa-circle-info')}<div class="st-callout__text"><p>${esc(t('st.team_owner_only'))}</p></div>`
        + (me.role !== 'owner' ? `<button type="button" class="btn btn--sm btn--danger" data-st="team-leave">${icon('fa-right-from-bracket')}<span>${esc(t('st.leave'))}</span></button>` : '')
        + '</div>';
    }
    return out + testersPanel();
  }

  function testersPanel() {
    const p = ST.edit;
    if (perms(p).can_edit !== true) return '';
    const testers = listOf(p.testers).map((x) => (isObj(x) ? x : { username: x })).filter((x) => !missing(nameOf(x)));
    return '<section class="panel st-panel">'
      + `<h2 class="panel__title">${esc(t('st.testers'))}</h2>`
      + `<p class="st-help">${esc(t('st.testers_help'))}</p>`
      + (testers.length ? '<div class="st-testers">' + testers.map((x) => {
        const name = nameOf(x);
        return `<span class="st-tester">${avatar(name, x.avatar)}${memberLink(name)}`
          + `<button type="button" class="st-tester__rm" data-st="tester-remove" data-name="${esc(name)}"`
          + ` title="${esc(t('common.remove'))}" aria-label="${esc(t('common.remove'))}">${icon('fa-xmark')}</button></span>`;
      }).join('') + '</div>' : '')
      + '<form class="st-tester-form" data-st-form="tester">'
      + `<input class="input" name="pseudo" required maxlength="80" pattern=".*\\S.*" placeholder="${esc(t('st.pseudo'))}" aria-label="${esc(t('st.pseudo'))}" autocomplete="off" spellcheck="false">`
      + `<button type="submit" class="btn">${icon('fa-plus')}<span>${esc(t('st.tester_add'))}</span></button>`
      + '</form></section>';
  }

  // Every team request. Leaving goes back to the studio; anything else
  // draws the editor with the answer's project.
  async function teamAction(body, button) {
    const p = ST.edit;
    if (!p || p.isNew) return;
    const code = p.code;
    const route = currentRoute(true);
    const reply = await attempt(button, () => send('POST', 'studio/projects/' + enc(code) + '/team', body), 7000);
    if (!reply) return;
    tell(reply, 6000);
    touched(adopt(reply, code) || { code });
    if (reply.left) {
      if (ST.edit && ST.edit.code === code) ST.edit = null;
      loadStudioInfo();
      if (currentRoute(true) === route) location.hash = '#/studio';
      return;
    }
    if (stillOn(route, code)) redraw();
    else busy(button, false);
  }

  function testerAction(name, add, button) {
    const pseudo = text(name).trim();
    if (!pseudo) return null;
    return projectWrite(button, (base) => send('POST', base + '/testers', { pseudo, add: add ? '1' : '0' }), { failMs: 7000 });
  }

  const memberOf = (el) => listOf(ST.edit.team).find((m) => isObj(m) && sameId(m.id, el.getAttribute('data-id'))) || null;

  const teamActions = {
    'team-remove': async (el) => {
      const m = memberOf(el);
      if (!m || !await confirmed(t('st.remove_member', { u: nameOf(m) }), '', t('common.remove'), 'btn--danger', 'fa-user-minus')) return;
      teamAction({ action: 'remove', member_id: m.id }, el);
    },
    'team-transfer': async (el) => {
      const m = memberOf(el);
      if (!m) return;
      const u = nameOf(m);
      if (!await confirmed(t('st.transfer_title', { u }), t('st.transfer_text', { u }), t('st.transfer'), 'btn--primary', 'fa-crown')) return;
      teamAction({ action: 'transfer', member_id: m.id }, el);
    },
    'team-leave': async (el) => {
      if (!await confirmed(t('st.leave_title'), '', t('st.leave'), 'btn--danger', 'fa-right-from-bracket')) return;
      teamAction({ action: 'leave' }, el);
    },
    'tester-remove': (el) => testerAction(el.getAttribute('data-name'), false, el),
  };

  // ------------------------------------------------------ statistics tab

  const CHART = {
    violet: '#9b6bff', ok: '#3ddc97', ember: '#fe5ee3', line: 'rgba(243, 238, 251, .08)',
  };

  // The live metrics shown, with their names.
  const LIVE_METRICS = {
    uniquePlayers: 'live.m.unique',
    plays: 'live.m.plays',
    peakCCU: 'live.m.peak',
    minutesPlayed: 'live.m.minutes',
    peakPlaying: 'live.m.peak_day',
    visits: 'live.m.visits',
  };

  const statsBox = (id) => `<div class="st-tabbox" id="${id}"><div class="kpis">`
    + '<div class="skeleton st-skel st-skel--kpi"></div>'.repeat(4) + '</div><div class="skeleton st-skel st-skel--chart"></div></div>';

  function tabStats() {
    return statsBox('st-stats');
  }

  const oneDecimal = (n) => (Math.round(n * 10) / 10).toFixed(1);

  function seriesValue(v) {
    const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
    return Number.isFinite(n) ? n : 0;
  }

  // A day of a series ("2026-11-16") as the interface writes dates; the
  // site's day is a local day, never shifted by the time zone.
  function dayText(day) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text(day));
    return m ? O.date(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))) : text(day);
  }

  // One day per bar, in the series' order, on a 900 × 110 area with the
  // axis below; an empty day keeps a 1-high mark in the line colour.
  function bars(series, colour, label) {
    const days = isObj(series) ? Object.keys(series) : [];
    const values = days.map((d) => seriesValue(series[d]));
    const max = Math.max(1, ...values);
    const total = values.reduce((a, b) => a + b, 0);
    const n = Math.max(1, days.length);
    const width = (900 - 3 * (n - 1)) / n;
    const rects = values.map((v, i) => {
      const height = v === 0 ? 1 : Math.max(3, (v / max) * 110);
      return `<rect x="${oneDecimal(i * (width + 3))}" y="${oneDecimal(110 - height)}" width="${oneDecimal(width)}" height="${oneDecimal(height)}"`
        + ` rx="2" fill="${esc(v === 0 ? CHART.line : colour)}"><title>${esc(dayText(days[i]))} : ${esc(num(v))}</title></rect>`;
    }).join('');
    const axis = days.length
      ? `<text class="chart__axis" x="0.0" y="124.0">${esc(dayText(days[0]))}</text>`
        + `<text class="chart__axis" x="900.0" y="124.0" text-anchor="end">${esc(dayText(days[days.length - 1]))}</text>`
      : '';
    return '<figure class="chart">'
      + `<figcaption class="chart__head"><strong>${esc(label)}</strong><span>${esc(t('st.stats_30', { n: num(total) }))}</span></figcaption>`
      + `<svg class="chart__svg" viewBox="0 0 900 128" role="img" aria-label="${esc(label)}">${rects}${axis}</svg>`
      + '</figure>';
  }

  function playTime(seconds) {
    const f = window.ORBLNFeatures;
    if (f && typeof f.duration === 'function') return f.duration(seconds);
    return Math.floor(Number(seconds) / 60) + ' min';
  }

  const hasSeries = (v) => isObj(v) && Object.keys(v).length > 0;

  function drawStats(data) {
    const kind = kindOfType(typeOf(ST.edit.type));
    const totals = isObj(data.totals) ? data.totals : {};
    const tiles = [];
    if (kind === 'file' && !missing(totals.downloads)) tiles.push(['fa-download', t('detail.downloads'), num(totals.downloads)]);
    if (!missing(totals.launches)) tiles.push(['fa-play', t('stats.launches'), num(totals.launches)]);
    if (Number(totals.play_time) > 0) tiles.push(['fa-regular fa-clock', t('game.playtime_all'), playTime(totals.play_time)]);
    tiles.push(['fa-regular fa-eye', t('st.views'), num(totals.views)]);
    tiles.push(['fa-regular fa-bookmark', t('st.favorites'), num(totals.favorites)]);
    let out = '<div class="kpis st-kpis">' + tiles.map(([iconName, label, value]) => '<div class="kpi">'
      + `<span class="kpi__label">${icon(iconName)} ${esc(label)}</span><strong class="kpi__value">${esc(value)}</strong></div>`).join('') + '</div>';

    const daily = isObj(data.daily) ? data.daily : {};
    const charts = [];
    if (kind === 'file' && hasSeries(daily.downloads)) charts.push(bars(daily.downloads, CHART.violet, t('detail.downloads')));
    if (hasSeries(daily.launches)) charts.push(bars(daily.launches, CHART.ok, t('stats.launches')));
    if (charts.length) out += `<section class="panel st-panel st-charts">${charts.join('')}</section>`;

    const history = isObj(data.history) ? data.history : {};
    const live = Object.keys(history).filter((m) => own(LIVE_METRICS, m) && hasSeries(history[m]));
    const source = isObj(data.live) && !missing(data.live.source) ? ' · ' + data.live.source : '';
    if (live.length) {
      out += '<section class="panel st-panel st-charts">'
        + `<h2 class="panel__title">${icon('fa-tower-broadcast')} ${esc(t('live.title') + source)}</h2>`
        + live.map((m) => bars(history[m], CHART.ember, t(LIVE_METRICS[m]))).join('') + '</section>';
    }
    if (!isObj(data.live) && kind !== 'file') out += `<p class="st-help st-live-none">${esc(t('st.stats_live_none'))}</p>`;
    return out;
  }

  // A tab's read: its answer is drawn only in the box it was asked for,
  // which a tab change or a redraw takes away.
  async function loadInto(id, path, draw) {
    const box = document.getElementById(id);
    if (!box) return;
    let data;
    try {
      const answer = await get(path);
      data = answer ? answer.data : null;
    } catch (err) {
      if (box.isConnected) box.innerHTML = empty('fa-plug-circle-xmark', t('common.error'), errMsg(err));
      return;
    }
    if (box.isConnected) box.innerHTML = draw(data);
  }

  function loadStats() {
    return loadInto('st-stats', 'studio/projects/' + enc(ST.edit.code) + '/stats', (data) => drawStats(isObj(data) ? data : {}));
  }

  // -------------------------------------------------------- feedback tab

  function tabFeedback() {
    return `<div class="st-tabbox" id="st-feedback">${skeletonRows(3)}</div>`;
  }

  const FB_STATUS = { nouveau: 'chip--hot', lu: 'chip--mute', resolu: 'chip--ok' };

  function feedbackEntry(f) {
    const status = own(FB_STATUS, f.status) ? f.status : 'nouveau';
    const type = f.type === 'idee'
      ? chip('chip--violet', t('fb.idea'), 'fa-regular fa-lightbulb')
      : chip('chip--warn', t('fb.bug'), 'fa-bug');
    const sender = nameOf(f.user);
    const bits = [
      missing(f.version) ? '' : `<span>v${esc(f.version)}</span>`,
      missing(sender) ? '' : memberLink(sender),
      missing(f.date) ? '' : `<span>${esc(date(f.date))}</span>`,
    ].filter(Boolean);
    let context = '';
    if (!missing(f.context)) {
      let shown;
      try {
        shown = typeof f.context === 'string' ? JSON.stringify(JSON.parse(f.context), null, 2) : JSON.stringify(f.context, null, 2);
      } catch (err) {
        shown = String(f.context);
      }
      context = `<details class="st-fb__ctx"><summary>${esc(t('fb.context'))}</summary><pre class="selectable">${esc(shown)}</pre></details>`;
    }
    const data = ` data-id="${esc(f.id)}" data-from="${status}"`;
    let buttons = '';
    if (status === 'nouveau') {
      buttons += `<button type="button" class="btn btn--sm" data-st="fb-status" data-status="lu"${data}>${icon('fa-regular fa-eye')}<span>${esc(t('st.fb.mark_read'))}</span></button>`;
    }
    buttons += status === 'resolu'
      ? `<button type="button" class="btn btn--sm btn--ghost" data-st="fb-status" data-status="nouveau"${data}>${icon('fa-rotate-left')}<span>${esc(t('st.fb.reopen'))}</span></button>`
      : `<button type="button" class="btn btn--sm btn--ok" data-st="fb-status" data-status="resolu"${data}>${icon('fa-check')}<span>${esc(t('st.fb.mark_done'))}</span></button>`;
    return `<article class="st-fb${status === 'resolu' ? ' is-done' : ''}" data-id="${esc(f.id)}">`
      + `<div class="st-fb__head">${type}${chip(FB_STATUS[status], t('st.fb.' + status))}<span class="st-fb__meta">${bits.join('<span class="st-dot">·</span>')}</span></div>`
      + `<p class="st-fb__msg selectable">${esc(f.message)}</p>`
      + context
      + `<div class="st-fb__actions">${buttons}</div>`
      + '</article>';
  }

  function drawFeedback(data) {
    const items = listOf(data).filter(isObj);
    if (!items.length) return empty('fa-regular fa-comments', t('st.fb_empty'), t('st.fb_empty_text'));
    return `<div class="st-fbs">${items.map(feedbackEntry).join('')}</div>`;
  }

  function loadFeedback() {
    return loadInto('st-feedback', 'studio/projects/' + enc(ST.edit.code) + '/feedback', drawFeedback);
  }

  // The new items' count after a change of status: leaving "nouveau" takes
  // one off, coming back to it adds one.
  function newCount(count, from, to) {
    const n = Math.max(0, Number(count) || 0);
    if (from === 'nouveau' && to !== 'nouveau') return Math.max(0, n - 1);
    if (from !== 'nouveau' && to === 'nouveau') return n + 1;
    return n;
  }

  async function feedbackStatus(button) {
    const p = ST.edit;
    if (!p || p.isNew) return;
    const code = p.code;
    const from = button.getAttribute('data-from');
    const status = button.getAttribute('data-status');
    const reply = await attempt(button, () => send('POST', 'studio/projects/' + enc(code) + '/feedback/' + enc(button.getAttribute('data-id')), { status }));
    if (!reply) return;
    tell(reply);
    if (!ST.edit || ST.edit.code !== code) return;
    ST.edit.feedback_new = newCount(ST.edit.feedback_new, from, status);
    const tab = $('.st-tabs [data-key="retours"]');
    if (tab) tab.outerHTML = tabButton(TABS.find((x) => x.key === 'retours'), ST.edit);
    loadFeedback();
  }

  // ------------------------------------------------- settings and sharing

  function tabSettings() {
    const p = ST.edit;
    const me = perms(p);
    const helpKey = 'st.status_help.' + p.status;
    const help = t(helpKey);
    const live = p.status === 'approuve' || p.status === 'en_attente';
    const action = live
      ? `<button type="button" class="btn" data-st="status" data-to="draft">${icon('fa-eye-slash')}<span>${esc(t('st.unpublish'))}</span></button>`
      : `<button type="button" class="btn btn--primary" data-st="status" data-to="submit">${icon(me.publish_direct ? 'fa-rocket' : 'fa-paper-plane')}`
        + `<span>${esc(t(me.publish_direct ? 'st.publish' : 'st.submit'))}</span></button>`;
    let out = '<section class="panel st-panel st-publication">'
      + `<h2 class="panel__title">${esc(t('st.publication'))}</h2>`
      + '<div class="st-publication__row"><div class="st-publication__state">'
      + `<p class="st-publication__status"><span>${esc(t('st.current_status'))}</span>${statusChip(p.status)}</p>`
      + (help !== helpKey ? `<p class="st-help">${esc(help)}</p>` : '')
      + `</div>${action}</div></section>`;
    if (me.is_mod === true) {
      out += '<section class="panel st-panel">'
        + `<h2 class="panel__title">${esc(t('mod.title'))}</h2><div class="st-mod-actions">${modActions(p)}</div></section>`;
    }
    out += '<section class="panel st-panel">'
      + `<h2 class="panel__title">${esc(t('st.links'))}</h2><div class="st-links">`
      + `<button type="button" class="btn" data-open="${esc(p.code)}">${icon('fa-regular fa-eye')}<span>${esc(t('st.preview'))}</span></button>`
      + (missing(p.url) ? '' : `<button type="button" class="btn" data-action="open-url" data-url="${esc(p.url)}">`
        + `${icon('fa-arrow-up-right-from-square')}<span>${esc(t('common.view_site'))}</span></button>`)
      + `<button type="button" class="btn btn--ghost" data-action="copy" data-text="${esc(p.code)}">${icon('fa-regular fa-copy')}`
      + `<span>${esc(t('st.copy_code', { c: text(p.code) }))}</span></button>`
      + '</div></section>'
      + sharePanel(p);
    if (me.can_admin === true) {
      out += '<section class="panel st-panel st-danger">'
        + `<h2 class="panel__title">${esc(t('st.danger'))}</h2>`
        + '<div class="st-danger__row">'
        + `<div><strong>${esc(t('st.delete'))}</strong><p class="st-help">${esc(t('st.delete_help'))}</p></div>`
        + `<button type="button" class="btn btn--danger" data-st="delete">${icon('fa-trash-can')}<span>${esc(t('st.delete'))}</span></button>`
        + '</div></section>';
    }
    return out;
  }

  // A title inside Markdown link text: its brackets and backslashes escaped.
  const mdText = (value) => text(value).replace(/[\\[\]]/g, (c) => '\\' + c);

  function shareSnippets(p) {
    const code = encodeURIComponent(text(p.code));
    return [
      ['st.share.iframe', `<iframe src="${esc(siteUrl('/orbel_launcher/embed?v=') + code)}" width="420" height="150"`
        + ` style="border:0;border-radius:8px" loading="lazy" title="${esc(p.title)}"></iframe>`],
      ['st.share.badge', `[![${mdText(p.title)}](${siteUrl('/orbel_launcher/badge?v=') + code})](${text(p.url)})`],
      ['st.share.app', 'zediverarevov://project/' + text(p.code)],
    ];
  }

  function sharePanel(p) {
    if (!p || p.status !== 'approuve') return '';
    return '<section class="panel st-panel st-share">'
      + `<h2 class="panel__title">${esc(t('st.share'))}</h2>`
      + `<p class="st-help">${esc(t('st.share_help'))}</p>`
      + shareSnippets(p).map(([key, snippet]) => '<div class="st-snippet">'
        + `<div class="st-snippet__head"><span class="field__label">${esc(t(key))}</span>`
        + `<button type="button" class="btn btn--sm btn--ghost" data-action="copy" data-text="${esc(snippet)}">${icon('fa-regular fa-copy')}<span>${esc(t('common.copy'))}</span></button></div>`
        + `<pre class="st-snippet__code selectable"><code>${esc(snippet)}</code></pre></div>`).join('')
      + '</section>';
  }

  async function deleteProject(button) {
    const p = ST.edit;
    if (!p || p.isNew) return;
    const code = p.code;
    const { value, text: typed } = await askText({
      title: t('st.delete_title'),
      text: t('st.delete_text'),
      icon: 'fa-trash-can',
      buttons: [
        { label: t('common.cancel'), value: null, cls: 'btn--ghost' },
        { label: t('st.delete'), value: 'delete', cls: 'btn--danger' },
      ],
    }, { label: t('st.type_title', { t: text(p.title) }), max: 200 });
    if (value !== 'delete') return;
    const route = currentRoute(true);
    const reply = await attempt(button, () => send('DELETE', 'studio/projects/' + enc(code), { confirm_title: typed }), 7000);
    if (!reply) return;
    tell(reply);
    touched({ code });
    if (ST.edit && ST.edit.code === code) ST.edit = null;
    loadStudioInfo();
    if (currentRoute(true) === route) location.hash = '#/studio';
  }

  const settingsActions = {
    'fb-status': (el) => feedbackStatus(el),
    status: (el) => projectWrite(el, (base) => send('POST', base + '/status', { to: el.getAttribute('data-to') === 'draft' ? 'draft' : 'submit' }), {
      ms: 6000, failMs: 8000, after: () => loadStudioInfo(),
    }),
    delete: (el) => deleteProject(el),
  };

  // The studio's forms, sent by their submit button.
  const FORMS = {
    'file-add': (form, button) => addFile(form, button),
    version: (form, button) => publishVersion(form, button),
    invite: (form, button) => {
      const el = form.elements;
      const pseudo = el.pseudo.value.trim();
      if (!pseudo) return;
      teamAction({
        action: 'invite', pseudo, role: el.role.value, credit: el.credit.value,
      }, button);
    },
    member: (form, button) => {
      const m = memberOf(form);
      if (!m) return;
      teamAction({
        action: 'update', member_id: m.id, role: form.elements.role.value, credit: form.elements.credit.value,
      }, button);
    },
    tester: (form, button) => testerAction(form.elements.pseudo.value, true, button),
  };

  // --------------------------------------------------------- moderation

  const MOD_TABS = [
    { key: 'queue', icon: 'fa-hourglass-half', counted: true },
    { key: 'reports', icon: 'fa-flag', counted: true },
    { key: 'scans', icon: 'fa-shield-virus', counted: true },
    { key: 'featured', icon: 'fa-fire', counted: true },
    { key: 'soon', icon: 'fa-hourglass-start', counted: true },
    { key: 'all', icon: 'fa-layer-group', counted: false },
    { key: 'journal', icon: 'fa-list-check', counted: false },
  ];

  // The moderation buttons of a project.
  function modActions(p) {
    if (!isObj(p)) return '';
    const data = ` data-code="${esc(p.code)}" data-title="${esc(p.title)}"`;
    const button = (what, cls, iconName) => `<button type="button" class="btn btn--sm ${cls}" data-st="mod" data-do="${what}"${data}>`
      + `${icon(iconName)}<span>${esc(t('mod.' + what))}</span></button>`;
    let out = '';
    if (p.status !== 'approuve') out += button('approve', 'btn--ok', 'fa-check');
    if (p.status !== 'rejete') out += button('reject', 'btn--danger', 'fa-ban');
    if (p.status === 'approuve') out += p.featured ? button('unfeature', 'btn--ghost', 'fa-regular fa-star') : button('feature', 'btn--violet', 'fa-star');
    return out;
  }

  function modPage(actions, body) {
    return `<div class="page st st-mod" data-screen="moderation">${head('mod', 'fa-shield-halved', actions)}${body}</div>`;
  }

  const projectLink = (pr) => (isObj(pr) && !missing(pr.code)
    ? `<button type="button" class="st-link st-mod__project" data-open="${esc(pr.code)}">${esc(missing(pr.title) ? pr.code : pr.title)}</button>`
    : '<span>—</span>');

  function reasonText(reason) {
    const key = 'rep.r.' + text(reason);
    const label = t(key);
    return label === key ? text(reason) : label;
  }

  function modReports(reply) {
    const reports = listOf(reply.reports).filter(isObj);
    if (!reports.length) return empty('fa-regular fa-flag', t('mod.reports_empty'));
    return '<div class="rows st-reports">' + reports.map((r) => {
      const kind = r.kind === 'user' ? 'user' : 'project';
      const target = kind === 'user'
        ? `<span class="st-report__user" title="${esc(t('rep.user'))}">${icon('fa-user')}</span>${memberLink(nameOf(r.user))}`
        : projectLink(r.project);
      const reporter = nameOf(r.reporter);
      const bits = [
        missing(reporter) ? '' : `<span>${esc(t('common.by'))} ${memberLink(reporter)}</span>`,
        missing(r.date) ? '' : `<span>${esc(date(r.date))}</span>`,
      ].filter(Boolean);
      const code = isObj(r.project) ? r.project.code : null;
      const data = ` data-id="${esc(r.id)}" data-kind="${kind}"`;
      return '<article class="row st-report">'
        + '<div class="st-row__main">'
        + `<div class="st-row__title">${target}${chip('chip--warn', reasonText(r.reason), 'fa-flag')}</div>`
        + (bits.length ? `<div class="st-row__meta">${bits.join('<span class="st-dot">·</span>')}</div>` : '')
        + (missing(r.details) ? '' : `<p class="st-report__details selectable">${esc(r.details)}</p>`)
        + '</div><div class="row__actions st-row__actions">'
        + (kind === 'project' && !missing(code)
          ? `<a class="btn btn--sm" href="#/edit/${enc(code)}?tab=parametres">${icon('fa-pen')}<span>${esc(t('st.edit'))}</span></a>` : '')
        + `<button type="button" class="btn btn--sm btn--ok" data-st="report" data-status="resolved"${data}>${icon('fa-check')}<span>${esc(t('mod.report_done'))}</span></button>`
        + `<button type="button" class="btn btn--sm btn--ghost" data-st="report" data-status="dismissed"${data}>${esc(t('mod.report_dismiss'))}</button>`
        + '</div></article>';
    }).join('') + '</div>';
  }

  function modScans(reply) {
    let out = reply.virustotal === false ? callout('callout--warn st-vt', 'fa-triangle-exclamation', `<p>${esc(t('mod.vt_missing'))}</p>`) : '';
    const scans = listOf(reply.scans).filter(isObj);
    if (!scans.length) return out + empty('fa-shield-virus', t('mod.scans_empty'));
    out += '<div class="rows st-scans">' + scans.map((s) => {
      const code = isObj(s.project) ? s.project.code : null;
      const bits = [missing(s.date) ? '' : when(s.date), text(s.details)].filter(Boolean);
      return '<article class="row st-scan-row">'
        + '<div class="st-row__main">'
        + `<div class="st-row__title">${projectLink(s.project)}`
        + (missing(s.version) ? '' : `<span class="st-head__v">v${esc(s.version)}</span>`)
        + scanChip({ status: s.status, details: s.details })
        + (s.yanked ? chip('chip--warn', t('yank.chip'), 'fa-ban') : '') + '</div>'
        + (bits.length ? `<div class="st-row__meta selectable">${esc(bits.join(' · '))}</div>` : '')
        + '</div><div class="row__actions st-row__actions">'
        + (missing(code) ? '' : `<a class="btn btn--sm" href="#/edit/${enc(code)}">${icon('fa-pen')}<span>${esc(t('st.edit'))}</span></a>`)
        + '</div></article>';
    }).join('') + '</div>';
    return out;
  }

  function modJournal(reply) {
    const entries = listOf(reply.journal).filter(isObj);
    if (!entries.length) return empty('fa-list-check', t('mod.journal_empty'));
    return '<ol class="journal">' + entries.map((e) => {
      const d = new Date(text(e.date));
      const stamp = missing(e.date) || Number.isNaN(d.getTime()) ? text(e.date) : date(d) + ' ' + clock(d);
      let line = memberLink(nameOf(e.user));
      if (isObj(e.project) && !missing(e.project.code)) line += ' · ' + projectLink(e.project);
      if (!missing(e.details)) line += ` · <span class="journal__details">${esc(e.details)}</span>`;
      return '<li class="journal__row">'
        + `<time class="journal__time">${esc(stamp)}</time>`
        + `<span class="journal__action">${chip('chip--mute', text(e.action))}</span>`
        + `<span class="journal__line">${line}</span></li>`;
    }).join('') + '</ol>';
  }

  function modBody(reply) {
    const tab = ST.mod.tab;
    if (tab === 'reports') return modReports(reply);
    if (tab === 'scans') return modScans(reply);
    if (tab === 'journal') return modJournal(reply);
    const projects = listOf(reply.projects).filter(isObj);
    if (projects.length) return `<div class="rows st-rows">${projects.map((p) => studioRow(p, true)).join('')}</div>`;
    return tab === 'queue'
      ? empty('fa-mug-hot', t('mod.empty_queue'), t('mod.empty_queue_text'))
      : empty('fa-folder-open', t('mod.empty'));
  }

  function modHeadActions() {
    const admin = isObj(S.studio) && S.studio.is_admin === true;
    const link = (tab, key, iconName) => `<button type="button" class="btn btn--ghost" data-action="open-url"`
      + ` data-url="${esc(siteUrl('/orbel_launcher/moderation?tab=' + tab))}">${icon(iconName)}<span>${esc(t(key))}</span></button>`;
    return link('creators', 'mod.creators', 'fa-users-gear') + (admin ? link('maintenance', 'mod.maintenance', 'fa-screwdriver-wrench') : '');
  }

  function drawModeration(reply) {
    const counts = isObj(reply.counts) ? reply.counts : {};
    const tabs = MOD_TABS.map((tab) => {
      const on = ST.mod.tab === tab.key;
      const n = Number(counts[tab.key]) || 0;
      return `<button type="button" class="tab${on ? ' is-active' : ''}" role="tab" aria-selected="${on}" data-st="mod-tab" data-key="${tab.key}">`
        + `${icon(tab.icon)}<span>${esc(t('mod.tab.' + tab.key))}</span>`
        + (tab.counted ? `<span class="count${n > 0 && tab.key !== 'featured' && tab.key !== 'soon' ? ' st-count--hot' : ''}">${n}</span>` : '')
        + '</button>';
    }).join('');
    view().innerHTML = modPage(modHeadActions(),
      `<div class="tabs st-tabs st-mod__tabs" role="tablist">${tabs}</div><div class="st-mod__body" data-tab="${ST.mod.tab}">${modBody(reply)}</div>`);
  }

  async function renderModeration() {
    if (!S.user) {
      renderStudio();
      return;
    }
    const route = currentRoute(true);
    view().innerHTML = modPage('', skeletonRows(3));
    let reply;
    try {
      const answer = await get('moderation', { tab: ST.mod.tab });
      reply = answer && isObj(answer.data) ? answer.data : {};
    } catch (err) {
      if (currentRoute(true) !== route) return;
      if (!S.user) {
        renderStudio();
        return;
      }
      view().innerHTML = modPage('', empty('fa-plug-circle-xmark', t('common.error'), errMsg(err),
        `<button type="button" class="btn btn--primary" data-st="mod-tab" data-key="${ST.mod.tab}">${icon('fa-rotate-right')}<span>${esc(t('common.retry'))}</span></button>`));
      return;
    }
    if (currentRoute(true) !== route) return;
    ST.mod.data = reply;
    // The account may have failed to load: then there is no badge to keep.
    if (isObj(S.studio) && isObj(reply.counts)) {
      S.studio.moderation_queue = Number(reply.counts.queue) || 0;
      updateNav();
    }
    drawModeration(reply);
  }

  async function moderate(button) {
    const what = button.getAttribute('data-do');
    if (!['approve', 'reject', 'feature', 'unfeature'].includes(what)) return;
    const code = button.getAttribute('data-code') || '';
    let note = '';
    if (what === 'reject') {
      const { value, text: reason } = await askText({
        title: t('mod.reject_title', { t: button.getAttribute('data-title') || code }),
        icon: 'fa-ban',
        buttons: [
          { label: t('common.cancel'), value: null, cls: 'btn--ghost' },
          { label: t('mod.reject'), value: 'reject', cls: 'btn--danger' },
        ],
      }, {
        label: t('mod.reason') + star, max: 500, placeholder: t('mod.reason_ph'), area: true,
      });
      if (value !== 'reject') return;
      note = reason.trim();
      if (!note) {
        toast(t('mod.reason_needed'), 'error');
        return;
      }
    }
    const reply = await attempt(button, () => send('POST', 'moderation/' + enc(code), { do: what, note }), 7000);
    if (!reply) return;
    tell(reply);
    touched({ code });
    loadStudioInfo();
    if (currentRoute() === 'moderation') {
      renderModeration();
    } else if (currentRoute() === 'edit' && ST.edit && ST.edit.code === code) {
      O.route();
    } else {
      busy(button, false);
    }
  }

  async function reportAction(button) {
    const status = button.getAttribute('data-status') === 'dismissed' ? 'dismissed' : 'resolved';
    const kind = button.getAttribute('data-kind') === 'user' ? 'user' : 'project';
    const reply = await attempt(button, () => send('POST', 'moderation/reports/' + enc(button.getAttribute('data-id')), { status, kind }));
    if (!reply) return;
    tell(reply);
    if (currentRoute() === 'moderation') renderModeration();
  }

  const moderationActions = {
    'mod-tab': (el) => {
      const key = el.getAttribute('data-key');
      ST.mod.tab = MOD_TABS.some((tab) => tab.key === key) ? key : 'queue';
      renderModeration();
    },
    mod: (el) => moderate(el),
    report: (el) => reportAction(el),
  };

  // ------------------------------------------------------------ actions

  const ACTIONS = Object.assign({}, homeActions, editorActions, formActions, mediaActions, versionActions, teamActions,
    settingsActions, moderationActions);

  // Studio controls are caught before any other handler and stop there.
  document.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    const el = target ? target.closest('[data-st]') : null;
    if (!el) return;
    e.stopPropagation();
    if (el.disabled) return;
    const name = el.getAttribute('data-st');
    if (own(ACTIONS, name)) ACTIONS[name](el, e);
  }, true);

  // The studio's forms: the page never navigates on a submit.
  document.addEventListener('submit', (e) => {
    const form = e.target instanceof HTMLFormElement ? e.target : null;
    const name = form ? form.getAttribute('data-st-form') : null;
    if (!name || !own(FORMS, name)) return;
    e.preventDefault();
    const button = e.submitter || $('[type="submit"]', form);
    if (button && button.disabled) return;
    FORMS[name](form, button);
  });

  window.ORBLNStudio = {
    renderStudio,
    renderEditor,
    renderModeration,
    // For the module's page tests, which run two uploads side by side.
    upload,
  };
})();
