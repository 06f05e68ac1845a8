'use strict';
// Pictures of the maker's site for screenshots: every request to the site's
// picture host gets a small SVG drawn from its address, so that cards, rows
// and slides show backgrounds and logos without leaving the machine; and
// the screenshots themselves.

const fs = require('fs');
const os = require('os');
const path = require('path');

const SHOTS = process.env.ORBEL_PAGE_SHOTS || path.join(os.tmpdir(), 'orbel-page-shots');

const PICTURES = 'https://cdn.kavrin.example';

const COLOURS = ['#5b2a86', '#1f6f8b', '#99582a', '#2d6a4f', '#7b2cbf', '#9d0208', '#3a0ca3', '#386641'];

function hash(text) {
  let h = 0;
  for (const ch of text) h = (h * 31 + ch.codePointAt(0)) >>> 0;
  return h;
}

const xml = (text) => String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

// "/bg/<name>.svg": a background; "/logo/<name>.svg": a logo with the name.
function svgFor(pathname) {
  const [, kind, file] = pathname.split('/');
  const name = decodeURIComponent(String(file || '').replace(/\.svg$/, ''));
  const h = hash(name);
  const a = COLOURS[h % COLOURS.length];
  const b = COLOURS[(h >>> 3) % COLOURS.length];
  if (kind === 'logo') {
    const width = Math.max(320, name.length * 46 + 40);
    return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="140" viewBox="0 0 ${width} 140">
      <text x="${width / 2}" y="92" text-anchor="middle" font-family="DejaVu Sans, sans-serif" font-size="64" font-weight="800"
        fill="#fff" stroke="rgba(0,0,0,.35)" stroke-width="2" letter-spacing="2">${xml(name.toUpperCase())}</text></svg>`;
  }
  const angle = h % 180;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="600" height="900" viewBox="0 0 600 900">
    <defs><linearGradient id="g" gradientTransform="rotate(${angle} .5 .5)">
      <stop offset="0" stop-color="${a}"/><stop offset="1" stop-color="${b}"/></linearGradient></defs>
    <rect width="600" height="900" fill="url(#g)"/>
    <circle cx="${100 + (h % 400)}" cy="${200 + (h % 500)}" r="${140 + (h % 120)}" fill="rgba(255,255,255,.10)"/>
    <circle cx="${500 - (h % 300)}" cy="${700 - (h % 400)}" r="${90 + (h % 90)}" fill="rgba(0,0,0,.18)"/></svg>`;
}

// A context setup that answers the picture host.
function servePictures() {
  return (context) => context.route((url) => url.origin === PICTURES, (route) => route.fulfill({
    status: 200,
    contentType: 'image/svg+xml',
    body: svgFor(new URL(route.request().url()).pathname),
  }));
}

// The site's picture fields of a project, from its name.
function picturesOf(name, { logo = true } = {}) {
  const key = encodeURIComponent(name);
  return {
    images: { background: `${PICTURES}/bg/${key}.svg`, logo: logo ? `${PICTURES}/logo/${key}.svg` : null },
  };
}

// Takes a screenshot of the page as it stands once its pictures have
// loaded, after scrolling the main area to its 'top' or 'bottom' if asked.
async function shoot({ page, settle }, name, { scroll = null } = {}) {
  if (scroll) {
    await page.evaluate((where) => {
      const main = document.getElementById('main');
      main.scrollTo({ top: where === 'top' ? 0 : main.scrollHeight, behavior: 'instant' });
    }, scroll);
  }
  // A lazy picture outside the view would never load: the shot waits for
  // every picture, so each one is asked for now.
  await page.evaluate(() => Promise.all([...document.images]
    .map((img) => {
      if (img.loading === 'lazy') img.loading = 'eager';
      return img;
    })
    .map((img) => (img.complete ? null : new Promise((resolve) => {
      img.addEventListener('load', resolve, { once: true });
      img.addEventListener('error', resolve, { once: true });
    })))));
  await settle();
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name) });
}

module.exports = {
  PICTURES, SHOTS, servePictures, picturesOf, shoot,
};
