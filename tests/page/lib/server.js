'use strict';
// Serves frontend/ on the loopback interface, with the security policy that
// the launcher's window gives the page. Unlike the window, an unknown path
// answers 404 rather than the page, so that a missing file shows up.

const fs = require('fs');
const http = require('http');
const path = require('path');

const FRONTEND = path.resolve(__dirname, '..', '..', '..', 'frontend');

// The maker's site origin of the test build.
const SITE = 'https://www.kavrin.example';

const POLICY = [
  "default-src 'self'",
  "img-src 'self' https: data: blob:",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  "script-src 'self'",
  "connect-src 'self' ipc: http://ipc.localhost",
  `media-src 'self' ${SITE} ${SITE.replace('://www.', '://')}`,
  'frame-src https://www.youtube-nocookie.com https://www.youtube.com',
].join('; ');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
};

function startServer({ root = FRONTEND } = {}) {
  const base = path.resolve(root);
  const requests = [];
  const server = http.createServer((req, res) => {
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch (err) {
      pathname = null;
    }
    const entry = { method: req.method, path: pathname, status: 404 };
    requests.push(entry);
    const send = (status, headers, body) => {
      entry.status = status;
      res.writeHead(status, { 'Cache-Control': 'no-store', ...headers });
      res.end(req.method === 'HEAD' ? undefined : body);
    };
    if (pathname === null || (req.method !== 'GET' && req.method !== 'HEAD')) {
      send(pathname === null ? 400 : 405, { 'Content-Type': 'text/plain' }, 'refused');
      return;
    }
    if (pathname === '/') pathname = '/index.html';
    const file = path.resolve(base, `.${pathname}`);
    if (!file.startsWith(base + path.sep)) {
      send(404, { 'Content-Type': 'text/plain' }, 'not found');
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        send(404, { 'Content-Type': 'text/plain' }, 'not found');
        return;
      }
      const ext = path.extname(file).toLowerCase();
      const headers = { 'Content-Type': TYPES[ext] || 'application/octet-stream' };
      if (ext === '.html') headers['Content-Security-Policy'] = POLICY;
      send(200, headers, data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        root: base,
        requests,
        url: (p = '/') => `http://127.0.0.1:${port}${p.startsWith('/') ? p : `/${p}`}`,
        close: () => new Promise((done) => {
          server.close(() => done());
          server.closeAllConnections();
        }),
      });
    });
  });
}

module.exports = { startServer, POLICY, SITE, FRONTEND };
