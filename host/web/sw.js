// Keeps the site for playing offline. scripts/web.sh writes the build's version in place of the
// mark below, so that a new build installs a new cache and drops the old one.
'use strict';

const CACHE = 'quob-@QUOB_BUILD@';
const FILES = ['./', 'index.html', 'embed.html', 'page.js', 'page.css', 'quob.js', 'quob.wasm',
  'quob.1', 'quob.2', 'LICENSES.txt'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('quob-') && n !== CACHE)
      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The site's files from the cache, whatever the query (?embed=1, ?autostart=...); the rest from
// the network.
self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET') return;
  e.respondWith(caches.open(CACHE)
    .then((c) => c.match(e.request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(e.request)));
});
