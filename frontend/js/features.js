/* The features module: its state `X`, its form dialog, and the install
   queue's steps (the pre-install dialog, the manual-install result, the
   hook after an install). It reaches the back end only through the toolkit
   of js/app.js. */
(function () {
  'use strict';

  const O = window.ORBLN;
  if (!O) return;
  const {
    S, t, esc, invoke, $, toast, errMsg, modal, bytes,
  } = O;

  const own = (obj, key) => obj !== null && obj !== undefined && Object.prototype.hasOwnProperty.call(obj, key);
  const listOf = (v) => (Array.isArray(v) ? v : []);
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const missing = (v) => v === null || v === undefined || v === '';
  const text = (v) => (missing(v) ? '' : String(v));
  // A bare "fa-x" gets the solid style.
  const ic = (icon) => (/\bfa-(solid|regular|brands)\b/.test(icon) ? icon : 'fa-solid ' + icon);
  const icon = (name) => `<i class="${esc(ic(name))}"></i>`;

  // The site through the back end's proxy: the reply's data.
  async function get(path, query) {
    const reply = await invoke('api_get', { path, query: query || null });
    return reply ? reply.data : undefined;
  }

  // ---------------------------------------------------------------- state

  const X = {
    running: new Set(),
    storeRunning: new Set(),
    stores: null,
    home: null,
    games: null,
    slots: [],
  };

  // ---------------------------------------------------------- form dialog

  // The page has one dialog element; js/app.js's `modal` fills it too. The
  // open form dialog resolves null when another dialog replaces it or the
  // element closes any other way.
  let openForm = null;
  const dialogEl = () => document.getElementById('modal');

  function finish(entry, value, close) {
    if (!entry || openForm !== entry) return;
    openForm = null;
    const dlg = dialogEl();
    if (close && dlg && dlg.open) dlg.close();
    entry.resolve(value);
  }

  function bindDialogElement() {
    const dlg = dialogEl();
    if (!dlg) return;
    dlg.addEventListener('click', (e) => {
      if (openForm && e.target === dlg) finish(openForm, null, true);
    });
    dlg.addEventListener('keydown', (e) => {
      if (!openForm || e.key !== 'Escape') return;
      e.preventDefault();
      finish(openForm, null, true);
    });
    // The close event comes a task after close(): by then the flow that got
    // its answer may have opened its next dialog, which stays.
    dlg.addEventListener('close', () => {
      if (openForm && !dlg.open) finish(openForm, null, false);
    });
    new MutationObserver(() => {
      if (openForm && !dlg.contains(openForm.node)) finish(openForm, null, false);
    }).observe(dlg, { childList: true });
  }

  async function runCheck(entry, spec, button) {
    if (button.disabled) return;
    button.disabled = true;
    let result;
    try {
      result = await spec.check(dialogEl());
    } catch (err) {
      toast(errMsg(err), 'error', 6000);
      return;
    } finally {
      button.disabled = false;
    }
    if (result === false) return;
    finish(entry, result === true || result === undefined ? spec.value : result, true);
  }

  // options: title, icon, html (escaped by the caller), buttons [{label, cls,
  // value, check}], onOpen(dialog), wide. An element of the html with
  // `data-dialog-pick` resolves with that attribute's value.
  function dialog(options) {
    const o = options || {};
    const buttons = listOf(o.buttons).filter(Boolean);
    const dlg = dialogEl();
    if (openForm) finish(openForm, null, false);
    return new Promise((resolve) => {
      const form = document.createElement('form');
      form.className = 'modal__form';
      form.noValidate = true;
      form.innerHTML = '<div class="modal__body">'
        + `<h2 class="modal__title">${icon(o.icon || 'fa-circle-info')}<span>${esc(o.title)}</span></h2>`
        + (o.html || '')
        + '</div><div class="modal__foot">'
        + buttons.map((b, i) => `<button type="button" class="btn${b.cls ? ' ' + esc(b.cls) : ''}" data-dialog-button="${i}">${esc(b.label)}</button>`).join('')
        + '</div>';
      const entry = { node: form, resolve };
      form.addEventListener('submit', (e) => e.preventDefault());
      form.addEventListener('click', (e) => {
        const target = e.target instanceof Element ? e.target : null;
        if (!target) return;
        const pick = target.closest('[data-dialog-pick]');
        if (pick && form.contains(pick)) {
          finish(entry, pick.getAttribute('data-dialog-pick'), true);
          return;
        }
        const button = target.closest('[data-dialog-button]');
        if (!button || !form.contains(button)) return;
        const spec = buttons[Number(button.getAttribute('data-dialog-button'))];
        if (!spec) return;
        if (typeof spec.check === 'function') runCheck(entry, spec, button);
        else finish(entry, spec.value, true);
      });
      dlg.className = 'modal' + (o.wide ? ' modal--wide' : '');
      dlg.replaceChildren(form);
      openForm = entry;
      if (!dlg.open) dlg.showModal();
      const field = $('input, textarea, select', form);
      if (field) field.focus();
      if (typeof o.onOpen === 'function') o.onOpen(dlg);
    });
  }

  // ---- Install steps ----
  // The pre-install dialog (which file, automatic or manual, the terms) and
  // the install queue's hooks; the queue itself lives in js/app.js.

  // The game slot that a project type's install target goes into.
  const TARGET_SLOT = Object.freeze({
    gtav_legacy: 'gta5_legacy',
    gtav_enhanced: 'gta5_enhanced',
    fivem_client_mods: 'fivem_app',
    fivem_resources: 'fivem_server',
    rdr2_lml: 'rdr2',
    redm_resources: 'redm_server',
    gtaiv_update: 'gtaiv',
    fallout_data: 'fallout',
    minecraft_mods: 'minecraft',
    blender_addons: 'blender_addons',
  });

  const idNum = (v) => (!missing(v) && Number.isSafeInteger(Number(v)) ? Number(v) : 0);
  const typeOfVariant = (v) => (isObj(v.type) ? v.type : {});

  // Whether the game that an install target goes into was found on the PC.
  function slotFound(target) {
    const key = own(TARGET_SLOT, target) ? TARGET_SLOT[target] : null;
    return !!key && listOf(S.settings && S.settings.slots).some((s) => isObj(s) && s.key === key && s.valid === true);
  }

  // The files of a project that can be installed: those with a latest version.
  const candidatesOf = (p) => listOf(p && p.variants).filter((v) => isObj(v) && isObj(v.latest));

  // The file to offer: the first whose game is on the PC, else the first
  // one; 0 when the project has none.
  function suggestVariant(p) {
    const list = candidatesOf(p);
    const found = list.find((v) => slotFound(typeOfVariant(v).install_target)) || list[0];
    return found ? idNum(found.id) : 0;
  }

  // The file of a chosen version; 0 when it has none or is not listed.
  function versionVariant(p, versionId) {
    const v = listOf(p.versions).find((x) => isObj(x) && String(x.id) === String(versionId));
    return v ? idNum(v.variant) : 0;
  }

  // An update whose terms the user accepted as they stand is not asked again.
  function termsUnchanged(inst, terms) {
    return !missing(inst.cgu_version) && text(inst.cgu_version) === text(terms.cgu_version)
      && text(inst.terms_hash) === text(terms.hash);
  }

  async function readProject(code) {
    if (isObj(S.detail) && S.detail.code === code && isObj(S.detail.terms)) return S.detail;
    const p = await get('projects/' + encodeURIComponent(code));
    if (!isObj(p)) throw null;
    return p;
  }

  function variantChoice(v, checked) {
    const ty = typeOfVariant(v);
    const latest = v.latest;
    const size = Number(latest.size);
    const line = [ty.label, missing(latest.version) ? null : 'v' + latest.version, size > 0 ? bytes(size) : null]
      .filter((part) => !missing(part)).join(' · ');
    const found = slotFound(ty.install_target)
      ? `<span class="inst-choice__found">${icon('fa-circle-check')}${esc(t('inst.detected'))}</span>` : '';
    return `<label class="inst-choice"><input type="radio" name="inst-variant" value="${idNum(v.id)}"${checked ? ' checked' : ''}>`
      + `<span class="inst-choice__icon">${icon(missing(ty.icon) ? 'fa-file' : String(ty.icon))}</span>`
      + `<span class="inst-choice__text"><strong>${esc(v.name)}</strong><small>${esc(line)}${found}</small></span></label>`;
  }

  function modeChoice(value, iconName, checked) {
    return `<label class="inst-choice"><input type="radio" name="inst-mode" value="${value}"${checked ? ' checked' : ''}>`
      + `<span class="inst-choice__icon">${icon(iconName)}</span>`
      + `<span class="inst-choice__text"><strong>${esc(t('inst.' + value))}</strong><small>${esc(t('inst.' + value + '_hint'))}</small></span></label>`;
  }

  function termsBlock(terms) {
    const creator = O.safeHtml(terms.project_html).trim();
    let out = `<div class="inst-part inst-terms"><p class="inst-label">${esc(t('terms.title'))}</p>`;
    if (creator) {
      out += '<details class="inst-terms__creator" open>'
        + `<summary><span>${esc(t('terms.creator'))}</span></summary>`
        + `<div class="inst-terms__box md selectable">${creator}</div></details>`;
    }
    out += `<p class="inst-terms__cgu">${esc(t('terms.cgu_text'))}</p>`;
    if (!missing(terms.cgu_url)) {
      out += `<button type="button" class="btn btn--sm btn--ghost inst-terms__link" data-action="open-url" data-url="${esc(terms.cgu_url)}">`
        + `${icon('fa-arrow-up-right-from-square')}<span>${esc(t('terms.cgu_link'))}</span></button>`;
    }
    return out + '<label class="check inst-accept"><input type="checkbox" name="inst-accept">'
      + `<span>${esc(t(creator ? 'terms.accept_both' : 'terms.accept_cgu'))}</span></label></div>`;
  }

  // The settings patch of the dialog: the accepted terms version, and the
  // install mode when the user asked to remember it. A failure is ignored.
  async function rememberChoices(terms, mode, remember) {
    const patch = {};
    if (!missing(terms.cgu_version)) patch.cgu_accepted = terms.cgu_version;
    if (remember && mode) patch.install_mode = mode;
    if (!Object.keys(patch).length) return;
    try {
      const view = await invoke('settings_set', { patch });
      if (isObj(view)) S.settings = view;
    } catch (err) {
      // Asked again next time.
    }
  }

  function installDialog(code, p, o, inst, imposed) {
    const candidates = candidatesOf(p);
    const terms = isObj(p.terms) ? p.terms : {};
    const official = p.official === true;
    let html = '';
    if (imposed === null && candidates.length >= 2) {
      const ids = candidates.map((v) => idNum(v.id));
      const wanted = [o.variantId, inst && inst.variant].map(idNum).find((id) => id && ids.includes(id));
      const preset = wanted || suggestVariant(p);
      html += `<div class="inst-part"><p class="inst-label">${esc(t('inst.which'))}</p><div class="inst-choices">`
        + candidates.map((v) => variantChoice(v, idNum(v.id) === preset)).join('') + '</div></div>';
    }
    if (!official) {
      const manual = !!S.settings && S.settings.install_mode === 'manual';
      html += `<div class="inst-part"><p class="inst-label">${esc(t('inst.how'))}</p><div class="inst-choices inst-choices--two">`
        + modeChoice('auto', 'fa-wand-magic-sparkles', !manual) + modeChoice('manual', 'fa-hand', manual) + '</div>'
        + '<label class="check inst-remember"><input type="checkbox" name="inst-remember">'
        + `<span>${esc(t('inst.remember'))}</span></label></div>`;
    }
    html += termsBlock(terms);

    async function confirm(dlg) {
      const accept = $('input[name="inst-accept"]', dlg);
      if (!accept || !accept.checked) {
        toast(t('terms.must'), 'info');
        const label = accept ? accept.closest('label') : null;
        if (label) {
          // Shaken again at every refused click.
          label.classList.remove('is-required');
          void label.offsetWidth;
          label.classList.add('is-required');
        }
        return false;
      }
      const radio = $('input[name="inst-variant"]:checked', dlg);
      let variantId = 0;
      if (imposed !== null) variantId = imposed;
      else if (radio) variantId = idNum(radio.value);
      else if (candidates.length) variantId = idNum(candidates[0].id);
      const mode = $('input[name="inst-mode"]:checked', dlg);
      const remember = $('input[name="inst-remember"]', dlg);
      await rememberChoices(terms, mode ? mode.value : null, !!remember && remember.checked);
      return { variantId, manual: !!mode && mode.value === 'manual' };
    }

    return dialog({
      title: t('inst.title', { t: missing(p.title) ? code : p.title }),
      icon: 'fa-download',
      html: `<div class="inst">${html}</div>`,
      wide: true,
      buttons: [
        { label: t('common.cancel'), cls: 'btn--ghost', value: null },
        { label: t(inst ? 'common.update' : 'common.install'), cls: 'btn--primary', value: null, check: confirm },
      ],
    });
  }

  // {variantId, manual}, or null when the user cancelled or the project
  // could not be read.
  async function prepareInstall(code, opts) {
    const o = isObj(opts) ? opts : {};
    // Taken before the site is read: the dialogs of installs started
    // together show one after the other, in the order they were started.
    const turn = typeof O.dialogTurn === 'function' ? O.dialogTurn() : { wait: () => Promise.resolve(), release() {} };
    try {
      let p;
      try {
        p = await readProject(code);
      } catch (err) {
        toast(errMsg(err), 'error');
        return null;
      }
      const imposed = missing(o.versionId) ? null : versionVariant(p, o.versionId);
      const inst = O.isInstalled(code);
      if (inst && !o.ask && termsUnchanged(inst, isObj(p.terms) ? p.terms : {})) {
        return {
          variantId: imposed !== null ? imposed : idNum(inst.variant),
          manual: inst.mode === 'download' && inst.reason === 'user_manual',
        };
      }
      await turn.wait();
      const answer = await installDialog(code, p, o, inst, imposed);
      return isObj(answer) ? answer : null;
    } finally {
      turn.release();
    }
  }

  // The install hint of the shown project's file that the record holds.
  function manualHint(r) {
    const p = S.detail;
    if (!isObj(p) || p.code !== r.code) return '';
    const v = listOf(p.variants).find((x) => isObj(x) && idNum(x.id) === idNum(r.variant));
    const hint = v && isObj(v.type) ? v.type.install_hint : null;
    return missing(hint) ? '' : String(hint);
  }

  // Where the archive of a manual install was saved.
  async function manualResult(entry, title) {
    const r = isObj(entry) ? entry : {};
    const hint = manualHint(r);
    const html = `<div class="inst-saved selectable">${esc(r.target_dir)}</div>`
      + (hint ? `<p class="inst-hint">${icon('fa-circle-info')}<span>${esc(hint)}</span></p>` : '');
    const open = await modal({
      title: t('inst.manual_done', { t: missing(title) ? text(r.title || r.code) : title }),
      icon: 'fa-hand',
      text: t('inst.manual_done_text'),
      html,
      buttons: [
        { label: t('common.close'), value: false, cls: 'btn--ghost' },
        { label: t('common.open_folder'), value: true, cls: 'btn--primary' },
      ],
    });
    if (open === true && !missing(r.target_dir)) invoke('open_folder', { path: String(r.target_dir) }).catch(() => {});
  }

  // A finished install may add a game of the maker: read the catalogue again.
  function afterInstall(entry) {
    X.games = null;
    if (isObj(entry) && entry.mode === 'game') toast(t('game.ready'), 'info', 6000);
  }

  // ------------------------------------------------------------------ hooks

  function init() {
    bindDialogElement();
  }

  window.ORBLNFeatures = {
    X,
    dialog,
    init,
    TARGET_SLOT,
    suggestVariant,
    prepareInstall,
    manualResult,
    afterInstall,
  };
})();
