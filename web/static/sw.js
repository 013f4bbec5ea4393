// ORVA service worker: keeps the offline page and the style sheet, and shows the offline page when a page cannot
// be fetched because the server is unreachable. Pages themselves are never cached: they hold live shop data.
'use strict';

const VERSION = new URL(self.location.href).searchParams.get('v') || 'dev';
const CACHE = 'orva-' + VERSION;
const OFFLINE_URL = '/offline';
const PRECACHE = [OFFLINE_URL, '/static/orva.css', '/static/img/logo.svg', '/static/img/icons.svg'];

self.addEventListener('install', (event) => {
  // Each file on its own: one missing file must not prevent the others, nor the worker, from installing.
  event.waitUntil(
    caches.open(CACHE)
      .then((cache) => Promise.all(PRECACHE.map((url) =>
        cache.add(new Request(url, {cache: 'reload'})).catch(() => undefined))))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names
        .filter((name) => name.startsWith('orva-') && name !== CACHE)
        .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin)
    return;
  if (request.mode === 'navigate') {
    event.respondWith(fetch(request).catch(() => caches.match(OFFLINE_URL)));
    return;
  }
  const path = new URL(request.url).pathname;
  if (PRECACHE.includes(path) && path !== OFFLINE_URL) {
    // Network first, so a new version shows at once; the cached copy styles the offline page.
    event.respondWith(fetch(request).catch(() => caches.match(path)));
  }
});
