/* Fortnite pictures: the screen that lists, previews, replaces and restores
   the pictures of Fortnite's local content cache, and the page's lazy loader
   of local pictures (cache pictures, Fortnite covers, program icons), which
   travel as bytes over the command bridge and are shown through in-memory
   object addresses. Its texts come first, as every text file's do. */
(function (I18N) {
  'use strict';
  if (!I18N) return;

  I18N.extend('fr', {
    'fni.eyebrow': 'Fortnite',
    'fni.title': 'Images de Fortnite',
    'fni.lead': 'Les images que Fortnite a téléchargées sur ce PC : illustrations, tuiles de modes, objets et boutique. Remplace celles que tu veux par les tiennes.',
    'fni.warn': "Tes changements restent sur ce PC. Après une mise à jour ou une nouvelle saison, Fortnite peut retélécharger une image : utilise alors « Réappliquer mes images ». Tu modifies les fichiers du jeu à tes risques ; l'original est toujours gardé et tu peux le restaurer.",
    'fni.running': "Fortnite est ouvert : tes changements s'afficheront au prochain lancement du jeu.",
    'fni.none_title': 'Aucune image trouvée',
    'fni.none_text': "Lance Fortnite une fois (jusqu'au salon) pour qu'il télécharge ses images, puis reviens ici.",
    'fni.search': 'Rechercher (nom, tenue, mode…)',
    'fni.k.all': 'Tout',
    'fni.k.art': 'Illustrations',
    'fni.k.cosmetic': 'Objets et boutique',
    'fni.k.other': 'Autres',
    'fni.k.mine': 'Modifiées',
    'fni.s.modified': 'Modifiée',
    'fni.s.overwritten': 'Remise par Fortnite',
    'fni.replace': 'Remplacer…',
    'fni.restore': "Restaurer l'original",
    'fni.restore_all': 'Tout restaurer',
    'fni.reapply': 'Réappliquer mes images',
    'fni.folder': 'Ouvrir le dossier',
    'fni.more': 'Afficher plus ({n} restantes)',
    'fni.done_replace': 'Image remplacée.',
    'fni.done_restore': 'Original restauré.',
    'fni.done_restore_all': '{n} image(s) restaurée(s).',
    'fni.done_reapply': '{n} image(s) réappliquée(s).',
    'fni.nothing_reapply': 'Toutes tes images sont déjà en place.',
    'fni.confirm_all': "Remettre toutes les images d'origine ?",
    'fni.pick': 'Image (PNG, JPG, WebP, GIF)',
    'fni.info': '{w} × {h} px · {size}',
    'fni.source': "Adresse d'origine",
    'fni.fit': 'Ton image sera recadrée au centre en {w} × {h} px.',
    'fni.btn': 'Images',
    'fni.btn_help': 'Remplace les images de Fortnite sur ce PC',
  });

  I18N.extend('en', {
    'fni.eyebrow': 'Fortnite',
    'fni.title': 'Fortnite pictures',
    'fni.lead': 'The pictures Fortnite downloaded to this PC: artwork, mode tiles, items and shop. Replace any of them with your own.',
    'fni.warn': 'Your changes stay on this PC. After an update or a new season, Fortnite may download a picture again: then use “Reapply my pictures”. Changing game files is at your own risk; the original is always kept and you can restore it.',
    'fni.running': 'Fortnite is open: your changes will show the next time the game starts.',
    'fni.none_title': 'No pictures found',
    'fni.none_text': 'Start Fortnite once (up to the lobby) so that it downloads its pictures, then come back here.',
    'fni.search': 'Search (name, outfit, mode…)',
    'fni.k.all': 'All',
    'fni.k.art': 'Artwork',
    'fni.k.cosmetic': 'Items and shop',
    'fni.k.other': 'Other',
    'fni.k.mine': 'Changed',
    'fni.s.modified': 'Changed',
    'fni.s.overwritten': 'Put back by Fortnite',
    'fni.replace': 'Replace…',
    'fni.restore': 'Restore the original',
    'fni.restore_all': 'Restore all',
    'fni.reapply': 'Reapply my pictures',
    'fni.folder': 'Open folder',
    'fni.more': 'Show more ({n} left)',
    'fni.done_replace': 'Picture replaced.',
    'fni.done_restore': 'Original restored.',
    'fni.done_restore_all': '{n} picture(s) restored.',
    'fni.done_reapply': '{n} picture(s) reapplied.',
    'fni.nothing_reapply': 'All your pictures are already in place.',
    'fni.confirm_all': 'Put every original picture back?',
    'fni.pick': 'Picture (PNG, JPG, WebP, GIF)',
    'fni.info': '{w} × {h} px · {size}',
    'fni.source': 'Original address',
    'fni.fit': 'Your picture will be cropped around its centre to {w} × {h} px.',
    'fni.btn': 'Pictures',
    'fni.btn_help': "Replace Fortnite's pictures on this PC",
  });

  I18N.extend('ru', {
    'fni.eyebrow': 'Fortnite',
    'fni.title': 'Картинки Fortnite',
    'fni.lead': 'Картинки, которые Fortnite скачал на этот ПК: иллюстрации, плитки режимов, предметы и магазин. Замени любые из них своими.',
    'fni.warn': 'Изменения остаются только на этом ПК. После обновления или нового сезона Fortnite может скачать картинку заново — тогда нажми «Применить мои картинки снова». Ты меняешь файлы игры на свой страх и риск; оригинал всегда сохраняется, и его можно восстановить.',
    'fni.running': 'Fortnite запущен: изменения появятся при следующем запуске игры.',
    'fni.none_title': 'Картинки не найдены',
    'fni.none_text': 'Запусти Fortnite один раз (до лобби), чтобы он скачал свои картинки, и возвращайся сюда.',
    'fni.search': 'Поиск (название, экипировка, режим…)',
    'fni.k.all': 'Все',
    'fni.k.art': 'Иллюстрации',
    'fni.k.cosmetic': 'Предметы и магазин',
    'fni.k.other': 'Другое',
    'fni.k.mine': 'Изменённые',
    'fni.s.modified': 'Изменена',
    'fni.s.overwritten': 'Fortnite вернул оригинал',
    'fni.replace': 'Заменить…',
    'fni.restore': 'Восстановить оригинал',
    'fni.restore_all': 'Восстановить все',
    'fni.reapply': 'Применить мои картинки снова',
    'fni.folder': 'Открыть папку',
    'fni.more': 'Показать ещё (осталось: {n})',
    'fni.done_replace': 'Картинка заменена.',
    'fni.done_restore': 'Оригинал восстановлен.',
    'fni.done_restore_all': 'Восстановлено картинок: {n}.',
    'fni.done_reapply': 'Снова применено картинок: {n}.',
    'fni.nothing_reapply': 'Все твои картинки уже на месте.',
    'fni.confirm_all': 'Вернуть все картинки к оригиналу?',
    'fni.pick': 'Изображение (PNG, JPG, WebP, GIF)',
    'fni.info': '{w} × {h} пикс. · {size}',
    'fni.source': 'Исходный адрес',
    'fni.fit': 'Твоя картинка будет обрезана по центру до {w} × {h} пикс.',
    'fni.btn': 'Картинки',
    'fni.btn_help': 'Заменить картинки Fortnite на этом ПК',
  });
})(window.I18N);

(function () {
  'use strict';

  const O = window.ORBLN;
  if (!O) return;
  const {
    invoke, pick, t, $, esc, bytes, debounce, errMsg, toast, modal, head, empty, skeletonGrid, view,
    currentRoute,
  } = O;
  const own = (obj, key) => Object.prototype.hasOwnProperty.call(obj, key);

  // Longest side the back end's thumbnail may have, by use.
  const GRID = 360;
  const COVER = 700;
  const PREVIEW = 1200;
  const PAGE = 120;
  const SEARCH_MS = 180;

  // ------------------------------------------------- local picture addresses

  // Raw-byte commands resolve with a Uint8Array; anything else (a JSON list
  // of numbers, say) would make a blob of its text, so it is refused.
  function blobUrl(data, type) {
    if (!(data instanceof Uint8Array) && !(data instanceof ArrayBuffer)) {
      throw new Error('the picture did not arrive as bytes');
    }
    return URL.createObjectURL(new Blob([data], { type }));
  }

  // file + "|" + size → { file, url, dropped, promise }. An entry dropped
  // while its request runs releases that request's address when it settles
  // and asks again, so nobody is handed bytes from before the change.
  const blobs = new Map();

  function localUrl(file, max) {
    const name = String(file);
    const size = Number(max);
    const key = name + '|' + size;
    const hit = blobs.get(key);
    if (hit) return hit.promise;
    const entry = { file: name, url: null, dropped: false, promise: null };
    entry.promise = invoke('fortnite_image', { file: name, max: size })
      .then((data) => {
        const url = blobUrl(data, 'image/jpeg');
        if (entry.dropped) {
          URL.revokeObjectURL(url);
          return localUrl(name, size);
        }
        entry.url = url;
        return url;
      })
      .catch((err) => {
        if (blobs.get(key) === entry) blobs.delete(key);
        throw err;
      });
    blobs.set(key, entry);
    return entry.promise;
  }

  function drop(key) {
    const entry = blobs.get(key);
    blobs.delete(key);
    entry.dropped = true;
    if (entry.url) URL.revokeObjectURL(entry.url);
  }

  // Every size of one file: after its picture changed.
  function forget(file) {
    const name = String(file);
    Array.from(blobs.keys()).forEach((key) => {
      if (blobs.get(key).file === name) drop(key);
    });
  }

  // The whole cache: after a reapply or a restore-all.
  function forgetAll() {
    Array.from(blobs.keys()).forEach(drop);
  }

  // Program and game icons, for the page's life, failures included.
  const icons = new Map();

  function iconUrl(id) {
    const key = String(id);
    if (!icons.has(key)) {
      icons.set(key, invoke('app_icon', { id: key }).then((data) => blobUrl(data, 'image/png')));
    }
    return icons.get(key);
  }

  // -------------------------------------------------------------- lazy loader

  const LAZY = ['data-fni', 'data-fn-cover', 'data-app-icon']
    .map((a) => `img[${a}]:not([src])`).join(', ');

  const started = new WeakSet();

  function markIcon(e) {
    const block = e.target.closest('.app-tile__icon');
    if (block) block.classList.add('has-img');
  }

  function loadPicture(img) {
    if (started.has(img)) return;
    started.add(img);
    let address;
    const icon = img.hasAttribute('data-app-icon');
    if (icon) address = iconUrl(img.getAttribute('data-app-icon'));
    else if (img.hasAttribute('data-fn-cover')) address = localUrl(img.getAttribute('data-fn-cover'), COVER);
    else address = localUrl(img.getAttribute('data-fni'), GRID);
    address.then((url) => {
      if (icon) img.addEventListener('load', markIcon, { once: true });
      img.src = url;
    }, () => img.remove());
  }

  // Pictures scroll inside #main, whose edge clips them: it is the watcher's
  // root, so that the margin counts from what the user sees.
  const root = document.getElementById('main');
  const watcher = typeof IntersectionObserver === 'function'
    ? new IntersectionObserver((entries) => {
      entries.forEach((entry) => {
        if (!entry.isIntersecting) return;
        watcher.unobserve(entry.target);
        loadPicture(entry.target);
      });
    }, { root, rootMargin: '300px' })
    : null;

  function lazyIn(node) {
    if (!(node instanceof Element)) return [];
    const found = Array.from(node.querySelectorAll(LAZY));
    if (node.matches(LAZY)) found.unshift(node);
    return found;
  }

  function watch(img) {
    if (started.has(img)) return;
    // Outside the scroll area (a dialog, a pop-up) a picture shows at once.
    if (!watcher || (root && !root.contains(img))) loadPicture(img);
    else watcher.observe(img);
  }

  function startLoader() {
    new MutationObserver((records) => {
      records.forEach((record) => {
        record.removedNodes.forEach((node) => {
          if (watcher && !node.isConnected) lazyIn(node).forEach((img) => watcher.unobserve(img));
        });
        record.addedNodes.forEach((node) => {
          if (node.isConnected) lazyIn(node).forEach(watch);
        });
      });
    }).observe(document.body, { childList: true, subtree: true });
    lazyIn(document.body).forEach(watch);
  }

  // ------------------------------------------------------------------ screen

  // Kept between visits of the screen.
  const st = { data: null, kind: 'art', q: '', shown: PAGE };

  const KINDS = ['art', 'cosmetic', 'other', 'mine', 'all'];
  const ALWAYS = ['art', 'all'];

  const items = () => (st.data && Array.isArray(st.data.items) ? st.data.items : []);

  function inKind(item, kind) {
    if (kind === 'all') return true;
    if (kind === 'mine') return item.status !== 'original';
    return item.kind === kind;
  }

  function matching() {
    const q = st.q.trim().toLowerCase();
    return items().filter((item) => inKind(item, st.kind)
      && (!q || String(item.label || '').toLowerCase().includes(q) || String(item.url || '').toLowerCase().includes(q)));
  }

  function statusChip(status) {
    if (status !== 'modified' && status !== 'overwritten') return '';
    return `<span class="chip fni-state fni-state--${status}">${esc(t('fni.s.' + status))}</span>`;
  }

  function tile(item) {
    const w = Number(item.w) || 0;
    const h = Number(item.h) || 0;
    const wide = h > 0 && w > 1.3 * h;
    return `<button type="button" class="fni-item${wide ? ' fni-item--wide' : ''}" data-action="fni-open" `
      + `data-file="${esc(item.file)}" title="${esc(item.label)}">`
      + `<span class="fni-item__pic"><img data-fni="${esc(item.file)}" alt="" draggable="false">${statusChip(item.status)}</span>`
      + `<span class="fni-item__label">${esc(item.label)}</span>`
      + `<span class="fni-item__size">${esc(w)} × ${esc(h)}</span>`
      + '</button>';
  }

  function moreButton(left) {
    return left > 0
      ? `<button type="button" class="btn" data-action="fni-more">${esc(t('fni.more', { n: left }))}</button>`
      : '';
  }

  function drawGrid() {
    const grid = document.getElementById('fni-grid');
    const more = document.getElementById('fni-more');
    if (!grid || !more) return;
    const list = matching();
    grid.innerHTML = list.length
      ? list.slice(0, st.shown).map(tile).join('')
      : '<p class="fni-none">—</p>';
    more.innerHTML = moreButton(list.length - st.shown);
  }

  function showMore() {
    const grid = document.getElementById('fni-grid');
    const more = document.getElementById('fni-more');
    if (!grid || !more) return;
    const list = matching();
    const from = st.shown;
    st.shown += PAGE;
    grid.insertAdjacentHTML('beforeend', list.slice(from, st.shown).map(tile).join(''));
    more.innerHTML = moreButton(list.length - st.shown);
  }

  function chips() {
    const all = items();
    return KINDS.map((kind) => {
      const n = all.filter((item) => inKind(item, kind)).length;
      // The current filter stays in sight even once it has emptied.
      if (n === 0 && !ALWAYS.includes(kind) && kind !== st.kind) return '';
      const on = kind === st.kind;
      return `<button type="button" class="chip-btn${on ? ' is-on' : ''}" data-action="fni-kind" data-kind="${kind}"`
        + ` aria-pressed="${on}"><span>${esc(t('fni.k.' + kind))}</span><span class="fni-count">${n}</span></button>`;
    }).join('');
  }

  function headActions() {
    const all = items();
    let html = '';
    if (all.some((item) => item.status === 'overwritten')) {
      html += '<button type="button" class="btn btn--primary" data-action="fni-reapply">'
        + `<i class="fa-solid fa-rotate"></i><span>${esc(t('fni.reapply'))}</span></button>`;
    }
    if (all.some((item) => item.status !== 'original')) {
      html += '<button type="button" class="btn" data-action="fni-restore-all">'
        + `<i class="fa-solid fa-clock-rotate-left"></i><span>${esc(t('fni.restore_all'))}</span></button>`;
    }
    html += `<button type="button" class="btn btn--ghost" data-action="open-folder" data-path="${esc(st.data.dir)}">`
      + `<i class="fa-regular fa-folder-open"></i><span>${esc(t('fni.folder'))}</span></button>`;
    return html;
  }

  const onSearch = debounce((value) => {
    st.q = String(value);
    st.shown = PAGE;
    drawGrid();
  }, SEARCH_MS);

  function draw() {
    const d = st.data;
    const box = view();
    if (!d || d.available !== true) {
      box.innerHTML = '<div class="page fni" data-screen="fortnite">'
        + head('fni', 'fa-images', '')
        + empty('fa-image', t('fni.none_title'), t('fni.none_text'))
        + '</div>';
      return;
    }
    box.innerHTML = '<div class="page fni" data-screen="fortnite">'
      + head('fni', 'fa-images', headActions())
      + '<div class="fni-notes">'
      + `<p class="callout callout--warn"><i class="fa-solid fa-triangle-exclamation"></i><span>${esc(t('fni.warn'))}</span></p>`
      + (d.running === true
        ? `<p class="callout callout--soon fni-running"><i class="fa-solid fa-circle-play"></i><span>${esc(t('fni.running'))}</span></p>`
        : '')
      + '</div>'
      + '<div class="fni-tools">'
      + '<label class="fni-search"><i class="fa-solid fa-magnifying-glass"></i>'
      + `<input id="fni-q" class="input" type="search" autocomplete="off" spellcheck="false" placeholder="${esc(t('fni.search'))}" value="${esc(st.q)}">`
      + '</label>'
      + `<div class="fni-chips">${chips()}</div>`
      + '</div>'
      + '<div id="fni-grid" class="fni-grid"></div>'
      + '<div id="fni-more" class="fni-more"></div>'
      + '</div>';
    $('#fni-q').addEventListener('input', (e) => onSearch(e.target.value));
    drawGrid();
  }

  // Only the latest listing is drawn, and only on this screen.
  let listing = 0;

  async function load() {
    const ticket = (listing += 1);
    let data;
    try {
      data = await invoke('fortnite_images');
    } catch (err) {
      toast(errMsg(err), 'error');
      data = { available: false };
    }
    if (ticket !== listing || currentRoute() !== 'fortnite') return false;
    st.data = data && typeof data === 'object' ? data : { available: false };
    if (Array.isArray(st.data.items)) {
      st.data.items = st.data.items.filter((item) => item && typeof item.file === 'string');
    }
    draw();
    return true;
  }

  // After a change: the same filter, search, count and scroll offset.
  async function reload() {
    const main = document.getElementById('main');
    const top = main ? main.scrollTop : 0;
    // At once, although the theme scrolls the main area smoothly.
    if (await load() && main) main.scrollTo({ top, behavior: 'instant' });
  }

  function renderImages() {
    view().innerHTML = '<div class="page fni" data-screen="fortnite">'
      + head('fni', 'fa-images', '')
      + skeletonGrid(8)
      + '</div>';
    return load();
  }

  // ----------------------------------------------------------------- actions

  const statusText = (status) => (status === 'modified' || status === 'overwritten' ? t('fni.s.' + status) : '');

  async function preview(item) {
    const w = Number(item.w) || 0;
    const h = Number(item.h) || 0;
    const changed = item.status !== 'original';
    let info = t('fni.info', { w, h, size: bytes(item.size) });
    if (changed && statusText(item.status)) info += ' · ' + statusText(item.status);
    const colon = window.I18N.lang === 'fr' ? ' : ' : ': ';
    const ratio = w > 0 && h > 0 ? ` style="aspect-ratio: ${w} / ${h}"` : '';
    // The large picture may take the back end a few seconds: a sign says it
    // comes until it is there (or has failed, which leaves the box empty).
    const html = '<div class="fni-preview">'
      + `<div class="fni-preview__pic is-loading" aria-busy="true"${ratio}>`
      + '<i class="fa-solid fa-spinner fa-spin fni-preview__wait" aria-hidden="true"></i></div>'
      + `<p class="fni-preview__info">${esc(info)}</p>`
      + `<p class="fni-preview__source selectable">${esc(t('fni.source') + colon)}<span>${esc(item.url)}</span></p>`
      + `<p class="fni-preview__fit">${esc(t('fni.fit', { w, h }))}</p>`
      + '</div>';
    const answer = modal({
      title: item.label,
      icon: item.kind === 'cosmetic' ? 'fa-shirt' : 'fa-image',
      html,
      buttons: [
        { label: t('fni.restore'), value: 'restore', cls: 'btn--ghost', hidden: !changed },
        { label: t('common.close'), value: null },
        { label: t('fni.replace'), value: 'replace', cls: 'btn--primary' },
      ],
    });
    const dlg = document.getElementById('modal');
    dlg.classList.add('modal--wide');
    const pic = $('.fni-preview__pic', dlg);
    const loaded = () => {
      pic.classList.remove('is-loading');
      pic.removeAttribute('aria-busy');
    };
    localUrl(item.file, PREVIEW).then((url) => {
      if (!pic.isConnected) return;
      const img = document.createElement('img');
      img.alt = '';
      img.draggable = false;
      img.addEventListener('load', loaded, { once: true });
      img.addEventListener('error', loaded, { once: true });
      img.src = url;
      pic.appendChild(img);
    }, loaded);
    const choice = await answer;
    if (choice === 'replace') await replace(item);
    else if (choice === 'restore') await restore(item);
  }

  async function replace(item) {
    let chosen;
    try {
      chosen = await pick({
        directory: false,
        multiple: false,
        filters: [{ name: t('fni.pick'), extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }],
      });
    } catch (err) {
      toast(errMsg(err), 'error');
      return;
    }
    const source = Array.isArray(chosen) ? chosen[0] : chosen;
    if (typeof source !== 'string' || source === '') return;
    let answer;
    try {
      answer = await invoke('fortnite_image_replace', { file: item.file, source });
    } catch (err) {
      toast(errMsg(err), 'error');
      return;
    }
    forget(item.file);
    toast(t('fni.done_replace') + (answer && answer.running === true ? ' ' + t('fni.running') : ''));
    await reload();
  }

  async function restore(item) {
    try {
      await invoke('fortnite_image_restore', { file: item.file });
    } catch (err) {
      toast(errMsg(err), 'error');
      return;
    }
    forget(item.file);
    toast(t('fni.done_restore'));
    await reload();
  }

  async function busy(button, work) {
    button.disabled = true;
    try {
      await work();
    } catch (err) {
      toast(errMsg(err), 'error');
    } finally {
      button.disabled = false;
    }
  }

  function reapply(button) {
    return busy(button, async () => {
      const answer = await invoke('fortnite_image_reapply');
      forgetAll();
      const n = Number(answer && answer.reapplied) || 0;
      if (n > 0) toast(t('fni.done_reapply', { n }));
      else toast(t('fni.nothing_reapply'), 'info');
      await reload();
    });
  }

  function restoreAll(button) {
    return busy(button, async () => {
      const sure = await modal({
        title: t('fni.confirm_all'),
        icon: 'fa-clock-rotate-left',
        buttons: [
          { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
          { label: t('fni.restore_all'), value: true, cls: 'btn--danger' },
        ],
      });
      if (sure !== true) return;
      const answer = await invoke('fortnite_image_restore_all');
      forgetAll();
      toast(t('fni.done_restore_all', { n: Number(answer && answer.restored) || 0 }));
      await reload();
    });
  }

  function itemOf(file) {
    return items().find((item) => item.file === file) || null;
  }

  const ACTIONS = {
    'fn-images': () => { location.hash = '#/fortnite'; },
    'fni-open': (el) => {
      const item = itemOf(el.getAttribute('data-file'));
      if (item) preview(item);
    },
    'fni-kind': (el) => {
      st.kind = el.getAttribute('data-kind');
      st.shown = PAGE;
      draw();
    },
    'fni-more': () => showMore(),
    'fni-reapply': (el) => reapply(el),
    'fni-restore-all': (el) => restoreAll(el),
  };

  // Ahead of js/app.js's own click handler, which would hand these names to
  // the features module.
  function onClick(e) {
    const target = e.target instanceof Element ? e.target : null;
    const el = target ? target.closest('[data-action]') : null;
    if (!el) return;
    const name = el.getAttribute('data-action');
    if (!own(ACTIONS, name)) return;
    e.stopPropagation();
    ACTIONS[name](el, e);
  }

  document.addEventListener('click', onClick, true);
  startLoader();

  window.ORBLNFortnite = { renderImages, localUrl, forget };
})();
